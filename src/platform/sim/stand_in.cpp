// The stand-in simulator's world: connections, definitions, requests, objects and the frame step.
#include "platform/sim/stand_in.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fmt/format.h>
#include <iterator>
#include <pthread.h>
#include <limits>

namespace qrv::sim {

namespace {

constexpr double kDeg2Rad = 0.017453292519943295;
constexpr double kFeetPerMetre = 3.280839895013123;
constexpr double kMetresPerNm = 1852.0;
// The program's sphere (one minute of arc is one nautical mile): a range answer and the program's own
// range filter then agree on which aircraft lie within a radius.
constexpr double kEarthRadiusMetres = 10800.0 / 3.14159265358979323846 * kMetresPerNm;
// The constructor starts AI ids here or one above the user's id, whichever is higher: a user id of
// 150 makes the first AI aircraft 151, so the two can't collide.
constexpr std::uint32_t kFirstAiObjectId = 101;
// Compared with objects_.size(), which counts the user's aircraft too: creation is refused once
// the map holds 1001 entries, the user plus 1000 AI aircraft.
constexpr std::size_t kMaxAiObjects = 1000;
constexpr std::uint32_t kApiVersion[4] = {4, 5, 0, 0};
constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

// Goes byte by byte, and the cast to unsigned char is needed because std::toupper is undefined for
// negative values, which a plain char can hold outside ASCII. Upper case is the lookup form for
// variable names, client events and livery titles.
std::string lf_upper(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string lf_lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The simulation variables the stand-in knows, with the dimension their units must have.
enum class Var {
    Lat, Lon, Pitch, Bank, Heading, Alt, AltAboveGround, GroundAltitude, GroundVelocity, AirspeedTrue,
    VerticalSpeed, SimOnGround, AtcId, AtcModel, Title, ZuluTime, ZuluDayOfYear, ZuluYear, LightStates,
    StaticCg, StaticPitch, Spoilers, Throttle1, Throttle2,
};
// The dimension decides which unit names a variable accepts and what its base unit is. Speed and
// VerticalSpeed are separate because their bases differ: "feet per second" has factor 0.592 for a
// Speed (base knots) and 1 for a VerticalSpeed.
enum class Dim { Angle, Length, Speed, VerticalSpeed, Plain, Text };

struct VarInfo {
    const char* name; // upper case
    Var var;
    Dim dim;
    bool writable;
};

// addToDataDefinition compares the upper-cased request with these names, so an entry with a
// lower-case letter would not be found. A new variable also needs a case in lf_sendData, or it is
// sent as 0 or empty text, and one in setDataOnSimObject if writes are to take effect.
constexpr VarInfo kVars[] = {
    {"PLANE LATITUDE", Var::Lat, Dim::Angle, true},
    {"PLANE LONGITUDE", Var::Lon, Dim::Angle, true},
    {"PLANE PITCH DEGREES", Var::Pitch, Dim::Angle, true},
    {"PLANE BANK DEGREES", Var::Bank, Dim::Angle, true},
    {"PLANE HEADING DEGREES TRUE", Var::Heading, Dim::Angle, true},
    {"PLANE ALTITUDE", Var::Alt, Dim::Length, true},
    {"PLANE ALT ABOVE GROUND", Var::AltAboveGround, Dim::Length, false},
    {"GROUND ALTITUDE", Var::GroundAltitude, Dim::Length, false},
    {"GROUND VELOCITY", Var::GroundVelocity, Dim::Speed, true},
    {"AIRSPEED TRUE", Var::AirspeedTrue, Dim::Speed, true},
    {"VERTICAL SPEED", Var::VerticalSpeed, Dim::VerticalSpeed, true},
    {"SIM ON GROUND", Var::SimOnGround, Dim::Plain, false},
    {"ATC ID", Var::AtcId, Dim::Text, false},
    {"ATC MODEL", Var::AtcModel, Dim::Text, false},
    {"TITLE", Var::Title, Dim::Text, false},
    {"ZULU TIME", Var::ZuluTime, Dim::Plain, false},
    {"ZULU DAY OF YEAR", Var::ZuluDayOfYear, Dim::Plain, false},
    {"ZULU YEAR", Var::ZuluYear, Dim::Plain, false},
    {"LIGHT STATES", Var::LightStates, Dim::Plain, false},
    {"STATIC CG TO GROUND", Var::StaticCg, Dim::Length, false},
    {"STATIC PITCH", Var::StaticPitch, Dim::Angle, false},
    {"SPOILERS HANDLE POSITION", Var::Spoilers, Dim::Plain, true},
    {"GENERAL ENG THROTTLE LEVER POSITION:1", Var::Throttle1, Dim::Plain, true},
    {"GENERAL ENG THROTTLE LEVER POSITION:2", Var::Throttle2, Dim::Plain, true},
};

// How many base units (radians, feet, knots, feet per second, 1) one unit of the name is.
std::optional<double> lf_unitFactor(Dim dim, std::string_view unitsName)
{
    const auto u = lf_lower(unitsName);
    switch (dim) {
    case Dim::Angle:
        if (u == "radians" || u == "radian")
            return 1.0;
        // Reading divides by the factor and writing multiplies by it: a heading of pi/2 radians
        // goes out as 90 degrees, and 90 degrees written comes back as pi/2.
        if (u == "degree" || u == "degrees")
            return kDeg2Rad;
        break;
    case Dim::Length:
        if (u == "feet" || u == "foot")
            return 1.0;
        if (u == "meters" || u == "meter" || u == "metres" || u == "metre")
            return kFeetPerMetre;
        break;
    case Dim::Speed:
        if (u == "knots" || u == "knot")
            return 1.0;
        // One foot per second is 0.3048 * 3600 / 1852 knots.
        if (u == "feet per second")
            return 0.5924838012958963;
        if (u == "meters per second")
            return 1.9438444924406046;
        break;
    case Dim::VerticalSpeed:
        if (u == "feet per second")
            return 1.0;
        // 1800 feet per minute become 30 feet per second.
        if (u == "feet per minute")
            return 1.0 / 60.0;
        if (u == "meters per second")
            return kFeetPerMetre;
        break;
    case Dim::Plain:
        // These names are accepted without scaling, so 50 percent stays 50 and is not turned into
        // 0.5. The name is checked against the dimension, not the single variable.
        if (u.empty() || u == "bool" || u == "number" || u == "mask" || u == "percent" || u == "seconds" ||
            u == "second")
            return 1.0;
        break;
    case Dim::Text:
        if (u.empty())
            return 1.0;
        break;
    }
    // The unit does not fit the dimension, for example "feet" for an angle. The caller turns this
    // into an exception that points at the units parameter.
    return std::nullopt;
}

bool lf_isText(DataType t)
{
    // Relies on the enumerators from String8 to StringV standing together in DataType; a numeric
    // type placed between them would be taken for text.
    return t >= DataType::String8 && t <= DataType::StringV;
}

// The client events the stand-in knows.
constexpr const char* kClientEvents[] = {
    "BEACON_LIGHTS_SET", "NAV_LIGHTS_SET", "TAXI_LIGHTS_SET", "STROBES_SET", "LANDING_LIGHTS_SET",
    "CABIN_LIGHTS_SET", "LOGO_LIGHTS_SET", "ALL_LIGHTS_TOGGLE", "FREEZE_LATITUDE_LONGITUDE_SET",
    "FREEZE_ALTITUDE_SET", "FREEZE_ATTITUDE_SET", "FLAPS_SET", "SPOILERS_SET", "GEAR_SET", "ENGINE_AUTO_START",
    "ENGINE_AUTO_SHUTDOWN", "THROTTLE_SET",
};

// Light state bits as the "LIGHT STATES" mask reports them.
constexpr std::int64_t kNavBit = 0x1, kBeaconBit = 0x2, kLandingBit = 0x4, kTaxiBit = 0x8, kStrobeBit = 0x10,
                       kLogoBit = 0x100, kCabinBit = 0x200;
// ALL_LIGHTS_TOGGLE flips exactly these bits (0x31F together), each on its own: with nav and
// beacon on, a toggle turns those two off and the other five on.
constexpr std::int64_t kAllLightBits = kNavBit | kBeaconBit | kLandingBit | kTaxiBit | kStrobeBit | kLogoBit |
                                       kCabinBit;

// The system events the stand-in raises (lower case for the lookup).
constexpr const char* kSystemEvents[] = {"sim",         "objectadded",  "objectremoved", "frame",
                                         "positionchanged", "flightloaded", "simstart",   "simstop", "1sec"};

const char* lf_periodName(Period p)
{
    switch (p) {
    case Period::Never: return "Never";
    case Period::Once: return "Once";
    case Period::VisualFrame: return "VisualFrame";
    case Period::SimFrame: return "SimFrame";
    case Period::Second: return "Second";
    }
    // Reached for a value outside the enumeration, which a client can pass by a cast; the call log
    // still gets a text.
    return "?";
}

// Haversine great-circle distance, degrees in and metres out. With the radius above, one minute of
// latitude gives 1852 m.
double lf_distanceMetres(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = lat1 * kDeg2Rad, p2 = lat2 * kDeg2Rad;
    const double dp = p2 - p1, dl = (lon2 - lon1) * kDeg2Rad;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Rounding can push the root slightly above 1 for points on opposite sides of the globe.
    // Without the limit asin would return NaN, and a NaN distance fails every radius comparison.
    return 2.0 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

// Quotes a text when it holds a comma, a quote or a line break, and doubles inner quotes: the
// title A "B" becomes "A ""B""". Other texts pass unchanged, so a plain title stays readable in
// the trace.
std::string lf_csvText(const std::string& s)
{
    if (s.find_first_of(",\"\n\r") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

// One field of a data definition as the program added it.
struct World::Field {
    Var var;
    DataType type;
    double factor; // base units per unit
};

// A data request waiting for the frame step. lf_frame answers it, then drops it if it is by type
// or Period::Once and keeps it otherwise.
struct World::Request {
    std::uint32_t requestId = 0;
    std::uint32_t defineId = 0;
    std::uint32_t objectId = 0; // 0: the user's aircraft
    Period period = Period::Once;
    // Selects which fields count: by type, radiusMetres and type are used and the request is
    // answered once; otherwise objectId and period are used.
    bool byType = false;
    std::uint32_t radiusMetres = 0;
    ObjectType type = ObjectType::Aircraft;
    // The lowest value differs from every real second, so a Period::Second request gets its first
    // answer on the next frame and not at the next full second.
    std::int64_t lastSecond = std::numeric_limits<std::int64_t>::min();
};

struct Message {
    std::vector<std::uint64_t> words; // 8-byte aligned storage
    // Exact length in bytes, header included. The storage is rounded up to whole words, so
    // words.size() * 8 can be up to 7 larger.
    std::uint32_t size = 0;
};

// All state of one client, guarded by the world's mutex_. The client picks its own event,
// definition, group and request ids, so the same id in two connections means two unrelated things.
struct World::Connection {
    Handle handle = 0;
    std::string applicationName;
    // Filled by the client's own calls and by the frame step; callDispatch takes the whole queue
    // out at once.
    std::deque<Message> inbox;
    std::map<std::uint32_t, std::string> systemEvents; // client id -> lower-case name
    // The order of the fields is the order of the values in a data block, both when sent and when
    // written.
    std::map<std::uint32_t, std::vector<Field>> definitions;
    std::map<std::uint32_t, std::string> clientEvents; // client id -> upper-case name
    // An entry appears with the first event added to the group; setNotificationGroupPriority takes
    // its presence as proof that the group exists.
    std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
    std::map<std::uint32_t, std::uint32_t> groupPriorities;
    std::vector<Request> requests;
    // Number of the last accepted call. Refused calls and the opening itself don't raise it, so
    // the first accepted call after open has id 1. Exceptions carry it as their sendId, which lets
    // the client match an error to a call.
    std::uint32_t packetId = 0;
    // The last kCallLogEntries calls, a ring once full (oldest at callLogNext). A running program sends
    // a position of every aircraft every frame: those calls keep their two ids and are only written out
    // as text when the log is read; the other calls keep their text, in buffers that are reused.
    struct CallEntry {
        std::string text; // every call but a position
        std::uint32_t defineId = 0;
        std::uint32_t objectId = 0;
        bool setData = false;
        bool refused = false;
    };
    std::vector<CallEntry> callLog;
    std::size_t callLogNext = 0;
    std::uint64_t callCount = 0;

    // A call's entry: its text, or for a position (ids given) only its two ids.
    void logCall(std::string_view text, const SetDataIds* ids, bool refused)
    {
        // Counts refused calls and calls already overwritten in the ring, so it can exceed the
        // length of the log.
        ++callCount;
        CallEntry* e = nullptr;
        if (callLog.size() < kCallLogEntries) {
            e = &callLog.emplace_back();
        } else {
            // The oldest entry is overwritten and the next one becomes the oldest. Right after the
            // log fills, callLogNext is 0; the following call replaces entry 0 and moves it to 1.
            e = &callLog[callLogNext];
            callLogNext = (callLogNext + 1) % kCallLogEntries;
        }
        // Has to be set on each use, because a reused entry may have held the other kind. An old
        // text may stay in the entry of a position; calls() doesn't read it there.
        e->setData = ids != nullptr;
        if (ids != nullptr) {
            e->defineId = ids->defineId;
            e->objectId = ids->objectId;
        } else {
            e->text.assign(text);
        }
        e->refused = refused;
    }
    // Returns the log oldest first and rebuilds the text of the position calls from their ids.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        out.reserve(callLog.size());
        const std::size_t first = callLog.size() < kCallLogEntries ? 0 : callLogNext;
        for (std::size_t i = 0; i < callLog.size(); ++i) {
            // Starts at the oldest entry and wraps round. In a full ring of three with callLogNext
            // at 1 the order would be 1, 2, 0. An empty log doesn't enter the loop, so the modulo
            // by its size is never by zero.
            const CallEntry& e = callLog[(first + i) % callLog.size()];
            std::string text =
                e.setData ? fmt::format("SetDataOnSimObject|{}|{}", e.defineId, e.objectId) : e.text;
            if (e.refused) text += "|refused";
            out.push_back(std::move(text));
        }
        return out;
    }
};

struct World::Object {
    ObjectState s;
    Handle owner = 0;
};

namespace {

// Shared by all worlds in the process, and each world has its own mutex, hence the atomic.
// Counting from 1 keeps 0 free as the "no connection" value that open stores before it can fail.
std::atomic<Handle> g_nextHandle{1};

// A call's text for the call log, formatted into this thread's buffer (valid until its next call).
template <class... Args> std::string_view lf_callText(fmt::format_string<Args...> format, Args&&... args)
{
    // One buffer for each thread, since calls into different worlds can format at the same time.
    // clear() keeps the capacity, so repeated calls normally don't allocate.
    thread_local fmt::memory_buffer buffer;
    buffer.clear();
    fmt::format_to(std::back_inserter(buffer), format, std::forward<Args>(args)...);
    // The view has no terminating zero and points into the buffer. logCall copies it before the
    // same thread formats another text.
    return {buffer.data(), buffer.size()};
}

// Packs a record and optional trailing bytes into one message. The record must be trivially
// copyable and begin with a RecvHeader, because the header is written over its first bytes;
// callers fill in only the fields after it.
template <class T>
Message lf_message(T record, RecvId id, std::span<const std::byte> extra = {})
{
    Message m;
    m.size = static_cast<std::uint32_t>(sizeof(T) + extra.size());
    // Rounds up to whole 8-byte words: 53 bytes need (53 + 7) / 8 = 7 words. The zero fill gives
    // the unused tail a defined value.
    m.words.assign((m.size + 7) / 8, 0);
    auto* bytes = reinterpret_cast<std::byte*>(m.words.data());
    std::memcpy(bytes, &record, sizeof(T));
    RecvHeader header;
    header.size = m.size;
    header.id = id;
    // Must follow the copy of the record, which would otherwise overwrite the size and id set
    // here.
    std::memcpy(bytes, &header, sizeof(header));
    if (!extra.empty())
        std::memcpy(bytes + sizeof(T), extra.data(), extra.size());
    return m;
}

// Appends the raw bytes in host byte order and without padding, so a Float64 after an Int32 starts
// at offset 4. A reader has to copy values out instead of casting a pointer.
void lf_put(std::vector<std::byte>& out, const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::byte*>(p);
    out.insert(out.end(), b, b + n);
}

} // namespace

World::World(Scenario scenario) : scenario_(std::move(scenario))
{
    // Stored in upper case because aiCreateNonAtcAircraft looks up the upper-cased title; the
    // created object keeps the spelling the client sent.
    for (const auto& t : scenario_.liveryTitles)
        liveryTitles_.insert(lf_upper(t));
    flightRunning_ = scenario_.flightRunning;
    nextAiId_ = std::max(kFirstAiObjectId, scenario_.user.objectId + 1);
    auto user = std::make_unique<Object>();
    ObjectState& u = user->s;
    u.id = scenario_.user.objectId;
    u.isUser = true;
    u.title = scenario_.user.title;
    u.atcModel = scenario_.user.atcModel;
    u.atcId = scenario_.user.atcId;
    u.lat = scenario_.user.lat;
    u.lon = scenario_.user.lon;
    u.altFt = scenario_.user.altFt;
    u.headingRad = scenario_.user.headingDeg * kDeg2Rad;
    u.groundSpeedKt = scenario_.user.groundSpeedKt;
    u.onGround = scenario_.user.onGround;
    u.enginesRunning = true;
    u.lightStates = kNavBit | kBeaconBit;
    // The index holds a plain pointer while objects_ owns the object. Moving the unique_ptr on the
    // next line doesn't move the object itself, so the pointer stays valid.
    lf_indexObject(u.id, user.get());
    objects_[u.id] = std::move(user);
    pathActive_ = !scenario_.user.path.empty();
    // Places the user at its path position for frame 0, so the state is right before the first
    // step. It looks the user up in objects_ and therefore has to come after the insertion.
    lf_moveUser();
}

World::~World()
{
    // The frame thread uses the world's members, so it must have ended before they go. The rows it
    // left behind are written afterwards.
    stopRealTime();
    lf_flushTrace();
}

// ---------------------------------------------------------------------------------------------------
// Driving the world

void World::step(std::uint32_t frames)
{
    {
        // Held over all the frames: a client sees the world before or after the whole batch, not
        // between two of its frames.
        std::lock_guard lock(mutex_);
        for (std::uint32_t i = 0; i < frames; ++i)
            lf_frame();
    }
    // Outside the scope above because lf_flushTrace locks mutex_ itself, and a std::mutex can't be
    // locked twice by one thread. It also keeps the file writing out of the time clients wait for
    // the lock.
    lf_flushTrace();
}

// A client API call's hold of the world's lock, timed from the moment it has the lock.
class World::CallLock {
public:
    explicit CallLock(const World& world) : world_(world), lock_(world.mutex_), start_(Clock::now()) {}
    ~CallLock()
    {
        // A destructor's body runs before its members are destroyed, so the time is taken while
        // the lock is still held. The sum orders no other data, so relaxed atomics are enough.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
        world_.callWorkNs_.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    // Members are initialised in the order of declaration: start_ has to stay after lock_, or the
    // wait for the lock would count as work.
    const World& world_;
    std::lock_guard<std::mutex> lock_;
    Clock::time_point start_;
};

double World::callWorkSeconds() const
{
    // Reads the atomic without mutex_, so asking for the figure doesn't delay a client or the
    // frame step.
    return static_cast<double>(callWorkNs_.load(std::memory_order_relaxed)) / 1e9;
}

void World::advanceSeconds(double seconds)
{
    // Rounds to whole frames: at 30 frames a second, 0.5 s gives 15 frames and 0.01 s gives none.
    // Zero and negative times leave the world as it is.
    const auto frames = std::llround(seconds * scenario_.frameRate);
    if (frames > 0)
        step(static_cast<std::uint32_t>(frames));
}

// World time, counted in frames and not read from a clock: 90 frames at 30 a second are 3.0 s,
// however long they took.
double World::now() const
{
    std::lock_guard lock(mutex_);
    return static_cast<double>(frame_) / scenario_.frameRate;
}

void World::startRealTime()
{
    // Ends a frame thread that is already running, so two threads can't step the world at once.
    stopRealTime();
    realTime_ = std::jthread([this](std::stop_token stop) {
        pthread_setname_np(pthread_self(), kFrameThreadName);
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<clock::duration>(
            std::chrono::duration<double>(1.0 / scenario_.frameRate));
        auto next = clock::now();
        while (!stop.stop_requested()) {
            // Advances from the planned time, not from the time of waking, so small delays don't
            // add up. A frame that is late by less than a second is caught up, since sleep_until
            // returns at once for a time gone by.
            next += period;
            std::this_thread::sleep_until(next);
            step(1);
            // After a long stall start afresh instead of racing through the missed frames.
            if (clock::now() - next > std::chrono::seconds(1))
                next = clock::now();
        }
    });
}

void World::stopRealTime()
{
    // False when the thread was not started or was already joined, so repeated calls do nothing.
    // The join waits for the current sleep and step; as the step needs mutex_, the caller must not
    // hold it here.
    if (realTime_.joinable()) {
        realTime_.request_stop();
        realTime_.join();
    }
}

// Makes the next count calls of this kind fail. The count replaces what was left rather than
// adding to it, and 0 ends the refusals.
void World::failCalls(Call call, std::uint32_t count)
{
    std::lock_guard lock(mutex_);
    refusals_[static_cast<std::size_t>(call)] = count;
}

// Puts an exception of the caller's choice into every open connection's inbox, without any client
// call having caused it.
void World::sendException(Exception exception, std::uint32_t sendId, std::uint32_t index)
{
    std::lock_guard lock(mutex_);
    for (auto& [h, c] : connections_)
        lf_sendException(*c, exception, sendId, index);
}

void World::jumpUser(double lat, double lon)
{
    std::lock_guard lock(mutex_);
    // With the path still active the next frame would put the user back on it. Altitude, heading
    // and speed keep their present values.
    pathActive_ = false;
    // at() finds the user for as long as the world lives: the constructor inserts it, and
    // lf_aiObject refuses to hand it out for removal.
    auto& u = objects_.at(scenario_.user.objectId)->s;
    u.lat = lat;
    u.lon = lon;
}

void World::setUserOnGround(bool onGround, double altFt)
{
    std::lock_guard lock(mutex_);
    // As in jumpUser, the path has to end, since lf_moveUser would overwrite both values on the
    // next frame.
    pathActive_ = false;
    auto& u = objects_.at(scenario_.user.objectId)->s;
    u.onGround = onGround;
    u.altFt = altFt;
}

// Subscribers get "sim" with 1 or 0 first and then the start or stop event, even when the state
// didn't change. Frames and data answers go on in either state.
void World::setFlightRunning(bool running)
{
    std::lock_guard lock(mutex_);
    flightRunning_ = running;
    lf_sendSystemEvent("sim", running ? 1 : 0, 0);
    lf_sendSystemEvent(running ? "simstart" : "simstop", 0, 0);
}

void World::raisePositionChanged()
{
    std::lock_guard lock(mutex_);
    lf_sendSystemEvent("positionchanged", 0, 0);
}

// Only tells the "flightloaded" subscribers a file name; nothing is read and the world stays
// unchanged. A client subscribed under two ids gets two messages.
void World::loadFlight(const std::string& fileName)
{
    std::lock_guard lock(mutex_);
    for (auto& [h, c] : connections_) {
        for (const auto& [id, name] : c->systemEvents) {
            if (name != "flightloaded")
                continue;
            RecvEventFilename rec;
            rec.event.eventId = id;
            // Cuts a long name to one byte less than the field, which leaves room for the
            // terminator.
            const auto n = std::min(fileName.size(), sizeof(rec.fileName) - 1);
            std::memcpy(rec.fileName, fileName.data(), n);
            c->inbox.push_back(lf_message(rec, RecvId::EventFilename));
        }
    }
}

void World::quit()
{
    std::lock_guard lock(mutex_);
    // A second call sends no second Quit message. From the first one on, open and the calls that
    // go through lf_beginCall fail, while callDispatch and close still work, so a client can fetch
    // the message and leave.
    if (quit_)
        return;
    quit_ = true;
    for (auto& [h, c] : connections_)
        c->inbox.push_back(lf_message(RecvQuit{}, RecvId::Quit));
}

void World::startTrace(const std::filesystem::path& file)
{
    // Needs both: traceMutex_ guards the stream, mutex_ the pending rows and the tracing flags.
    // scoped_lock takes the pair without risk of deadlock.
    std::scoped_lock lock(traceMutex_, mutex_);
    trace_ = std::ofstream(file, std::ios::binary | std::ios::trunc);
    if (!trace_)
        throw std::runtime_error(fmt::format("cannot write the trace {}", file.string()));
    // The column order must match the row format in lf_writeTrace.
    trace_ << "time_s,id,title,lat,lon,alt_ft,heading_deg,on_ground,atc_id,address,wall_s\n";
    // Drops rows still pending from an earlier trace, which would otherwise land in the new file.
    traceRows_.clear();
    tracing_ = true;
    // No world second is negative, so the first frame after this call writes rows at once.
    lastTraceSecond_ = -1;
}

void World::stopTrace()
{
    {
        std::lock_guard lock(mutex_);
        // Cleared before the flush so that no frame adds rows after it. The lock has to be given
        // up first, as lf_flushTrace takes it again, and the file is closed last.
        tracing_ = false;
    }
    lf_flushTrace();
    std::lock_guard lock(traceMutex_);
    trace_.close();
}

// ---------------------------------------------------------------------------------------------------
// Looking at the world

std::vector<ObjectState> World::objects() const
{
    std::lock_guard lock(mutex_);
    std::vector<ObjectState> out;
    // The user's aircraft comes first, whatever its id; callers can rely on the result not being
    // empty.
    out.push_back(objects_.at(scenario_.user.objectId)->s);
    for (const auto& [id, o] : objects_)
        if (!o->s.isUser)
            out.push_back(o->s);
    return out;
}

// Returns a copy, so the caller can read it without the lock. The id is taken literally: unlike
// lf_object, this doesn't translate kUserObject.
std::optional<ObjectState> World::object(std::uint32_t id) const
{
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(id);
    if (it == objects_.end())
        return std::nullopt;
    return it->second->s;
}

std::vector<RecordedEvent> World::recordedEvents() const
{
    std::lock_guard lock(mutex_);
    return {recorded_.begin(), recorded_.end()};
}

// Gives an empty list for an unknown handle. A closed connection takes its log with it, so read
// the log before close.
std::vector<std::string> World::callLog(Handle handle) const
{
    std::lock_guard lock(mutex_);
    const auto* c = lf_connection(handle);
    return c ? c->calls() : std::vector<std::string>{};
}

std::uint64_t World::callCount(Handle handle) const
{
    std::lock_guard lock(mutex_);
    const auto* c = lf_connection(handle);
    return c ? c->callCount : 0;
}

std::vector<Handle> World::connections() const
{
    std::lock_guard lock(mutex_);
    std::vector<Handle> out;
    for (const auto& [h, c] : connections_)
        out.push_back(h);
    return out;
}

// Messages that a running callDispatch has already taken out are not counted.
std::size_t World::pendingMessages(Handle handle) const
{
    std::lock_guard lock(mutex_);
    const auto* c = lf_connection(handle);
    return c ? c->inbox.size() : 0;
}

std::uint32_t World::framesSent() const
{
    std::lock_guard lock(mutex_);
    return framesSent_;
}

std::uint32_t World::refusalsLeft(Call call) const
{
    std::lock_guard lock(mutex_);
    return refusals_[static_cast<std::size_t>(call)];
}

// ---------------------------------------------------------------------------------------------------
// Internals (mutex_ held)

World::Connection* World::lf_connection(Handle handle)
{
    const auto it = connections_.find(handle);
    return it == connections_.end() ? nullptr : it->second.get();
}

const World::Connection* World::lf_connection(Handle handle) const
{
    const auto it = connections_.find(handle);
    return it == connections_.end() ? nullptr : it->second.get();
}

// Uses up one of the refusals set by failCalls: after a count of 2, the next two calls get true
// and the third gets false.
bool World::lf_refused(Call call)
{
    auto& n = refusals_[static_cast<std::size_t>(call)];
    if (n == 0)
        return false;
    --n;
    return true;
}

// The common start of a call: the connection, the call log, a refusal, and the call's packet id.
World::Connection* World::lf_beginCall(Handle handle, Call call, std::string_view logText, const SetDataIds* ids)
{
    auto* c = lf_connection(handle);
    if (c == nullptr)
        return nullptr;
    // quit_ is tested first, so calls after the end of the simulator don't use up planned
    // refusals.
    const bool refused = quit_ || lf_refused(call);
    // A refused call is logged and marked, but returns before the packet id is raised. A call on
    // an unknown handle leaves no trace, as there is no log to hold it.
    c->logCall(logText, ids, refused);
    if (refused)
        return nullptr;
    ++c->packetId;
    return c;
}

// Keeps a vector of id and pointer sorted by id, next to the owning objects_. A null object
// removes the entry. Every insertion into or removal from objects_ needs the matching call here,
// or lf_object misses an object or returns a dangling pointer.
void World::lf_indexObject(std::uint32_t id, Object* object)
{
    const auto it = std::lower_bound(objectIndex_.begin(), objectIndex_.end(), id,
                                     [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    const bool present = it != objectIndex_.end() && it->first == id;
    if (object == nullptr) {
        if (present) objectIndex_.erase(it);
    } else if (present) {
        it->second = object;
    } else {
        // Inserting at the lower bound keeps the order that the binary search relies on. New AI
        // ids count upwards, so this normally appends at the end.
        objectIndex_.insert(it, {id, object});
    }
}

World::Object* World::lf_object(std::uint32_t id)
{
    // kUserObject is an alias that clients may use for the user's aircraft; it is translated to
    // the id from the scenario before the search.
    const std::uint32_t wanted = id == kUserObject ? scenario_.user.objectId : id;
    const auto it = std::lower_bound(objectIndex_.begin(), objectIndex_.end(), wanted,
                                     [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    // lower_bound returns the first id not below the wanted one: with 1, 101 and 103 stored, a
    // search for 102 lands on 103, so the id has to be compared again.
    return it == objectIndex_.end() || it->first != wanted ? nullptr : it->second;
}

World::Object* World::lf_aiObject(Connection& c, std::uint32_t objectId)
{
    // Only an AI object can be released or removed: an unknown id and the user's aircraft are refused.
    auto* o = objectId == kUserObject ? nullptr : lf_object(objectId);
    if (o == nullptr) {
        // The alias kUserObject ends here as well, while the user's real id is reported below as
        // an invalid operation.
        lf_sendException(c, Exception::UnrecognizedId, c.packetId, 1);
        return nullptr;
    }
    if (o->s.isUser) {
        lf_sendException(c, Exception::OperationInvalidForObjectType, c.packetId, 1);
        return nullptr;
    }
    return o;
}

// Queues the error in the inbox. The failing call itself returns kOk, and the client learns of the
// problem on its next callDispatch, where sendId names the call.
void World::lf_sendException(Connection& c, Exception e, std::uint32_t sendId, std::uint32_t index)
{
    RecvException rec;
    rec.exception = e;
    rec.sendId = sendId;
    rec.index = index;
    c.inbox.push_back(lf_message(rec, RecvId::Exception));
}

// Sends one message for each subscription with this name, so a client subscribed under two ids
// gets two. The name has to be in lower case, as stored by subscribeToSystemEvent. objectId
// matters only for the two object events and data only for the plain ones.
void World::lf_sendSystemEvent(const std::string& name, std::uint32_t data, std::uint32_t objectId)
{
    const bool addRemove = name == "objectadded" || name == "objectremoved";
    for (auto& [h, c] : connections_) {
        for (const auto& [id, subscribed] : c->systemEvents) {
            if (subscribed != name)
                continue;
            if (addRemove) {
                RecvEventObjectAddRemove rec;
                rec.event.eventId = id;
                rec.event.data = objectId;
                rec.objectType = ObjectType::Aircraft;
                c->inbox.push_back(lf_message(rec, RecvId::EventObjectAddRemove));
            } else if (name == "frame") {
                RecvEventFrame rec;
                rec.event.eventId = id;
                rec.frameRate = static_cast<float>(scenario_.frameRate);
                c->inbox.push_back(lf_message(rec, RecvId::EventFrame));
            } else {
                RecvEvent rec;
                rec.eventId = id;
                rec.data = data;
                c->inbox.push_back(lf_message(rec, RecvId::Event));
            }
        }
    }
}

// Sets the user's state by linear interpolation between the two path points around the present
// world time. Before the first point the user waits there, and after the last it stays there.
void World::lf_moveUser()
{
    if (!pathActive_)
        return;
    const auto& path = scenario_.user.path;
    const double t = static_cast<double>(frame_) / scenario_.frameRate;
    auto& u = objects_.at(scenario_.user.objectId)->s;
    const PathPoint* a = &path.front();
    const PathPoint* b = &path.front();
    // Needs the points in ascending time. With points at 0, 10 and 30 s and t = 15, a ends at 10
    // and b at 30, so f becomes 5 / 20 = 0.25. Past the last point a and b are the same and f
    // stays 0.
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i].t <= t)
            a = b = &path[i];
        if (path[i].t > t) {
            b = &path[i];
            break;
        }
    }
    double f = 0.0;
    if (b != a && b->t > a->t)
        f = std::clamp((t - a->t) / (b->t - a->t), 0.0, 1.0);
    if (t < path.front().t)
        b = a;
    u.lat = a->lat + (b->lat - a->lat) * f;
    u.lon = a->lon + (b->lon - a->lon) * f;
    u.altFt = a->altFt + (b->altFt - a->altFt) * f;
    // Turns the shorter way: from 350 to 10 degrees dh is -340, which becomes +20, so halfway the
    // heading is 0 and not 180.
    double dh = b->headingDeg - a->headingDeg;
    if (dh > 180.0)
        dh -= 360.0;
    if (dh < -180.0)
        dh += 360.0;
    // Adding 360 before fmod keeps a left turn through north positive: 10 - 20 + 360 gives 350.
    double h = std::fmod(a->headingDeg + dh * f + 360.0, 360.0);
    u.headingRad = h * kDeg2Rad;
    u.groundSpeedKt = a->groundSpeedKt + (b->groundSpeedKt - a->groundSpeedKt) * f;
    // Not interpolated: the state of the earlier point holds until the next one is reached.
    u.onGround = a->onGround;
}

void World::lf_frame()
{
    // Counted first, so that the path, the events and the answers of this frame all use the same
    // new time.
    ++frame_;
    // Must come before the requests are answered, or they would report the user's position of the
    // previous frame.
    lf_moveUser();
    lf_sendSystemEvent("frame", 0, 0);
    ++framesSent_;
    const auto second = static_cast<std::int64_t>(std::floor(static_cast<double>(frame_) / scenario_.frameRate));
    for (auto& [h, c] : connections_) {
        // Collects the requests that stay. Answering only queues messages and leaves c->requests
        // alone, so the loop can run over it and replace it afterwards.
        std::vector<Request> keep;
        for (auto& r : c->requests) {
            // Done after one frame, even if the object has gone and no answer was sent.
            if (r.byType || r.period == Period::Once) {
                lf_answer(*c, r, r.byType);
                continue;
            }
            // The two frame periods behave alike here. Period::Second is due when the whole second
            // has changed: at 30 frames a second, a request made after frame 40 is answered at
            // frame 41 and then at 60, 90 and so on.
            const bool due = r.period == Period::VisualFrame || r.period == Period::SimFrame ||
                             (r.period == Period::Second && second != r.lastSecond);
            if (due) {
                r.lastSecond = second;
                lf_answer(*c, r, false);
            }
            keep.push_back(r);
        }
        c->requests = std::move(keep);
    }
    // One set of rows for each world second, however many frames it has.
    if (tracing_ && second != lastTraceSecond_) {
        lastTraceSecond_ = second;
        lf_writeTrace();
    }
}

void World::lf_writeTrace()
{
    const double t = static_cast<double>(frame_) / scenario_.frameRate;
    // The wall clock beside world time: world time may fall behind it, and a comparison with the
    // traffic that was played needs the time at which the traffic was sent.
    const double wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Appends to memory only. The file is written later by lf_flushTrace, so the disk isn't
    // touched while mutex_ is held.
    auto row = [&](const ObjectState& o) {
        fmt::format_to(std::back_inserter(traceRows_), "{:.2f},{},{},{:.7f},{:.7f},{:.1f},{:.1f},{},{},{},{:.3f}\n", t, o.id,
                              lf_csvText(o.title), o.lat, o.lon, o.altFt, o.headingRad / kDeg2Rad,
                              o.onGround ? 1 : 0, lf_csvText(o.atcId), o.address, wall);
    };
    row(objects_.at(scenario_.user.objectId)->s);
    for (const auto& [id, o] : objects_)
        if (!o->s.isUser)
            row(o->s);
}

void World::lf_flushTrace()
{
    std::string rows;
    // The lock order is traceMutex_ first, then mutex_; taking them the other way round elsewhere
    // could deadlock. Holding traceMutex_ throughout also keeps batches from two threads in the
    // order they were taken.
    std::lock_guard traceLock(traceMutex_);
    {
        std::lock_guard lock(mutex_);
        if (traceRows_.empty())
            return;
        // Just the swap happens under mutex_, so clients and frames go on while the file is being
        // written.
        rows.swap(traceRows_);
    }
    trace_ << rows;
    trace_.flush();
    rows.clear();
    std::lock_guard lock(mutex_);
    // A frame may have added rows during the writing. Swapping then would move them into the local
    // string and lose them, so the buffer goes back only if nothing is pending.
    if (traceRows_.empty())
        traceRows_.swap(rows); // its buffer is used again
}

void World::lf_answer(Connection& c, const Request& r, bool byType)
{
    if (!byType) {
        const auto* o = lf_object(r.objectId);
        // No message and no exception is sent. A periodic request stays in the list and remains
        // silent.
        if (o == nullptr) // the object went away since the request
            return;
        lf_sendData(c, r, *o, RecvId::SimObjectData, 1, 1);
        return;
    }
    const auto& user = objects_.at(scenario_.user.objectId)->s;
    std::vector<const Object*> found;
    for (const auto& [id, o] : objects_) {
        // Every object in this world is an aircraft, so All and Aircraft both take everything, the
        // user's aircraft included. User takes that one alone, and any other type matches nothing.
        const bool typeFits = r.type == ObjectType::All || (r.type == ObjectType::Aircraft) ||
                              (r.type == ObjectType::User && o->s.isUser);
        if (!typeFits)
            continue;
        if (lf_distanceMetres(user.lat, user.lon, o->s.lat, o->s.lon) <= r.radiusMetres)
            found.push_back(o.get());
    }
    // The matches are collected first because each message has to state the total. Three matches
    // go out as entries 1, 2 and 3 of 3; with no match nothing is sent.
    const auto outOf = static_cast<std::uint32_t>(found.size());
    for (std::uint32_t i = 0; i < outOf; ++i)
        lf_sendData(c, r, *found[i], RecvId::SimObjectDataByType, i + 1, outOf);
}

// Builds the data block from the definition, field by field: the value in its base unit, divided
// by the field's factor, then stored in the requested type. The definition is read when the answer
// is made, so fields added after the request are included.
void World::lf_sendData(Connection& c, const Request& r, const Object& o, RecvId id, std::uint32_t entry,
                        std::uint32_t outOf)
{
    const auto it = c.definitions.find(r.defineId);
    if (it == c.definitions.end())
        return;
    const ObjectState& s = o.s;
    // The simulated clock: the scenario's start plus the elapsed world time, cut to whole seconds.
    const std::time_t utc = static_cast<std::time_t>(scenario_.startUtc) +
                            static_cast<std::time_t>(static_cast<double>(frame_) / scenario_.frameRate);
    std::tm tm{};
    gmtime_r(&utc, &tm);
    const double terrain = scenario_.terrainElevationFt;

    std::vector<std::byte> block;
    for (const Field& f : it->second) {
        std::string text;
        double v = 0.0;
        switch (f.var) {
        // The state keeps latitude and longitude in degrees while the base unit of an angle is
        // radians. A request in degrees divides the same factor out again.
        case Var::Lat: v = s.lat * kDeg2Rad; break;
        case Var::Lon: v = s.lon * kDeg2Rad; break;
        case Var::Pitch: v = s.pitchRad; break;
        case Var::Bank: v = s.bankRad; break;
        case Var::Heading: v = s.headingRad; break;
        case Var::Alt: v = s.altFt; break;
        // Limited to 0, so an altitude below the terrain doesn't give a negative height.
        case Var::AltAboveGround: v = std::max(0.0, s.altFt - terrain); break;
        case Var::GroundAltitude: v = terrain; break;
        case Var::GroundVelocity: v = s.groundSpeedKt; break;
        case Var::AirspeedTrue: v = s.airspeedKt; break;
        case Var::VerticalSpeed: v = s.verticalSpeedFps; break;
        case Var::SimOnGround: v = s.onGround ? 1.0 : 0.0; break;
        case Var::AtcId: text = s.atcId; break;
        case Var::AtcModel: text = s.atcModel; break;
        case Var::Title: text = s.title; break;
        case Var::ZuluTime: v = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec; break;
        // tm_yday counts from 0, so 1 January is reported as day 1.
        case Var::ZuluDayOfYear: v = tm.tm_yday + 1.0; break;
        case Var::ZuluYear: v = tm.tm_year + 1900.0; break;
        case Var::LightStates: v = static_cast<double>(s.lightStates); break;
        case Var::StaticCg: v = s.staticCgFt; break;
        case Var::StaticPitch: v = s.staticPitchRad; break;
        case Var::Spoilers: v = s.spoilersPct; break;
        case Var::Throttle1: v = s.throttlePct[0]; break;
        case Var::Throttle2: v = s.throttlePct[1]; break;
        }
        v /= f.factor;
        switch (f.type) {
        case DataType::Int32: {
            // Rounds to the nearest whole number, where a plain cast would cut 89.9999 degrees to
            // 89.
            const auto x = static_cast<std::int32_t>(std::llround(v));
            lf_put(block, &x, sizeof x);
            break;
        }
        case DataType::Int64: {
            const auto x = static_cast<std::int64_t>(std::llround(v));
            lf_put(block, &x, sizeof x);
            break;
        }
        case DataType::Float32: {
            const auto x = static_cast<float>(v);
            lf_put(block, &x, sizeof x);
            break;
        }
        case DataType::Float64:
            lf_put(block, &v, sizeof v);
            break;
        case DataType::StringV:
            // Takes just the text and its terminator, so fields after it have no fixed offset and
            // the reader must walk the block.
            lf_put(block, text.data(), text.size());
            block.push_back(std::byte{0});
            break;
        default: {
            std::vector<char> fixed(fixedSize(f.type), '\0');
            // Copies at most one byte less than the field, and the zero fill supplies the
            // terminator: a field of 8 bytes holds 7 characters.
            std::memcpy(fixed.data(), text.data(), std::min(text.size(), fixed.size() - 1));
            lf_put(block, fixed.data(), fixed.size());
            break;
        }
        }
    }
    RecvSimObjectData rec;
    rec.requestId = r.requestId;
    // The object's real id, even when the request named it by kUserObject.
    rec.objectId = s.id;
    rec.defineId = r.defineId;
    rec.entryNumber = entry;
    rec.outOf = outOf;
    rec.defineCount = 1;
    c.inbox.push_back(lf_message(rec, id, block));
}

// Every name in kClientEvents has a branch here. An event added to that list without one would be
// accepted and recorded but change nothing.
void World::lf_applyClientEvent(Object& o, const std::string& name, std::uint32_t data)
{
    auto& s = o.s;
    auto light = [&](std::int64_t bit) {
        if (data != 0)
            s.lightStates |= bit;
        else
            s.lightStates &= ~bit;
    };
    // The data value that stands for 100 percent: 4096 gives about 25. The throttle reads its data
    // as signed, so the 32-bit pattern of -4096 gives about -25, whereas the spoilers read it as
    // unsigned.
    constexpr double kFullScale = 16383.0;
    if (name == "NAV_LIGHTS_SET") light(kNavBit);
    else if (name == "BEACON_LIGHTS_SET") light(kBeaconBit);
    else if (name == "LANDING_LIGHTS_SET") light(kLandingBit);
    else if (name == "TAXI_LIGHTS_SET") light(kTaxiBit);
    else if (name == "STROBES_SET") light(kStrobeBit);
    else if (name == "LOGO_LIGHTS_SET") light(kLogoBit);
    else if (name == "CABIN_LIGHTS_SET") light(kCabinBit);
    else if (name == "ALL_LIGHTS_TOGGLE") s.lightStates ^= kAllLightBits;
    else if (name == "FREEZE_LATITUDE_LONGITUDE_SET") s.frozenLatLon = data != 0;
    else if (name == "FREEZE_ALTITUDE_SET") s.frozenAltitude = data != 0;
    else if (name == "FREEZE_ATTITUDE_SET") s.frozenAttitude = data != 0;
    else if (name == "FLAPS_SET") s.flaps = data;
    else if (name == "GEAR_SET") s.gear = data;
    else if (name == "SPOILERS_SET") s.spoilersPct = static_cast<double>(data) / kFullScale * 100.0;
    else if (name == "THROTTLE_SET")
        s.throttlePct[0] = s.throttlePct[1] = static_cast<double>(static_cast<std::int32_t>(data)) / kFullScale * 100.0;
    else if (name == "ENGINE_AUTO_START") s.enginesRunning = true;
    else if (name == "ENGINE_AUTO_SHUTDOWN") s.enginesRunning = false;
}

// ---------------------------------------------------------------------------------------------------
// The client API's calls

Result World::open(Handle* handle, std::string_view applicationName)
{
    CallLock lock(*this);
    *handle = 0;
    // A refused opening is not logged, because the log belongs to a connection and none exists
    // yet.
    if (quit_ || lf_refused(Call::Open))
        return kFail;
    auto c = std::make_unique<Connection>();
    c->handle = g_nextHandle.fetch_add(1);
    c->applicationName = std::string(applicationName);
    c->logCall(fmt::format("Open|{}", applicationName), nullptr, false);
    RecvOpen rec;
    const auto n = std::min(scenario_.simulatorName.size(), sizeof(rec.applicationName) - 1);
    std::memcpy(rec.applicationName, scenario_.simulatorName.data(), n);
    rec.appVersionMajor = scenario_.simulatorVersion[0];
    rec.appVersionMinor = scenario_.simulatorVersion[1];
    rec.appBuildMajor = scenario_.simulatorVersion[2];
    rec.appBuildMinor = scenario_.simulatorVersion[3];
    rec.apiVersionMajor = kApiVersion[0];
    rec.apiVersionMinor = kApiVersion[1];
    rec.apiBuildMajor = kApiVersion[2];
    rec.apiBuildMinor = kApiVersion[3];
    // Queued before the connection is visible to anyone else, so Open is the first message the
    // client receives.
    c->inbox.push_back(lf_message(rec, RecvId::Open));
    *handle = c->handle;
    // The map takes ownership and c is empty afterwards, which is why the handle is passed out
    // first.
    connections_[c->handle] = std::move(c);
    return kOk;
}

Result World::close(Handle handle)
{
    CallLock lock(*this);
    auto* c = lf_connection(handle);
    if (c == nullptr)
        return kFail;
    // close doesn't go through lf_beginCall, so it still works after quit and takes no packet id.
    if (lf_refused(Call::Close)) {
        c->logCall("Close", nullptr, true);
        return kFail;
    }
    // The inbox, definitions, requests and log go with the connection. objects_ is not touched, so
    // aircraft the client created stay in the world.
    connections_.erase(handle);
    return kOk;
}

Result World::callDispatch(Handle handle, DispatchProc proc, void* context)
{
    {
        // A client polls far more often than messages come: a poll that finds none costs the lock and
        // no allocation (an empty deque allocates).
        CallLock lock(*this);
        const auto* c = lf_connection(handle);
        if (c == nullptr || proc == nullptr)
            return kFail;
        if (c->inbox.empty())
            return kOk;
    }
    std::deque<Message> messages;
    {
        CallLock lock(*this);
        auto* c = lf_connection(handle);
        // Looked up again because the lock was released since the first check, and another thread
        // may have closed the connection.
        if (c == nullptr)
            return kFail;
        // Takes the whole queue. Messages that arrive while the handlers run go into the now empty
        // inbox and wait for the next callDispatch, so a handler whose calls cause new messages
        // can't keep this loop going for ever.
        messages.swap(c->inbox);
    }
    // The handlers call back into the world, so they run without the lock.
    while (!messages.empty()) {
        try {
            // The message belongs to the local queue, so it stays valid even if the handler closes
            // the connection. It is destroyed after the handler returns, so a handler must copy
            // what it wants to keep.
            proc(reinterpret_cast<const RecvHeader*>(messages.front().words.data()), messages.front().size, context);
        } catch (...) {
            // The message whose handler threw counts as delivered and is dropped; the rest return
            // to the front, ahead of newer ones. If B throws in A, B, C and D has arrived
            // meanwhile, the inbox becomes C, D.
            messages.pop_front();
            CallLock lock(*this);
            if (auto* c = lf_connection(handle))
                c->inbox.insert(c->inbox.begin(), messages.begin(), messages.end());
            throw;
        }
        messages.pop_front();
    }
    return kOk;
}

Result World::subscribeToSystemEvent(Handle handle, std::uint32_t eventId, std::string_view eventName)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::SubscribeToSystemEvent,
                           lf_callText("SubscribeToSystemEvent|{}|{}", eventId, eventName));
    if (c == nullptr)
        return kFail;
    const auto name = lf_lower(eventName);
    if (std::find(std::begin(kSystemEvents), std::end(kSystemEvents), name) == std::end(kSystemEvents)) {
        // The last argument is the position of the parameter at fault, counted from 1 after the
        // handle: eventName is the second.
        lf_sendException(*c, Exception::NameUnrecognized, c->packetId, 2);
        return kOk;
    }
    // Subscribing again with the same id replaces the earlier event; a different id adds a
    // subscription.
    c->systemEvents[eventId] = name;
    if (name == "sim") { // the subscriber learns the current state at once
        RecvEvent rec;
        rec.eventId = eventId;
        rec.data = flightRunning_ ? 1 : 0;
        c->inbox.push_back(lf_message(rec, RecvId::Event));
    }
    return kOk;
}

Result World::addToDataDefinition(Handle handle, std::uint32_t defineId, std::string_view datumName,
                                  std::string_view unitsName, DataType type)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::AddToDataDefinition,
                           lf_callText("AddToDataDefinition|{}|{}|{}|{}", defineId, datumName, unitsName,
                                       static_cast<std::uint32_t>(type)));
    if (c == nullptr)
        return kFail;
    const auto name = lf_upper(datumName);
    const VarInfo* info = nullptr;
    for (const auto& v : kVars)
        if (name == v.name)
            info = &v;
    if (info == nullptr) {
        lf_sendException(*c, Exception::NameUnrecognized, c->packetId, 2);
        return kOk;
    }
    const auto factor = lf_unitFactor(info->dim, unitsName);
    if (!factor) {
        lf_sendException(*c, Exception::NameUnrecognized, c->packetId, 3);
        return kOk;
    }
    const bool textVar = info->dim == Dim::Text;
    // A text variable needs a text type and a numeric variable a numeric one; there is no
    // conversion between them.
    if (type == DataType::Invalid || type > DataType::StringV || textVar != lf_isText(type)) {
        lf_sendException(*c, Exception::InvalidDataType, c->packetId, 4);
        return kOk;
    }
    // The definition comes into being with its first accepted field. Rejected fields leave it as
    // it was, so if all were rejected a later request reports the definition as unknown.
    c->definitions[defineId].push_back(Field{info->var, type, *factor});
    return kOk;
}

Result World::mapClientEventToSimEvent(Handle handle, std::uint32_t eventId, std::string_view eventName)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::MapClientEvent, lf_callText("MapClientEventToSimEvent|{}|{}", eventId, eventName));
    if (c == nullptr)
        return kFail;
    const auto name = lf_upper(eventName);
    if (std::find(std::begin(kClientEvents), std::end(kClientEvents), name) == std::end(kClientEvents)) {
        lf_sendException(*c, Exception::NameUnrecognized, c->packetId, 2);
        return kOk;
    }
    // Mapping the id again replaces the event. This has to come before the id can be put in a
    // group or transmitted.
    c->clientEvents[eventId] = name;
    return kOk;
}

Result World::addClientEventToNotificationGroup(Handle handle, std::uint32_t groupId, std::uint32_t eventId,
                                                bool maskable)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::AddToNotificationGroup,
                           lf_callText("AddClientEventToNotificationGroup|{}|{}|{}", groupId, eventId,
                                       maskable ? "maskable" : "unmaskable"));
    if (c == nullptr)
        return kFail;
    if (!c->clientEvents.contains(eventId)) {
        lf_sendException(*c, Exception::UnrecognizedId, c->packetId, 2);
        return kOk;
    }
    c->groups[groupId].push_back(eventId);
    return kOk;
}

