// Reading "LiveriesScanned.xml" in the folder "output", the scan's result that the livery tables are
// built from (the writer is lf_writeLiveriesScanned, livery_data.h).
#pragma once

namespace qrv {

// Fills liveryList from the file, sorted by airline, type and title (equal keys keep the file's order),
// every record with folder ordinal 0. Throws UserErrorException: 51 the file cannot be loaded, 52 its
// root has no <liveries>, 999 a livery without "airl", "type" or "title", 533 no livery at all.
void lf_readLiveriesScanned();

} // namespace qrv
