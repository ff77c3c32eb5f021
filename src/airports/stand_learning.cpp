// Stand learning. A visit is one option of a registration on one weekday; it grows by the half-hours
// between two observations while they are less than a window apart (6 half-hours, 8 for a Heavy, 12
// for a cargo aircraft), splits at midnight into an option per day, and is complete once the aircraft
// has been seen leaving. The aircraft's half-hour is that of g_timeSlot.
#include "airports/stand_learning.h"

#include "dbase/dbase_queries.h"
#include "foundation/log.h"
#include "foundation/time_slot.h"

#include <fmt/format.h>
#include <gsl/gsl>

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

namespace qrv {

namespace {

constexpr int kHalfHoursPerDay = 48;
constexpr std::int64_t kHalfHoursPerWeek = 7 * kHalfHoursPerDay;
constexpr int kLastHalfHour = kHalfHoursPerDay - 1;
constexpr std::int64_t kWindow = 6;
constexpr std::int64_t kWindowHeavy = 8;
constexpr std::int64_t kWindowCargo = 12;
// Lists built in lf_optionInWindow are shorter than the widest window, at most 11 entries, so
// filling one needs no second allocation.
constexpr std::size_t kSlotListReserve = 12;

// Drops one underscore only: "ABC_" gives "ABC", "ABC__" gives "ABC_", and "_" alone gives an
// empty text, which lf_learn and gf_renameOption then ignore.
std::string lf_withoutTrailingUnderscore(const std::string& text)
{
    if (!text.empty() && text.back() == '_')
        return text.substr(0, text.size() - 1);
    return text;
}

// The first option in use with the id. Options move when one is appended: look them up again after.
StandOption* lf_optionById(StandDetail& stand, std::int32_t id)
{
    // Withdrawn options carry 0, so without this test an id of 0 would find the first of them.
    if (id == 0)
        return nullptr;
    const auto it =
        std::find_if(stand.options.begin(), stand.options.end(), [id](const StandOption& o) { return o.id == id; });
    return it == stand.options.end() ? nullptr : &*it;
}

void lf_setHalfHour(StandOption& option, int halfHour)
{
    // Tested before the cast, since a negative number would become a huge index. The exception
    // ends in the catch of updateOptions or updateOptionsWrapped, which log it and return false.
    if (halfHour < 0 || halfHour > kLastHalfHour)
        throw std::out_of_range(fmt::format("half-hour {} outside 0..{}", halfHour, kLastHalfHour));
    option.hh.set(static_cast<std::size_t>(halfHour));
}

// Needs a non-empty list, which both callers check before each call; back() on an empty vector is
// undefined.
int lf_takeBack(SlotList& slots)
{
    const int h = slots.back();
    slots.pop_back();
    return h;
}

std::int64_t lf_window(const AcInfo& ac)
{
    // Cargo is tested first, so a Heavy that is also a cargo aircraft gets 12 half-hours and not
    // 8.
    if (ac.cargo != 0)
        return kWindowCargo;
    return ac.category == AcCategory::Heavy ? kWindowHeavy : kWindow;
}

// Scans down from 47, so an option with 20, 21 and 22 gives 22. This is the time last seen because
// an option covers a single weekday; an option without half-hours gives none.
std::optional<int> lf_lastHalfHour(const StandOption& option)
{
    for (int h = kLastHalfHour; h >= 0; --h)
        if (option.hh.test(static_cast<std::size_t>(h)))
            return h;
    return std::nullopt;
}

// The latest visit of yesterday, when still open and less than a window before now, runs over midnight:
// it is split into yesterday's option up to 47 and a new option of today from 0. False when there is
// none.
bool lf_continueOverMidnight(StandDetail& stand, const LiveAc& ac, const std::string& reg, std::uint64_t now,
                             bool departure)
{
    const std::uint32_t day = gf_slotWeekday(now);
    const std::uint32_t yesterday = day <= 1 ? 7 : day - 1;
    // Options are appended as visits begin: the last open one is the visit that may reach midnight.
    const auto open = std::find_if(stand.options.rbegin(), stand.options.rend(), [&](const StandOption& o) {
        return o.id != 0 && o.fromApf == 0 && o.real == 1 && o.day == yesterday && o.reg == reg && !o.cpl;
    });
    if (open == stand.options.rend())
        return false;
    const auto lastHalfHour = lf_lastHalfHour(*open);
    // Last seen yesterday at 45 and now at 1 is a distance of 4, inside the standard window of 6.
    // From 40 it would be 9, which only the cargo window bridges.
    if (!lastHalfHour || gf_slotDistance(yesterday, static_cast<std::uint32_t>(*lastHalfHour), day,
                                         gf_slotHalfHour(now)) >= lf_window(ac))
        return false;
    // Copied because lf_optionInWindow appends today's option, which may reallocate the list and
    // leave the iterator dangling.
    const std::int32_t id = open->id;
    LastObservation last{yesterday, static_cast<std::uint32_t>(*lastHalfHour), id};
    if (!lf_optionInWindow(now, stand, id, last, ac, reg, departure))
        return false;
    // Today's option got its complete flag when it was added; yesterday's part of the same visit
    // is closed here, or it would still count as open.
    if (departure)
        if (StandOption* again = lf_optionById(stand, id))
            again->cpl = true;
    return true;
}

// Looks for today's learned option of the registration. Without one, yesterday's visit is carried
// on or a new option added; if the half-hour is already set, only a departure matters; a complete
// visit is followed by a new option; an open one is extended within its window, or else a new
// option is added.
void lf_learn(std::uint32_t standId, LiveAc& ac, std::uint32_t kind, std::uint64_t now)
{
    const std::string reg = lf_withoutTrailingUnderscore(ac.reg);
    if (reg.empty())
        return;
    const auto record = gf_dbaseRecord(reg);
    if (!record)
        return;
    // Comes before the stand checks, so the aircraft takes the record's airline and type even when
    // the stand id is unknown.
    ac.airl = record->airl;
    ac.type = record->type;
    if (standId < 1 || standId > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return;
    const auto index = gf_standIndexById(static_cast<std::int32_t>(standId));
    if (!index)
        return;
    StandDetail& stand = gf_standDetail(*index);
    const std::uint32_t day = gf_slotWeekday(now);
    const std::uint32_t halfHour = gf_slotHalfHour(now);

    // The airport file knows this aircraft here today at other times: its own visits are what counts.
    const bool fileSaysOtherwise = std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& o) {
        return o.id != 0 && o.fromApf == 1 && o.real == 1 && o.day == day && o.reg == reg && !o.hh.test(halfHour);
    });
    // One file option of today that lacks the current half-hour is enough to stop here: with 20 to
    // 23 in the file, nothing is learned at 30, while at 21 that option does not stand in the way.
    if (fileSaysOtherwise)
        return;