Result World::setNotificationGroupPriority(Handle handle, std::uint32_t groupId, std::uint32_t priority)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::SetGroupPriority,
                           lf_callText("SetNotificationGroupPriority|{}|{}", groupId, priority));
    if (c == nullptr)
        return kFail;
    if (!c->groups.contains(groupId)) {
        lf_sendException(*c, Exception::UnrecognizedId, c->packetId, 1);
        return kOk;
    }
    c->groupPriorities[groupId] = priority;
    return kOk;
}

Result World::requestDataOnSimObject(Handle handle, std::uint32_t requestId, std::uint32_t defineId,
                                     std::uint32_t objectId, Period period)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::RequestData,
                           lf_callText("RequestDataOnSimObject|{}|{}|{}|{}", requestId, defineId, objectId,
                                       lf_periodName(period)));
    if (c == nullptr)
        return kFail;
    // A new request replaces the earlier one with the same id. This happens before the checks, so
    // the old request ends even if the new one is rejected; Period::Never uses just this to stop a
    // request. Requests by type are left alone.
    std::erase_if(c->requests, [&](const Request& r) { return !r.byType && r.requestId == requestId; });
    if (!c->definitions.contains(defineId)) {
        lf_sendException(*c, Exception::UnrecognizedId, c->packetId, 2);
        return kOk;
    }
    if (lf_object(objectId) == nullptr) {
        lf_sendException(*c, Exception::UnrecognizedId, c->packetId, 3);
        return kOk;
    }
    if (period == Period::Never)
        return kOk;
    Request r;
    r.requestId = requestId;
    r.defineId = defineId;
    r.objectId = objectId;
    r.period = period;
    // Nothing is answered here: the first data message comes with the next frame, also for
    // Period::Once.
    c->requests.push_back(r);
    return kOk;
}

