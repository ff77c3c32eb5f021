// The steps of a run's start-up that this program has: the folders every start-up makes, and the
// livery steps (the scan when the settings ask for it, then the livery tables).
#pragma once

namespace qrv {

// Creates, relative to the program's folder, every folder of the program's own files that is missing
// (with its parents), then deletes the leftover copies "AIG-regcodes0.xml" and "AIG-regcodes00.xml" in
// "input". A file-system failure is thrown.
void lf_createFolders();

// Sets the scan's worker limit, scans the livery folders when SCAN_LIVERIES is on, and builds the
// livery tables (once per process). Throws the scan's and the reader's user errors.
void gf_startUpLiveries();

} // namespace qrv