    const auto learned = std::find_if(stand.options.begin(), stand.options.end(), [&](const StandOption& o) {
        return o.id != 0 && o.fromApf == 0 && o.real == 1 && o.day == day && o.reg == reg;
    });
    // The kind matters only here: arrived and first seen parked are treated alike, and both ways
    // of leaving complete the visit.
    const bool departure = kind == kLearnLeaving || kind == kLearnFarAway;
    auto addNew = [&] { gf_addOption(stand, ac, now, ac.cs, reg, departure); };

    if (learned == stand.options.end()) {
        if (!lf_continueOverMidnight(stand, ac, reg, now, departure))
            addNew();
        return;
    }
    if (learned->hh.test(halfHour)) {
        if (departure)
            learned->cpl = true;
        return;
    }
    if (learned->cpl) {
        addNew(); // back for another visit
        return;
    }
    const auto lastHalfHour = lf_lastHalfHour(*learned);
    if (!lastHalfHour)
        return;
    const std::int32_t id = learned->id;
    LastObservation last{learned->day, static_cast<std::uint32_t>(*lastHalfHour), id};
    // If the current half-hour lies before the last one, say 20 after 30, the distance wraps to
    // 326 and a new option is added.
    if (!lf_optionInWindow(now, stand, id, last, ac, reg, departure))
        addNew();
    // Looked up by id again because an added option may have moved the list. When the window was
    // missed, the new option is already complete and this closes the older visit too.
    if (departure)
        if (StandOption* again = lf_optionById(stand, id))
            again->cpl = true;
}

} // namespace