Result World::requestDataOnSimObjectType(Handle handle, std::uint32_t requestId, std::uint32_t defineId,
                                         std::uint32_t radiusMetres, ObjectType type)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::RequestDataByType,
                           lf_callText("RequestDataOnSimObjectType|{}|{}|{}|{}", requestId, defineId, radiusMetres,
                                       static_cast<std::uint32_t>(type)));
    if (c == nullptr)
        return kFail;
    if (!c->definitions.contains(defineId)) {
        lf_sendException(*c, Exception::UnrecognizedId, c->packetId, 2);
        return kOk;
    }
    Request r;
    r.requestId = requestId;
    r.defineId = defineId;
    r.byType = true;
    r.radiusMetres = radiusMetres;
    r.type = type;
    // Not replaced by request id: two calls with the same id before the next frame both get their
    // full set of answers. The distance is measured from where the user is at that frame.
    c->requests.push_back(r);
    return kOk;
}

Result World::setDataOnSimObject(Handle handle, std::uint32_t defineId, std::uint32_t objectId,
                                 std::uint32_t unitSize, const void* data)
{
    CallLock lock(*this);
    const SetDataIds ids{defineId, objectId};
    auto* c = lf_beginCall(handle, Call::SetData, {}, &ids);
    if (c == nullptr)
        return kFail;
    const auto def = c->definitions.find(defineId);
    auto* o = lf_object(objectId);
    if (def == c->definitions.end() || o == nullptr) {
        // If both ids are unknown, the definition is the one reported.
        lf_sendException(*c, Exception::UnrecognizedId, c->packetId, def == c->definitions.end() ? 1 : 2);
        return kOk;
    }
    std::uint32_t total = 0;
    for (const auto& f : def->second)
        total += fixedSize(f.type); // StringV adds 0 and cannot be written
    // unitSize has to match the packed fields exactly: latitude, longitude and altitude as Float64
    // need 24 bytes. A single text field makes the whole definition unusable for writing, and
    // nothing is changed in that case.
    if (data == nullptr || unitSize != total ||
        std::any_of(def->second.begin(), def->second.end(), [](const Field& f) { return lf_isText(f.type); })) {
        lf_sendException(*c, Exception::InvalidDataSize, c->packetId, 5);
        return kOk;
    }
    const auto* bytes = static_cast<const std::byte*>(data);
    auto& s = o->s;
    for (const auto& f : def->second) {
        double v = 0.0;
        switch (f.type) {
        // Copied instead of read through a cast pointer, because packed fields needn't be aligned
        // for their type.
        case DataType::Int32: { std::int32_t x; std::memcpy(&x, bytes, 4); v = x; break; }
        case DataType::Int64: { std::int64_t x; std::memcpy(&x, bytes, 8); v = static_cast<double>(x); break; }
        case DataType::Float32: { float x; std::memcpy(&x, bytes, 4); v = x; break; }
        // Float64 is what remains here, since definitions with text fields were turned away above.
        default: std::memcpy(&v, bytes, 8); break;
        }
        // Advanced for read-only variables too, or the fields after them would be read from the
        // wrong place.
        bytes += fixedSize(f.type);
        v *= f.factor;
        switch (f.var) {
        case Var::Lat: s.lat = v / kDeg2Rad; break;
        case Var::Lon: s.lon = v / kDeg2Rad; break;
        case Var::Pitch: s.pitchRad = v; break;
        case Var::Bank: s.bankRad = v; break;
        case Var::Heading: s.headingRad = v; break;
        case Var::Alt: s.altFt = v; break;
        case Var::GroundVelocity: s.groundSpeedKt = v; break;
        case Var::AirspeedTrue: s.airspeedKt = v; break;
        case Var::VerticalSpeed: s.verticalSpeedFps = v; break;
        case Var::Spoilers: s.spoilersPct = v; break;
        case Var::Throttle1: s.throttlePct[0] = v; break;
        case Var::Throttle2: s.throttlePct[1] = v; break;
        default: break; // read-only variables keep their values
        }
    }
    // An AI aircraft counts as on the ground up to one foot above its resting height: with terrain
    // at 100 ft and a centre of gravity at 10 ft, up to 111 ft. The user's flag comes from the
    // scenario, the path or setUserOnGround and isn't derived here.
    if (!s.isUser)
        s.onGround = s.altFt - scenario_.terrainElevationFt <= s.staticCgFt + 1.0;
    // Counts each accepted write, whether or not the definition contains a position.
    ++s.positionSets;
    return kOk;
}

