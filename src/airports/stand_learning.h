// Stand options learned from live traffic: every live aircraft that parks on a stand of the park
// airport, is found parked there or leaves it says who uses the stand on which weekday in which
// half-hours. Learned options have fromApf 0 and real 1; they go into the learned airport file. Run
// thread only.
#pragma once

#include "airports/stands.h"
#include "traffic/engine/aircraft.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

// What the engine saw (the third argument of lf_addRealStandOption).
inline constexpr std::uint32_t kLearnAtStand = 0;    // arrived, or new data for an aircraft parked there
inline constexpr std::uint32_t kLearnBornParked = 1; // first seen parked there
inline constexpr std::uint32_t kLearnLeaving = 2;    // starts to leave (push-back)
inline constexpr std::uint32_t kLearnFarAway = 3;    // reported more than 200 m from its stand

// Half-hours 0..47, built newest first and consumed from the back (oldest first).
using SlotList = std::vector<int>;

// Where and when an open visit was seen last.
struct LastObservation {
    std::uint32_t day = 0;
    std::uint32_t halfHour = 0;
    std::int32_t optionId = 0;
};

// Learns one stand event of the aircraft on the stand at g_timeSlot. Only registrations the aircraft
// data base knows teach anything; the aircraft then takes that record's airline and type.
void lf_addRealStandOption(std::uint32_t standId, LiveAc& ac, std::uint32_t kind);

// A new observed option of the registration for the slot's half-hour; its id, or none when the
// registration is empty or the stand has that very option already.
std::optional<std::int32_t> gf_addOption(StandDetail& stand, const AcInfo& ac, std::uint64_t timeSlot,
                                         const std::string& cs, const std::string& reg, bool complete);

// Extends the open visit (option optionId, last seen at `last`) up to the slot when that is within the
// aircraft's window; true when the observation was absorbed (or there was nothing to do), false when a
// new option is needed.
bool lf_optionInWindow(std::uint64_t timeSlot, StandDetail& stand, std::int32_t optionId, LastObservation& last,
                       const LiveAc& ac, const std::string& reg, bool complete);

// Sets the list's half-hours into the option; false when no option has the id or a half-hour is not
// 0..47 (logged; the ones before it stay set).
bool updateOptions(StandDetail& stand, SlotList& slots, std::int32_t optionId);
// A list running back over midnight: the old day's half-hours into the earlier option, the new day's
// into the later one.
bool updateOptionsWrapped(StandDetail& stand, SlotList& slots, std::int32_t earlierId, std::int32_t laterId);

// Records a call sign in the option: as its first, or as its second replacing an earlier second.
void gf_renameOption(StandDetail& stand, std::int32_t optionId, const std::string& cs);

// Appends n half-hours: the slot's, then each one before it, 47 after 0.
std::back_insert_iterator<SlotList> gf_hhSlots(std::back_insert_iterator<SlotList> out, std::int64_t n,
                                               std::uint64_t timeSlot);
SlotList gf_hhSlotList(std::uint64_t timeSlot, int n);

// Half-hours from the earlier slot to the later one, going forward through the week.
std::int64_t gf_slotDistance(std::uint32_t fromDay, std::uint32_t fromHalfHour, std::uint32_t toDay,
                             std::uint32_t toHalfHour);

} // namespace qrv
