// Every message of the simulator, on the client thread. Each record is read only after the message's size
// has been checked against it, and texts only within the message.
#include "traffic/simconnect/sim_dispatch.h"

#include "foundation/error.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "platform/ui/post.h"
#include "traffic/engine/neighbour_services.h"
#include "traffic/engine/sim_events.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/sim_ids.h"
#include "traffic/simconnect/sim_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <fmt/format.h>

namespace qrv {

// The handlers below turn messages into three kinds of output: these atomics, SimEvent records
// pushed for the traffic side, and stop requests. A fault that must end the connection leaves them
// as a UserErrorException instead. The two plain objects at the end have no lock, so other threads
// must not touch them while the client thread runs.
std::atomic<bool> g_userOnGround{false};
std::atomic<bool> g_userDataValid{false};
std::atomic<bool> g_oneSecondTick{false};
std::atomic<std::uint64_t> g_oneSecondRaises{0};
std::atomic<std::int64_t> g_simUtcSeconds{0};
LatLon g_lastUserPos;
std::string g_userStandName;

namespace {
// Guards g_userStandAt alone. Both accessors copy the whole string under it, so no reference to
// the shared text ever leaves the lock.
std::mutex g_userStandAtMutex;
std::string g_userStandAt;
} // namespace

void gf_publishUserStandAt(const std::string& name)
{
    std::lock_guard lock(g_userStandAtMutex);
    g_userStandAt = name;
}

std::string gf_userStandAtCopy()
{
    std::lock_guard lock(g_userStandAtMutex);
    return g_userStandAt;
}

namespace {

// Compared with > between two consecutive user deliveries, so exactly 10.0 is not yet a jump.
constexpr double kJumpNm = 10.0;
// Applies only to range entries of objects already recognised; an object still waiting in
// g_addedObjectIds is taken at any height.
constexpr double kMaxRangeReportAglFt = 2500.0;
constexpr std::int32_t kNewFlightRestartSeconds = 30;
constexpr std::uint32_t kFreezeEvents[] = {kEvFreezeLatLon, kEvFreezeAltitude, kEvFreezeAttitude};
// Range answers an added object may miss before it is asked for by its id (about 3 s at one a second).
constexpr std::uint32_t kRangeAnswersBeforeDirectAsk = 3;
// Stands in place of a miss count once the object has been asked for, so that it is not asked for
// again while it waits.
constexpr std::uint32_t kAskedForItself = 0xFFFFFFFFu;

// Added objects not seen in a range answer yet: how many complete answers have missed each one.
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_addedMissed;

void lf_repaintPanel()
{
    ui::postMessage(ui::kStatusRepaintMessage);
}

void lf_newFlightStop()
{
    gf_requestStop(ExitReason::NewFlight, kNewFlightRestartSeconds);
}

void lf_logShortMessage(sim::RecvId id, std::uint32_t size)
{
    gf_logError("! SimConnect message dwID {} of {} bytes is too short", static_cast<std::uint32_t>(id),
                size);
}

// A zero-terminated text within at most maxBytes of the bytes given; no terminator: all of them.
std::string lf_text(std::span<const std::byte> bytes, std::size_t maxBytes)
{
    // The smaller of the two limits bounds strnlen, so a text without a terminator cannot lead the
    // read past the message.
    const auto n = std::min(bytes.size(), maxBytes);
    const auto* p = reinterpret_cast<const char*>(bytes.data());
    return std::string(p, strnlen(p, n));
}

template <class T>
T lf_read(std::span<const std::byte> bytes, std::size_t offset)
{
    // Copied bytewise because a value inside a message need not be aligned for T. The offset is
    // not checked here: the caller must first make sure that offset + sizeof(T) lies within the
    // bytes.
    T t;
    std::memcpy(&t, bytes.data() + offset, sizeof(T));
    return t;
}

// Letters, digits and white space of the C locale; every other byte (a trade-mark sign) goes.
std::string lf_cleanName(const std::string& name)
{
    std::string clean;
    for (const char c : name) {
        // isalnum and isspace are undefined for negative values, hence the unsigned byte.
        // Punctuation goes too: "Sim v5.1" becomes "Sim v51", which still contains "v5" for the
        // version check in lf_onOpen.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (std::isalnum(u) || std::isspace(u)))
            clean += c;
    }
    return clean;
}

bool lf_contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

void lf_onEvent(const sim::RecvEvent& e)
{
    switch (e.eventId) {
    case kEvSim: {
        // Exactly 1 means running; any other value counts as not running.
        const bool running = e.data == 1;
        g_simRunning = running;
        g_mainWindow.simRunning = running;
        lf_repaintPanel();
        break;
    }
    case kEvPositionChanged:
        gf_logError("User ac position changed");
        lf_newFlightStop();
        break;
    case kEvFlightLoaded:
        gf_log("SimConnect: flight loaded event");
        gf_requestUserStandSave();
        lf_newFlightStop();
        break;
    default:
        break;
    }
}

void lf_onObjectAddRemove(const sim::RecvEventObjectAddRemove& e)
{
    if (e.objectType != sim::ObjectType::Aircraft)
        return;
    // An added aircraft is only noted here, since this message carries no ATC id. It waits in
    // g_addedObjectIds until a range entry or a direct request delivers its data to
    // lf_recogniseAdded.
    const std::uint32_t oid = e.event.data;
    if (e.event.eventId == kEvObjectAdded) {
        if (oid > g_userObjectId) {
            g_addedObjectIds.push_back(oid);
            // An id that is added again starts with a fresh miss count; an old kAskedForItself
            // mark would keep it from ever being asked for.
            std::erase_if(g_addedMissed, [&](const auto& m) { return m.first == oid; });
        }
    } else if (e.event.eventId == kEvObjectRemoved) {
        gf_pushSimEvent(SimEvent{oid, 0, 0, kEventRemoved, 0.0, 0.0});
    }
}

template <class V, class P>
bool lf_eraseFirst(V& v, P pred, typename V::value_type* taken = nullptr)
{
    // Removes the first match in constant time after the search, but does not keep the order:
    // taking B out of A, B, C, D leaves A, D, C. When nothing matches, the container and *taken
    // stay as they were.
    const auto it = std::find_if(v.begin(), v.end(), pred);
    if (it == v.end())
        return false;
    // Must come before the last entry is moved over this one, or the caller would receive the
    // wrong element.
    if (taken)
        *taken = std::move(*it);
    // Without this test, removing the last entry would move it onto itself.
    if (it != v.end() - 1)
        *it = std::move(v.back()); // the last entry takes its place
    v.pop_back();
    return true;
}

void lf_onUserAcData(std::uint32_t oid, std::span<const std::byte> block)
{
    // The caller has already checked that the block holds a full UserAcData.
    UserAcData d;
    std::memcpy(&d, block.data(), sizeof d);
    // Clamped before the copy is published, so readers of g_userAcData never see a negative
    // altitude.
    if (d.alt < 0.0)
        d.alt = 0.0;
    {
        // The inner block releases this lock before the status lock is taken further down, as it
        // has to be held alone.
        std::lock_guard lock(g_userAcDataMutex);
        g_userAcData = d;
    }
    const LatLon pos{d.lat, d.lon};
    // Both positions must be known: otherwise the step from 0/0 to the first real position would
    // count as a jump and stop the run.
    if (gf_positionKnown(g_lastUserPos.lat, g_lastUserPos.lon) && gf_positionKnown(pos.lat, pos.lon) &&
        gf_distanceNm(g_lastUserPos, pos) > kJumpNm) {
        gf_log("Teleport");
        lf_newFlightStop();
    }
    // Stored even when it is not known, so the delivery after one at 0/0 has nothing to be
    // compared with.
    g_lastUserPos = pos;

    // g_userStandName holds the name last passed to the window, so the status lock and the repaint
    // are needed only when the name changes or disappears, not on every delivery.
    const std::string name = gf_userStandAtCopy();
    if (!name.empty() && name != g_userStandName) {
        {
            std::lock_guard lock(g_mainWindow.statusMutex);
            g_mainWindow.userStand = name;
        }
        lf_repaintPanel();
    } else if (name.empty() && !g_userStandName.empty()) {
        {
            std::lock_guard lock(g_mainWindow.statusMutex);
            g_mainWindow.userStand.clear();
        }
        lf_repaintPanel();
    }
    g_userStandName = name;

    if (g_rtProfessional) {
        // Only the low 16 bits of the delivered year are used, as a signed number.
        const auto year = static_cast<std::int16_t>(static_cast<std::uint16_t>(d.zuluYear & 0xFFFF));
        g_simUtcSeconds.exchange(gf_daysSince1970(year, d.zuluDayOfYear) * 86400 + d.zuluTime);
    }
    // From here on, lf_onObjectAddRemove ignores additions with ids up to this one, and
    // lf_onRangeEntry ignores such entries, the user's own aircraft among them.
    g_userObjectId = oid;
}

} // namespace

std::int64_t gf_daysSince1970(std::int32_t year, std::int64_t dayOfYear)
{
    using namespace std::chrono;
    // Day 1 is January 1 itself, hence the - 1 below. Year 2024, day 60: January 1 is day 19723,
    // plus 59 gives 19782, which is February 29. The day is not checked against the year's length;
    // day 0 gives the last day of the year before.
    const sys_days first{std::chrono::year{year} / January / 1};
    return first.time_since_epoch().count() + dayOfYear - 1;
}

void lf_onOpen(const sim::RecvOpen& open)
{
    // The name is a fixed array that may be filled to its end, so its size bounds the search for
    // the terminator.
    const std::string name(open.applicationName, strnlen(open.applicationName, sizeof open.applicationName));
    if (name.empty()) {
        gf_log("! Simulator name empty?");
        return;
    }
    g_mainWindow.simConnected = true;
    lf_repaintPanel();
    // The comparison with the two refused names is exact, so it needs the name without special
    // characters.
    const std::string clean = lf_cleanName(name);
    if (clean == "KittyHawk" || clean == "SunRise")
        throw UserErrorException(78, clean + ", (MSFS) not being P3D connects ... ?");
    const std::string text = fmt::format("{} ({}.{}.{}.{})", clean, open.appVersionMajor, open.appVersionMinor,
                                         open.appBuildMajor, open.appBuildMinor);
    gf_log("{} connected", text);
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.simName = text;
    }
    lf_repaintPanel();

