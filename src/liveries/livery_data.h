// One scanned livery, the list of scanned liveries, and "LiveriesScanned.xml" that keeps them between
// runs; also the titles taken in the current scan and the titles that must not be used.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qrv {

// The pseudo-airlines of the livery tables: a generic livery of a model, and a private aircraft.
inline constexpr const char* kGenericAirline = "ZZZ";
inline constexpr const char* kPrivateAirline = "PVT";

struct LiveryData {
    std::string airl;  // airline ICAO code; "ZZZ" generic, "PVT" private
    std::string type;  // ICAO aircraft type
    std::string title; // the fltsim title, the name under which the simulator creates the aircraft
    std::string atcid; // registration mark, "" when none
    std::uint32_t lfolderOrdinal = 0; // 1..10: which livery folder; not written to the file
    bool cargo = false;

    // The folder ordinal takes no part.
    friend bool operator==(const LiveryData& a, const LiveryData& b)
    {
        return a.title == b.title && a.airl == b.airl && a.type == b.type && a.atcid == b.atcid &&
               a.cargo == b.cargo;
    }
};

// Run thread only, and only while no worker task runs.
extern std::list<LiveryData> liveryList;

// Every title accepted in the current scan; guarded by scannedTitlesMutex (held for one insertion).
extern std::set<std::string> scannedTitles;
extern std::mutex scannedTitlesMutex;

// Titles that the registration-code lists name without a registration; filled before the worker
// tasks start and only read while they run. Filled, emptied and read under dontUseTitlesMutex: a task
// that a scan gave up on may still read it while the run thread empties or refills it.
extern std::vector<std::string> dontUseTitles;
extern std::mutex dontUseTitlesMutex;

// Writes liveryList to "LiveriesScanned.xml" in the folder "output"; nothing when the list is empty.
// true when the file was replaced by the list.
bool lf_writeLiveriesScanned();

bool lf_isDontUseTitle(const std::string& title);

} // namespace qrv
