// Saving what was learned at the park airport into its learned airport file when the park airport is
// left: the stands that differ from its airport file (learned options, changed radii and cargo marks,
// stands made by hand), or every stand of a handmade file, with the airport's own settings. Run thread.
#pragma once

namespace qrv {

// Writes the park airport's learned file (gf_learnedFilePath) from the stand table and sets
// g_standUpdates to 0; logs whether it was saved. Withdrawn options are numbered again first, so they are
// kept. A file system error while making a publisher's folder passes to the caller.
void lf_saveParkAirportFile();

} // namespace qrv