    const std::string path = SIM_INSTALL_PATH.value();
    const std::uint32_t version = g_p3dVersion;
    // The rest of the text is digits and punctuation, so "v5" or "v6" can only come from the name.
    // The install path or the run's version must then agree: a "v5" name with version 5 passes
    // whatever the path says, while with version 6 and a path without "v5" it is refused.
    const bool accepted =
        (lf_contains(text, "v5") && (lf_contains(path, "v5") || lf_contains(path, "V5") || version == 5)) ||
        (lf_contains(text, "v6") && (lf_contains(path, "v6") || lf_contains(path, "V6") || version == 6));
    if (accepted) {
        gf_clearStatus();
        return;
    }
    // Has to come before the throw, which ends the function.
    ALL_INSTALL_PATH.enable();
    throw UserErrorException(78, fmt::format("wrong P3D version '{}' connects ... ?)", text));
}

void lf_onException(const sim::RecvException& e)
{
    switch (e.exception) {
    case sim::Exception::UnrecognizedId: {
        // Logged only while a flight has a known position and no stop is under way; at other times
        // the exception is dropped silently.
        const auto d = gf_userAcDataCopy();
        if (gf_positionKnown(d.lat, d.lon) && !gf_stopping())
            gf_logError("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID");
        break;
    }
    case sim::Exception::VersionMismatch:
        throw UserErrorException(95, fmt::format("SimConnect Version Mismatch, dwIndex: {}", e.index));
    case sim::Exception::TooManyObjects:
        gf_setStatus("SimConnect: too many objects (max 1000)", true);
        break;
    case sim::Exception::InvalidDataSize:
        gf_log("SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE");
        break;
    case sim::Exception::CreateObjectFailed: {
        // A failed creation never got an object id, so it is found by the packet id of the call
        // that made it and reported by its hexid with object id 0. A sendId that matches no
        // pending creation is ignored.
        PendingCreate failed;
        if (lf_eraseFirst(g_pendingCreates, [&](const PendingCreate& p) { return p.packetId == e.sendId; }, &failed))
            gf_pushSimEvent(SimEvent{0, failed.hexid, 0, kEventCreateFailed, 0.0, 0.0});
        break;
    }
    case sim::Exception::LoadFlightPlanFailed:
        gf_logError("SimConnect exception: load flight plan failed");
        break;
    case sim::Exception::OperationInvalidForObjectType:
        gf_log("SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE");
        break;
    default:
        gf_logError("SIMCONNECT_EXCEPTION #{}", static_cast<std::uint32_t>(e.exception));
        break;
    }
}

