// The livery scan's reports and its corrections from the aircraft data base: the previous scan's
// files removed before the walk, the liveries corrected after it, and the collected findings written
// to "output/errors" and "output/info" with a short summary in the log.
#pragma once

namespace qrv {

// Removes "LiveriesScanned.xml", the report files of the errors folder, the folder itself and
// "AircraftCfgWithNoFltsimSection.txt"; the first failure is logged and ends the removal.
void lf_removePreviousScanFiles();

// Takes airline, type and cargo flag from the data base for every livery whose registration it knows;
// one line in dbaseConversions per change.
void lf_applyDbaseToLiveries();

// Writes each non-empty collection to its report file and logs the summary.
void lf_logScanSummary();

// "Fixes.txt"; a failure is logged, never thrown.
void lf_writeFixes();

} // namespace qrv