Result World::transmitClientEvent(Handle handle, std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data,
                                  std::uint32_t groupId)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::TransmitClientEvent,
                           lf_callText("TransmitClientEvent|{}|{}|{}|{}", objectId, eventId, data, groupId));
    if (c == nullptr)
        return kFail;
    const auto ev = c->clientEvents.find(eventId);
    auto* o = lf_object(objectId);
    if (ev == c->clientEvents.end() || o == nullptr) {
        lf_sendException(*c, Exception::UnrecognizedId, c->packetId, ev == c->clientEvents.end() ? 2 : 1);
        return kOk;
    }
    // Drops the oldest event at the limit, so recordedEvents returns the most recent ones.
    if (recorded_.size() == kRecordedEventEntries)
        recorded_.pop_front();
    recorded_.push_back(RecordedEvent{static_cast<double>(frame_) / scenario_.frameRate, o->s.id, ev->second, data});
    lf_applyClientEvent(*o, ev->second, data);
    return kOk;
}

Result World::aiCreateNonAtcAircraft(Handle handle, std::string_view title, std::string_view tailNumber,
                                     const InitPosition& position, std::uint32_t requestId)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::AiCreate,
                           lf_callText("AICreateNonATCAircraft|{}|{}|{}", title, tailNumber, requestId));
    if (c == nullptr)
        return kFail;
    if (!liveryTitles_.contains(lf_upper(title))) {
        lf_sendException(*c, Exception::CreateObjectFailed, c->packetId, 1);
        return kOk;
    }
    if (objects_.size() > kMaxAiObjects) {
        lf_sendException(*c, Exception::TooManyObjects, c->packetId, 0);
        return kOk;
    }
    auto o = std::make_unique<Object>();
    o->owner = handle;
    ObjectState& s = o->s;
    // Ids count upwards and are not handed out again after a removal, so a late call for a removed
    // aircraft can't hit a new one.
    s.id = nextAiId_++;
    s.title = std::string(title);
    s.atcId = std::string(tailNumber.substr(0, 31));
    s.lat = position.latitude;
    s.lon = position.longitude;
    s.pitchRad = position.pitch * kDeg2Rad;
    s.bankRad = position.bank * kDeg2Rad;
    s.headingRad = position.heading * kDeg2Rad;
    s.airspeedKt = position.airspeed;
    s.staticCgFt = scenario_.aiStaticCgFt;
    s.staticPitchRad = scenario_.aiStaticPitchDeg * kDeg2Rad;
    s.onGround = position.onGround != 0;
    // On the ground the given altitude is ignored and the aircraft is set on its wheels: terrain
    // at 100 ft and a centre of gravity at 10 ft give 110 ft.
    s.altFt = s.onGround ? scenario_.terrainElevationFt + s.staticCgFt : position.altitude;
    const auto id = s.id;
    lf_indexObject(id, o.get());
    objects_[id] = std::move(o);
    // The assigned id goes to the creator; everyone subscribed hears of the new object.
    RecvSimObjectData assigned;
    assigned.requestId = requestId;
    assigned.objectId = id;
    // Queued before the event below, so a creator that is also subscribed learns the id it was
    // given before it hears of the new object.
    c->inbox.push_back(lf_message(assigned, RecvId::AssignedObjectId));
    lf_sendSystemEvent("objectadded", 0, id);
    return kOk;
}

