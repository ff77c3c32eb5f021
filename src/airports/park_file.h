// Loading the park airport's airport file into the stand table: fetched first when it lies in the
// archive, its header and parameters read, the learned or handmade file laid over it (or, on a first
// visit, a few parking settings adapted to the quality of its data), the stands numbered and linked to
// the stands they overlap, and the panel filled. Run thread.
#pragma once

#include "airports/apf_state.h"

#include <string>

namespace qrv {

// Loads the file that gf_resolveParkFile gave ("airports/..." local, else an archive path) for the park
// airport (parkAirport) into the empty stand table, filling info. "" on success, else why the airport has
// no usable file. UserErrorException 65 (no "altitude"), 93 and 94 (parking positions) pass to the caller.
std::string gf_readApf(const std::string& path, ParkApfInfo& info);

// Each stand lists the ids of the stands whose discs overlap it: radius A + radius B > 1.1 x distance.
void gf_linkNeighbours();

} // namespace qrv