std::int64_t gf_slotDistance(std::uint32_t fromDay, std::uint32_t fromHalfHour, std::uint32_t toDay,
                             std::uint32_t toHalfHour)
{
    // From Sunday 46 to Monday 2 the sum is -6 * 48 - 46 + 2 = -332, and adding the 336 half-hours
    // of a week gives 4.
    std::int64_t d = (static_cast<std::int64_t>(toDay) - static_cast<std::int64_t>(fromDay)) * kHalfHoursPerDay -
                     static_cast<std::int64_t>(fromHalfHour) + static_cast<std::int64_t>(toHalfHour);
    if (d < 0)
        d += kHalfHoursPerWeek;
    return d;
}

std::back_insert_iterator<SlotList> gf_hhSlots(std::back_insert_iterator<SlotList> out, std::int64_t n,
                                               std::uint64_t timeSlot)
{
    // Half-hour 1 with n = 3 gives 1, 0, 47. The weekday is not part of the list, so a reader sees
    // midnight only as the step between 0 and 47.
    int h = static_cast<int>(gf_slotHalfHour(timeSlot));
    for (std::int64_t i = 0; i < n; ++i) {
        *out++ = h;
        h = h == 0 ? kLastHalfHour : h - 1;
    }
    return out;
}

SlotList gf_hhSlotList(std::uint64_t timeSlot, int n)
{
    SlotList slots;
    slots.reserve(kSlotListReserve);
    gf_hhSlots(std::back_inserter(slots), n, timeSlot);
    return slots;
}

// Consumes the caller's list, which is empty after success and untouched when the id is not found.
bool updateOptions(StandDetail& stand, SlotList& slots, std::int32_t optionId)
{
    try {
        StandOption* option = lf_optionById(stand, optionId);
        if (option == nullptr)
            return false;
        while (!slots.empty())
            lf_setHalfHour(*option, lf_takeBack(slots));
        return true;
    } catch (const std::exception& e) {
        gf_logError("{} exception:{}", "updateOptions", e.what());
        return false;
    }
}

// With the visit last seen at 46 and now at 1, the list is 1, 0, 47. Taken from the back, 47 goes
// to the earlier option and ends the first loop, 0 goes to the later option, and 1 stays in the
// list.
bool updateOptionsWrapped(StandDetail& stand, SlotList& slots, std::int32_t earlierId, std::int32_t laterId)
{
    try {
        StandOption* earlier = lf_optionById(stand, earlierId);
        if (earlier == nullptr)
            return false;
        // The old day's part ends with 47; a list that starts at 0 has none.
        if (!slots.empty() && slots.back() != 0) {
            while (!slots.empty()) {
                const int h = lf_takeBack(slots);
                lf_setHalfHour(*earlier, h);
                if (h == kLastHalfHour)
                    break;
            }
        }
        StandOption* later = lf_optionById(stand, laterId);
        if (later == nullptr)
            return false;
        // The last one left is the current half-hour, which the new option has already.
        while (slots.size() > 1)
            lf_setHalfHour(*later, lf_takeBack(slots));
        return true;
    } catch (const std::exception& e) {
        gf_logError("{} exception:{}", "updateOptionsWrapped", e.what());
        return false;
    }
}

void gf_renameOption(StandDetail& stand, std::int32_t optionId, const std::string& cs)
{
    const std::string name = lf_withoutTrailingUnderscore(cs);
    StandOption* option = lf_optionById(stand, optionId);
    if (name.empty() || option == nullptr)
        return;
    // The first call sign is kept for good: "AB1", "AB2", "AB3" in turn leave "AB1" as the first
    // and "AB3" as the second.
    if (option->cs.empty())
        option->cs = name;
    else if (name != option->cs && name != option->cs2)
        option->cs2 = name;
}

