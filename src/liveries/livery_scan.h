// The livery scan over the user's livery folders ("lfolder0".."lfolder9"): every aircraft.cfg and
// sim.cfg file of each folder tree goes to a worker task of its own; the records found are corrected
// from the data base, filtered, sorted and written to "output/LiveriesScanned.xml" with the reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qrv {

// The scan entry of the start-up. Throws UserErrorException 243 (a set folder does not exist),
// 48 (no folder set) or 53 (no livery found). Leaves SCAN_LIVERIES on unless a result was written.
void gf_scanLiveries();

// Appends the non-empty folder parameters in key order; throws user error 243 for a missing one.
void lf_checkLfolders(std::vector<std::filesystem::path>& folders);

// True after a scan that wrote its result and after a scan ended by a stop request; false when no
// livery was found.
bool lf_scanAllLfolders(const std::vector<std::filesystem::path>& folders);

// Walks one folder tree and appends what its worker tasks found to liveryList, in the order the
// tasks were started. A folder of the tree that cannot be read is logged and passed over.
void lf_searchLiveriesInFolder(std::uint32_t ordinal, const std::filesystem::path& folder);

} // namespace qrv