void lf_recogniseAdded(std::uint32_t oid, const std::string& atcId, double agl, std::int32_t onGround,
                       double groundAlt, bool inRange);

void lf_onSimObjectData(const sim::RecvHeader* message, std::uint32_t size)
{
    const auto rec = sim::readRecord<sim::RecvSimObjectData>(message, size);
    if (!rec) {
        lf_logShortMessage(sim::RecvId::SimObjectData, size);
        return;
    }
    const auto block = sim::dataBlock(message, size);
    // Checks the block before fixed offsets are read. The text requests do without it, as lf_text
    // copes with any length, even none.
    auto need = [&](std::size_t bytes) {
        if (block.size() >= bytes)
            return true;
        lf_logShortMessage(sim::RecvId::SimObjectData, size);
        return false;
    };
    switch (rec->requestId) {
    case kReqStaticData:
        if (need(kStaticDataSize))
            gf_pushSimEvent(SimEvent{rec->objectId, 0, 0, kEventStaticCg, lf_read<double>(block, 0),
                                     lf_read<double>(block, 8)});
        break;
    case kReqUserTitle:
        lf_onUserTitle(lf_text(block, block.size()));
        break;
    case kReqUserModel:
        lf_onUserModel(lf_text(block, 32));
        break;
    case kReqUserOnGround:
        if (need(kOnGroundDataSize)) {
            // The value counts only once the position is known, but the tick below is raised
            // regardless, so the one-second pace does not depend on it.
            const auto d = gf_userAcDataCopy();
            if (gf_positionKnown(d.lat, d.lon)) {
                g_userOnGround = static_cast<std::int32_t>(lf_read<std::int64_t>(block, 0)) != 0;
                // Set after g_userOnGround, so a thread that sees true here also finds a delivered
                // on-ground value.
                g_userDataValid = true;
            }
            g_oneSecondTick = true;
            // Deliveries that come before the flag is cleared merge into one tick; this counter
            // still shows each of them. It orders no other data, so relaxed is enough.
            g_oneSecondRaises.fetch_add(1, std::memory_order_relaxed);
        }
        break;
    case kReqUserAcData:
        if (need(sizeof(UserAcData)))
            lf_onUserAcData(rec->objectId, block);
        break;
    case kReqAddedObject:
        // The id must still be waiting. If a range entry arrived between the request and this
        // answer, it has already taken the id out, and the object is not recognised a second time.
        if (need(kRangeDataSize) &&
            lf_eraseFirst(g_addedObjectIds, [&](std::uint32_t id) { return id == rec->objectId; })) {
            lf_eraseFirst(g_addedMissed, [&](const auto& m) { return m.first == rec->objectId; });
            lf_recogniseAdded(rec->objectId, lf_text(block.subspan(24), 32), lf_read<double>(block, 0),
                              static_cast<std::int32_t>(lf_read<std::int64_t>(block, 16)), lf_read<double>(block, 8),
                              false);
        }
        break;
    default:
        break;
    }
}