std::optional<std::int32_t> gf_addOption(StandDetail& stand, const AcInfo& ac, std::uint64_t timeSlot,
                                         const std::string& cs, const std::string& reg, bool complete)
{
    if (reg.empty())
        return std::nullopt;
    StandOption option;
    option.hh.set(gf_slotHalfHour(timeSlot));
    option.day = gf_slotWeekday(timeSlot);
    // Compares the whole set of half-hours, so an option covering 20 to 22 does not block a new
    // one holding just 21.
    if (std::any_of(stand.options.begin(), stand.options.end(),
                    [&](const StandOption& o) { return o.reg == reg && o.day == option.day && o.hh == option.hh; }))
        return std::nullopt;
    if (const auto record = gf_dbaseRecord(reg)) {
        // The record's operator goes before its airline; the aircraft's own data serves only when
        // there is no record.
        option.airl = record->opr.empty() ? record->airl : record->opr;
        option.type = record->type;
    } else {
        option.airl = ac.airl;
        option.type = ac.type;
    }
    option.reg = reg;
    option.cs = lf_withoutTrailingUnderscore(cs);
    // The id is the place in the list counted from 1, so withdrawn options must stay in the list
    // or a later id could repeat one in use.
    option.id = gsl::narrow<std::int32_t>(stand.options.size() + 1);
    option.fromApf = 0;
    option.real = 1;
    option.cpl = complete;
    stand.options.push_back(std::move(option));
    gf_countStandUpdate();
    return stand.options.back().id;
}

bool lf_optionInWindow(std::uint64_t timeSlot, StandDetail& stand, std::int32_t optionId, LastObservation& last,
                       const LiveAc& ac, const std::string& reg, bool complete)
{
    const std::uint32_t day = gf_slotWeekday(timeSlot);
    const std::uint32_t halfHour = gf_slotHalfHour(timeSlot);
    if (optionId == 0 || (day == last.day && halfHour == last.halfHour))
        return true;
    const std::int64_t distance = gf_slotDistance(last.day, last.halfHour, day, halfHour);
    // The window itself is excluded: with a window of 6, a visit last seen at 20 is extended at 25
    // but not at 26. A false return leaves `last` unchanged.
    if (distance <= 0 || distance >= lf_window(ac))
        return false;
    const int n = gsl::narrow<int>(distance);
    if (day == last.day) {
        // The count leaves out the half-hour last seen, which is set already: from 20 to 23 the
        // list is 23, 22, 21, which also fills the gap between the observations.
        SlotList slots = gf_hhSlotList(timeSlot, n);
        if (updateOptions(stand, slots, optionId))
            gf_renameOption(stand, optionId, ac.cs);
        last = {day, halfHour, optionId};
        return true;
    }
    // Over midnight: the new day gets an option of its own.
    const auto newId = gf_addOption(stand, ac, timeSlot, ac.cs, reg, complete);
    if (!newId)
        return false;
    SlotList slots = gf_hhSlotList(timeSlot, n);
    updateOptionsWrapped(stand, slots, optionId, *newId);
    gf_renameOption(stand, optionId, ac.cs);
    gf_renameOption(stand, *newId, ac.cs);
    last = {day, halfHour, *newId};
    return true;
}

void lf_addRealStandOption(std::uint32_t standId, LiveAc& ac, std::uint32_t kind)
{
    // Read once, so the weekday and half-hour used for learning and in the log line belong to the
    // same slot.
    const std::uint64_t now = g_timeSlot.load();
    try {
        lf_learn(standId, ac, kind, now);
    } catch (const std::exception& e) {
        gf_logError("{}: hh_now: {}, {}", "lf_addRealStandOption", gf_slotHalfHour(now), e.what());
    }
}

} // namespace qrv