Result World::aiReleaseControl(Handle handle, std::uint32_t objectId, std::uint32_t requestId)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::AiReleaseControl, lf_callText("AIReleaseControl|{}|{}", objectId, requestId));
    if (c == nullptr)
        return kFail;
    auto* o = lf_aiObject(*c, objectId);
    if (o == nullptr)
        return kOk;
    // Only counted; the aircraft still accepts positions and events afterwards.
    ++o->s.controlReleases;
    return kOk;
}

Result World::aiRemoveObject(Handle handle, std::uint32_t objectId, std::uint32_t requestId)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::AiRemove, lf_callText("AIRemoveObject|{}|{}", objectId, requestId));
    if (c == nullptr)
        return kFail;
    auto* o = lf_aiObject(*c, objectId);
    if (o == nullptr)
        return kOk;
    // Taken out of the index before the object is destroyed, so the index holds no pointer to
    // freed memory.
    lf_indexObject(objectId, nullptr);
    objects_.erase(objectId);
    lf_sendSystemEvent("objectremoved", 0, objectId);
    return kOk;
}

Result World::aiSetAircraftFlightPlan(Handle handle, std::uint32_t objectId, std::string_view path,
                                      std::uint32_t requestId)
{
    CallLock lock(*this);
    auto* c = lf_beginCall(handle, Call::AiSetFlightPlan,
                           lf_callText("AISetAircraftFlightPlan|{}|{}|{}", objectId, path, requestId));
    if (c == nullptr)
        return kFail;
    auto* o = lf_object(objectId);
    // Doesn't use lf_aiObject: here the alias kUserObject resolves to the user's aircraft and is
    // reported as an invalid operation, not as an unknown id.
    if (o == nullptr || o->s.isUser) {
        lf_sendException(*c, o == nullptr ? Exception::UnrecognizedId : Exception::OperationInvalidForObjectType,
                         c->packetId, 1);
        return kOk;
    }
    std::filesystem::path file{std::string(path)};
    // Appends instead of replacing the extension, so a name with a dot in it stays whole:
    // "route.v2" becomes "route.v2.pln".
    if (file.extension() != ".pln")
        file += ".pln";
    std::error_code ec;
    // The error_code form returns false for a missing or unreadable path instead of throwing out
    // of the client's call.
    if (!std::filesystem::is_regular_file(file, ec)) {
        lf_sendException(*c, Exception::LoadFlightPlanFailed, c->packetId, 2);
        return kOk;
    }
    // Keeps the path, with the extension added if needed; the content of the plan isn't read.
    o->s.flightPlan = file.string();
    return kOk;
}

Result World::getLastSentPacketId(Handle handle, std::uint32_t* packetId)
{
    CallLock lock(*this);
    auto* c = lf_connection(handle);
    // Bypasses lf_beginCall on purpose of the id: a packet of its own would change the number the
    // client is asking for. On failure *packetId is left as it was.
    if (c == nullptr || quit_ || lf_refused(Call::GetLastSentPacketId))
        return kFail;
    *packetId = c->packetId;
    return kOk;
}

Result World::noteObjectAddress(Handle handle, std::uint32_t objectId, std::uint32_t address)
{
    // Not a simulator call: no packet, no call log entry, nothing a test of the calls would see.
    CallLock lock(*this);
    if (lf_connection(handle) == nullptr || quit_)
        return kFail;
    // An unknown object and the user's aircraft are passed over silently, and the call still
    // returns kOk. The address appears in the trace.
    if (auto* o = lf_object(objectId); o != nullptr && !o->s.isUser)
        o->s.address = address;
    return kOk;
}

} // namespace qrv::sim