// An added object's first data: matched to its pending creation by its ATC id. One that a range answer
// did not show (inRange false) lies outside the range the program flies in: it is removed again and
// its record ended, or it would wait for recognition for ever.
void lf_recogniseAdded(std::uint32_t oid, const std::string& atcId, double agl, std::int32_t onGround,
                       double groundAlt, bool inRange)
{
    PendingCreate match;
    // An empty ATC id is refused first, or it could match a pending creation whose cs is empty.
    const bool found = !atcId.empty() &&
                       lf_eraseFirst(g_pendingCreates, [&](const PendingCreate& p) { return p.cs == atcId; }, &match);
    if (!found) {
        gf_log("just spawned, but not by {}, oid: {}, callsign '{}', altaboveGnd:{:.0f} ft, "
               "onground:{}, gnd_alt:{:.0f} ft",
               kProgramName, oid, atcId, agl, onGround, groundAlt);
        return;
    }
    if (!inRange) {
        {
            std::lock_guard lock(g_simConnectMutex);
            sim::aiRemoveObject(g_simConnectHandle, oid, kReqRemove);
        }
        gf_pushSimEvent(SimEvent{oid, match.hexid, 0, kEventCreatedOutOfRange, 0.0, agl});
        return;
    }
    {
        // Held for the whole group of calls, which use the shared handle, and released before the
        // event is pushed: g_simEventMutex comes before this lock in the lock order and must not
        // be taken inside it.
        std::lock_guard lock(g_simConnectMutex);
        sim::aiReleaseControl(g_simConnectHandle, oid, kReqReleaseControl);
        for (const auto ev : kFreezeEvents)
            lf_appendClientEvent(oid, ev, 1);
        sim::noteObjectAddress(g_simConnectHandle, oid, match.hexid);
    }
    // A hexid up to 10000 marks a static aircraft, 10001 and above a live one. A static one is
    // reported with height 0 instead of the measured value.
    const bool isStatic = match.hexid <= 10000;
    gf_pushSimEvent(SimEvent{oid, match.hexid, 0, isStatic ? kEventStaticCreated : kEventLiveCreated, 0.0,
                             isStatic ? 0.0 : agl});
}

// After each complete range answer: an added object that several answers in a row left out is asked
// for by its id. One a time: a request of the same id replaces the one before.
void lf_afterRangeAnswer()
{
    // Drops the counts of objects that have been recognised since the last answer.
    std::erase_if(g_addedMissed, [](const auto& m) {
        return std::find(g_addedObjectIds.begin(), g_addedObjectIds.end(), m.first) == g_addedObjectIds.end();
    });
    std::optional<std::uint32_t> ask;
    for (const std::uint32_t oid : g_addedObjectIds) {
        auto it = std::find_if(g_addedMissed.begin(), g_addedMissed.end(), [&](const auto& m) { return m.first == oid; });
        if (it == g_addedMissed.end()) {
            g_addedMissed.emplace_back(oid, 0);
            it = std::prev(g_addedMissed.end());
        }
        // Skipping the mark also protects it: one more increment would wrap it to 0 and start the
        // count again.
        if (it->second == kAskedForItself) continue;
        // An object left out of three answers counts 1, 2, 3 and is asked for after the third. If
        // two reach 3 together, the second goes on to 4 with the next answer and has its turn
        // then, which is why the test is >= and not ==.
        if (++it->second >= kRangeAnswersBeforeDirectAsk && !ask) {
            ask = oid;
            it->second = kAskedForItself;
        }
    }
    if (!ask) return;
    // Taken only for the call itself. The answer comes back through lf_onSimObjectData as
    // kReqAddedObject.
    std::lock_guard lock(g_simConnectMutex);
    sim::requestDataOnSimObject(g_simConnectHandle, kReqAddedObject, kDefRange, *ask, sim::Period::Once, 0, 0, 0, 0);
}

void lf_onRangeEntry(const sim::RecvSimObjectData* rec, const sim::RecvHeader* message, std::uint32_t size)
{
    const std::uint32_t oid = rec->objectId;
    if (oid <= g_userObjectId)
        return;
    const auto block = sim::dataBlock(message, size);
    if (block.size() < kRangeDataSize) {
        lf_logShortMessage(sim::RecvId::SimObjectDataByType, size);
        return;
    }
    // Layout of the block: height above ground at 0, ground altitude at 8, the on-ground value at
    // 16, and the ATC id from 24 on, at most 32 bytes. The kReqAddedObject case reads the same
    // layout, so the two must change together.
    const double agl = lf_read<double>(block, 0);
    const double groundAlt = lf_read<double>(block, 8);
    const auto onGround = static_cast<std::int32_t>(lf_read<std::int64_t>(block, 16));
    const std::string atcId = lf_text(block.subspan(24), 32);

    // Comes before the height and ATC id filters, so that a new aircraft at 5000 ft is still
    // recognised.
    if (lf_eraseFirst(g_addedObjectIds, [&](std::uint32_t id) { return id == oid; })) {
        lf_eraseFirst(g_addedMissed, [&](const auto& m) { return m.first == oid; });
        lf_recogniseAdded(oid, atcId, agl, onGround, groundAlt, true);
        return;
    }
    if (agl > kMaxRangeReportAglFt)
        return;
    // The empty test must stay first, since back() on an empty string is undefined.
    if (atcId.empty() || atcId.back() == '*')
        return;
    // For this kind of event the second field carries the on-ground value, not a hexid.
    gf_pushSimEvent(SimEvent{oid, static_cast<std::uint32_t>(onGround), 0, kEventGroundData, groundAlt, agl});
}

void lf_onSimObjectDataByType(const sim::RecvHeader* message, std::uint32_t size)
{
    const auto rec = sim::readRecord<sim::RecvSimObjectData>(message, size);
    if (!rec) {
        lf_logShortMessage(sim::RecvId::SimObjectDataByType, size);
        return;
    }
    if (rec->requestId != kReqRangeAircraft)
        return;
    // Handled before the end test, so that an object in the last entry leaves the waiting list
    // before the misses are counted.
    lf_onRangeEntry(&*rec, message, size);
    // The last entry has a number equal to the total, such as 12 of 12. It completes the answer
    // even if the entry itself was filtered out or too short.
    if (rec->entryNumber >= rec->outOf)
        lf_afterRangeAnswer();
}

void lf_dispatchProc(const sim::RecvHeader* message, std::uint32_t size, void* /*context*/)
{
    if (message == nullptr)
        return;
    // The size is tested first because message->size may be read only when a whole header is
    // there; the log call below follows the same rule for the id.
    if (size < sizeof(sim::RecvHeader) || message->size != size) {
        lf_logShortMessage(size >= sizeof(sim::RecvHeader) ? message->id : sim::RecvId::Null, size);
        return;
    }
    // Reads a record of the message's own type, or logs the short message and gives nothing.
    auto record = [&]<class T>(T*) {
        auto r = sim::readRecord<T>(message, size);
        if (!r)
            lf_logShortMessage(message->id, size);
        return r;
    };
    switch (message->id) {
    case sim::RecvId::Exception:
        // The null pointer only tells the lambda which record type to read and is never
        // dereferenced.
        if (const auto r = record(static_cast<sim::RecvException*>(nullptr)))
            lf_onException(*r);
        break;
    case sim::RecvId::Open:
        if (const auto r = record(static_cast<sim::RecvOpen*>(nullptr)))
            lf_onOpen(*r);
        break;
    case sim::RecvId::Quit:
        g_simRunning = false;
        break;
    case sim::RecvId::Event:
        if (const auto r = record(static_cast<sim::RecvEvent*>(nullptr)))
            lf_onEvent(*r);
        break;
    case sim::RecvId::EventObjectAddRemove:
        if (const auto r = record(static_cast<sim::RecvEventObjectAddRemove*>(nullptr)))
            lf_onObjectAddRemove(*r);
        break;
    case sim::RecvId::EventFilename:
        // The arrival alone matters here; the file name in the message is not read.
        gf_logError("SimConnect: New file event");
        gf_requestUserStandSave();
        lf_newFlightStop();
        break;
    case sim::RecvId::EventFrame:
        lf_onFrame();
        break;
    case sim::RecvId::SimObjectData:
        lf_onSimObjectData(message, size);
        break;
    case sim::RecvId::SimObjectDataByType:
        lf_onSimObjectDataByType(message, size);
        break;
    // Known but not needed: a created object is matched by its ATC id in lf_recogniseAdded.
    // Listing both ids keeps them out of the unknown-message log.
    case sim::RecvId::AssignedObjectId:
    case sim::RecvId::ClientData:
        break;
    default:
        gf_log("! Unknown Dispatch dwID {}", static_cast<std::uint32_t>(message->id));
        break;
    }
}

} // namespace qrv
