// The running program under synthetic traffic, measured as it runs: the real run thread (connect, the
// 10 ms main loop with its one-second schedule, closing down) against the stand-in simulator in real
// time with its trace, the simulator client thread, the traffic and weather readers and the TCP link,
// fed by tools/rtfeed over loopback with N aircraft around Zurich, each reporting every P seconds. The
// livery matching and the stands are the test fakes (every aircraft gets "Airbus A320 Swiss", no
// stands); everything else is the program's own.
//
//   bench_running_program [--aircraft N] [--period S] [--measure-seconds M] [--ramp-seconds R]
//
// It waits until MAX_LIVE_SEL (500) aircraft are active (or R seconds), then measures for M seconds:
// every tick's cost as the main loop runs it, the process's CPU time (also per thread: the run thread,
// the simulator client, the readers, the stand-in's frame thread, the rest) and memory, and what
// happened to the aircraft and the reports.
//   The floor: on every other tick, before the tick runs (untimed), the same pass over memory that a
// tick cannot avoid is timed after the same sleep: every live record's tick lines (all asked for at
// once, then read) and one position record written per aircraft into the tick's own position buffer.
// tick_over_floor is the median tick over the median floor, so that the machine's memory speed at the
// moment cancels out.
//   Waiting: for every tick, the time the run thread was off the processor for a reason of its own
// (a lock, a disk) rather than for another thread's turn: its wall time less its CPU time
// (CLOCK_THREAD_CPUTIME_ID) less its run-queue delay (/proc/thread-self/schedstat), counted when it
// blocked (a voluntary context switch); queued_*: the run-queue delay itself, the time the tick was
// ready but other threads of the machine had the processors. A tick over 5 ms has the program's threads' system calls and
// kernel wait points written to the standard error while it lasts, to show what it waited for.
//   cpu_standin_pct: the part of cpu_program_pct spent inside the stand-in simulator's calls (its
// lock held), work a real simulator does in its own process; cpu_standin_frame_pct its frame thread.
// cpu_run_pct leaves out this benchmark's own work on the run thread (the floor passes and the
// readings of every tick's times), shown as cpu_bench_in_run_pct. heap_start_mb and heap_mb: the
// allocator's bytes in use at the window's start and end, beside the RSS and its anonymous part
// (rss_anon_*: the RSS also holds file pages of the program, which the system may take back and
// bring in again at any time). cpu_bare_poll_pct: a thread of this benchmark that does nothing but the
// client thread's 1 ms sleep, beside it in the window: the machine's own cost of that poll (left out of
// cpu_pct and cpu_other_pct). The aircraft fly one circle of 15 nm around the user, so none is nearer
// than another and the live limit alone decides which are created. The last line is
//   RESULT key=value ...
// for bench_main_road_report. The traffic, weather and link ports are free ones picked at the start, so
// that the benchmark runs beside ./run or another copy of itself; MARELBY_BENCH_TRAFFIC_PORT,
// MARELBY_BENCH_WEATHER_PORT and MARELBY_BENCH_TCP_PORT give them instead.
#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "app/closing_down.h"
#include "app/connect.h"
#include "app/main_loop.h"
#include "app/run_services.h"
#include "app/start_up.h"
#include "dbase/dbase.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "foundation/rt_state.h"
#include "foundation/stop.h"
#include "marelby_config.h"
#include "platform/sim/stand_in.h"
#include "support/fakes/neighbours.h"
#include "traffic/engine/flight_plan.h"
#include "traffic/engine/live_tables.h"
#include "traffic/engine/traffic_queue.h"
#include "traffic/realtraffic/traffic_reader.h"
#include "traffic/realtraffic/udp_reader.h"
#include "traffic/simconnect/sim_client.h"
#include "traffic/simconnect/user_aircraft.h"
#include "traffic/engine/sim_events.h"

extern char** environ;

namespace {

using namespace qrv;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kUserLat = 47.45036; // data/scenarios/lszh_parked.json
constexpr double kUserLon = 8.56188;
constexpr double kCircleNm = 15.0;
constexpr double kSpeedKt = 110.0; // below 120 kt every report is taken (no "too little movement")
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kTitle = "Airbus A320 Swiss";

struct Options {
    int aircraft = 500;
    double periodS = 5.0;
    double measureS = 60.0;
    double rampS = 420.0;
};

// Counted on the run thread, which alone may read its table.
std::atomic<int> g_active{0};
std::atomic<int> g_buffered{0};
std::atomic<int> g_withObject{0};

// Every tick's cost while the window is open; read only after the run thread has ended.
std::atomic<bool> g_recording{false};
std::vector<float> g_tickUs;
std::vector<float> g_floorUs;
std::vector<float> g_waitUs;    // every tick's waiting (0 when it did not block)
std::vector<float> g_anyTickUs; // every tick's cost, the ones after a floor pass too
std::vector<float> g_queuedUs;  // every tick's time waiting for a processor (other threads' turn)
std::atomic<std::int64_t> g_tickStartNs{0}; // the running tick's start (steady clock), 0 between ticks
std::atomic<pid_t> g_runTid{0};
// The run thread's CPU time spent in this benchmark's own work around the ticks (the floor passes, the
// readings of its times) while the window is open: not the program's, taken out of cpu_run_pct.
std::atomic<std::int64_t> g_benchRunNs{0};

// One traffic datagram line (29 fields, the data time in field 14) for aircraft i at time t: all on a
// circle around the user, at 5000 to 20000 ft, flying it anticlockwise.
std::string lf_line(int i, int n, double t)
{
    const double nmPerDegLat = 60.0;
    const double nmPerDegLon = 60.0 * std::cos(kUserLat * kPi / 180.0);
    const double angle = 2.0 * kPi * i / n + kSpeedKt / 3600.0 * t / kCircleNm;
    const double lat = kUserLat + kCircleNm * std::sin(angle) / nmPerDegLat;
    const double lon = kUserLon + kCircleNm * std::cos(angle) / nmPerDegLon;
    double track = std::fmod(90.0 - (angle * 180.0 / kPi + 90.0), 360.0); // the tangent, anticlockwise
    if (track < 0.0) track += 360.0;
    const int alt = 5000 + 100 * (i % 151);
    return fmt::format("RTTFC,{},{:.6f},{:.6f},{},0,0,{:.1f},{:.0f},SWR{},A320,,ZRH,LHR,{:.2f},0,0,adsb,0,0,"
                       "{:.0f},0,0,0,0,-1,0,0,",
                       4000000 + i, lat, lon, alt, track, kSpeedKt, 1000 + i, 1700000000.0 + t, kSpeedKt);
}

void lf_writeTraffic(const fs::path& file, const Options& o, double seconds)
{
    std::ofstream out(file, std::ios::binary);
    const double step = o.periodS / o.aircraft;
    for (double t = 0.0; t < seconds; t += o.periodS)
        for (int i = 0; i < o.aircraft; ++i) out << lf_line(i, o.aircraft, t + i * step) << '\n';
}

// A port the system has free now (the kernel's choice for port 0), or the one the environment gives.
std::uint16_t lf_port(const char* variable, int type)
{
    if (const char* given = std::getenv(variable)) return static_cast<std::uint16_t>(std::atoi(given));
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

struct Ports {
    std::uint16_t traffic = 0;
    std::uint16_t weather = 0;
    std::uint16_t tcp = 0;
};

// Threads are told apart by name in the CPU figures: the run thread (the tick and the one-second
// schedule), the simulator client thread (its frames, with the stand-in simulator's handling of the
// calls, which a real simulator does in its own process), the readers, and the rest (the stand-in's
// frame clock and trace, this benchmark's main thread).
constexpr const char* kRunThreadName = "mrl-run";
constexpr const char* kClientThreadName = "mrl-client";
constexpr const char* kReaderThreadName = "mrl-reader";
constexpr const char* kFrameThreadName = sim::World::kFrameThreadName;
// This benchmark's bare poll: what the 1 ms poll costs on this machine by itself.
constexpr const char* kBarePollThreadName = "bench-poll";

// CPU seconds per thread name, over the threads alive now.
std::map<std::string, double> lf_threadCpu()
{
    std::map<std::string, double> cpu;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return cpu;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name = stat.substr(open + 1, close - open - 1);
        if (name != kRunThreadName && name != kClientThreadName && name != kReaderThreadName &&
            name != kFrameThreadName && name != kBarePollThreadName)
            name = "other";
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double ticks = 0.0;
        for (int i = 0; i <= 12 && fields >> field; ++i)
            if (i == 11 || i == 12) ticks += std::atof(field.c_str()); // utime, stime
        cpu[name] += ticks / tick;
    }
    ::closedir(dir);
    return cpu;
}

// The id of the first thread of that name (for perf record -t), 0 when there is none.
int lf_tidOf(const char* name)
{
    int tid = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        std::getline(in, comm);
        if (comm == name) {
            tid = std::atoi(e->d_name);
            break;
        }
    }
    ::closedir(dir);
    return tid;
}

// The readers on the benchmark's ports, counted like the program's own so that closing down waits.
std::atomic<int> g_benchReaders{0};

template <typename Body>
void lf_startBenchReader(Body body)
{
    ++g_benchReaders;
    std::thread([body] {
        pthread_setname_np(pthread_self(), kReaderThreadName);
        body();
        --g_benchReaders;
    }).detach();
}

void lf_wirePorts(const Ports& ports)
{
    RunServices& sv = gf_runServices();
    PORT_NUMBER.setValue(std::to_string(ports.tcp));
    sv.startQnhReader = [port = ports.weather] { lf_startBenchReader([port] { lf_qnhReaderThread(port); }); };
    sv.startTrafficReader = [port = ports.traffic](bool rtOnThisPc) {
        lf_startBenchReader([port, rtOnThisPc] { lf_trafficReaderThread(port, rtOnThisPc); });
    };
    const auto ended = sv.readersEnded;
    sv.readersEnded = [ended] { return ended() && g_benchReaders.load() == 0; };
}

pid_t lf_spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

long lf_statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

double lf_cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double lf_percentile(std::vector<float> v, double q)
{
    if (v.empty()) return 0.0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

std::int64_t lf_steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The calling thread's CPU time and run-queue delay (ns), and its voluntary context switches.
struct ThreadTimes {
    std::int64_t cpuNs = 0;
    std::int64_t queuedNs = 0;
    long blocks = 0;
};

std::int64_t lf_threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Before a tick the CPU time is read last and after it first, so that the reading itself stays out of
// the tick's CPU time (it is the benchmark's, see g_benchRunNs).
ThreadTimes lf_threadTimes(int schedstatFd, bool beforeTick)
{
    ThreadTimes t;
    if (!beforeTick) t.cpuNs = lf_threadCpuNs();
    char text[128];
    const ssize_t n = schedstatFd >= 0 ? ::pread(schedstatFd, text, sizeof text - 1, 0) : -1;
    if (n > 0) {
        text[n] = '\0';
        char* end = nullptr;
        std::strtoll(text, &end, 10); // time on a processor: CLOCK_THREAD_CPUTIME_ID is exact
        t.queuedNs = std::strtoll(end, nullptr, 10);
    }
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    t.blocks = u.ru_nvcsw;
    if (beforeTick) t.cpuNs = lf_threadCpuNs();
    return t;
}

// The memory a tick cannot avoid: every record's tick lines, all asked for at once and then read (the
// fastest pass memory allows), and one position record per aircraft written into the buffer the tick
// writes them to (the run thread's producer, empty between ticks; the client thread read it in an
// earlier frame, so its lines come back from that thread's processor as they do for the tick). The
// buffer is left empty again.
double lf_floorPass()
{
    std::vector<PosUpdate>& positions = *g_posUpdateBuffers.producer;
    const auto t0 = Clock::now();
    for (const LiveAc& ac : g_liveTable) prefetchTickFields(ac);
    std::uint64_t sum = 0;
    for (const LiveAc& ac : g_liveTable) {
        const auto* first = reinterpret_cast<const std::uint64_t*>(&ac.oid);
        for (std::size_t line = 0; line < kTickLines; ++line) sum += first[8 * line];
        positions.push_back(PosUpdate{{ac.lat, ac.lon, ac.pitch, ac.bank, ac.heading, ac.alt, ac.vsOut, ac.tasOut},
                                      static_cast<std::uint32_t>(sum)});
    }
    asm volatile("" : : "r"(positions.data()), "r"(sum) : "memory");
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    positions.clear();
    return us;
}

// The program's lock a thread waits for, from its futex system call ("202 0xADDRESS ...").
std::string lf_futexName(const std::string& call)
{
    if (call.rfind("202 ", 0) != 0) return {};
    const auto address = static_cast<std::uintptr_t>(std::strtoull(call.c_str() + 4, nullptr, 16));
    const std::pair<const std::mutex*, const char*> locks[] = {
        {&g_simConnectMutex, "g_simConnectMutex"}, {&g_trafficMutex, "g_trafficMutex"},
        {&g_simEventMutex, "g_simEventMutex"},     {&g_logMutex, "g_logMutex"},
        {&g_userAcDataMutex, "g_userAcDataMutex"}, {&g_userHalfSpanMutex, "g_userHalfSpanMutex"}};
    for (const auto& [lock, name] : locks)
        if (reinterpret_cast<std::uintptr_t>(lock) == address) return std::string(" (") + name + ")";
    return " (another lock)";
}

// One thread's counters from /proc: its state letter, user and system CPU (clock ticks), time on a
// processor and time ready but waiting for one (ns, schedstat), and its page faults.
struct TaskSample {
    char state = '?';
    long utime = 0;
    long stime = 0;
    long minflt = 0;
    long majflt = 0;
    std::int64_t cpuNs = 0;
    std::int64_t queuedNs = 0;
    int processor = -1; // the one it ran on last
};

// Every processor's steal time (clock ticks): time the machine under this virtual one gave its
// processor to someone else, while a thread on it counts as running.
std::vector<long> lf_stealTicks()
{
    std::vector<long> steal;
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        std::istringstream fields(line);
        std::string name;
        long v[8] = {};
        fields >> name;
        for (long& x : v) fields >> x; // user nice system idle iowait irq softirq steal
        steal.push_back(v[7]);
    }
    return steal;
}

TaskSample lf_taskSample(const std::string& task)
{
    TaskSample t;
    std::ifstream in(task + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size()) {
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        // From the state on: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
        for (int i = 0; i <= 36 && fields >> f; ++i) {
            if (i == 0) t.state = f[0];
            else if (i == 36) t.processor = std::atoi(f.c_str());
            else if (i == 7) t.minflt = std::atol(f.c_str());
            else if (i == 9) t.majflt = std::atol(f.c_str());
            else if (i == 11) t.utime = std::atol(f.c_str());
            else if (i == 12) t.stime = std::atol(f.c_str());
        }
    }
    std::ifstream sched(task + "/schedstat");
    sched >> t.cpuNs >> t.queuedNs;
    return t;
}

// What the program's threads are doing now, one line each: name, system call (number and arguments,
// or "running": on a processor or ready for one), kernel wait point, state, and since the sample
// before in the same long tick: time on a processor, time ready but kept off one, user and system
// clock ticks and page faults (a working thread's time grows on, a preempted one's waiting does).
std::string lf_threadStates(std::map<std::string, TaskSample>& before, std::vector<long>& stealBefore)
{
    std::string out;
    const std::vector<long> steal = lf_stealTicks();
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return out;
    auto read = [](const std::string& file) {
        std::ifstream in(file);
        std::string text;
        std::getline(in, text);
        return text;
    };
    std::map<std::string, TaskSample> now;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        const std::string name = read(task + "/comm");
        if (name.rfind("mrl-", 0) != 0) continue;
        const std::string call = read(task + "/syscall");
        const TaskSample t = lf_taskSample(task);
        std::string since;
        if (const auto b = before.find(e->d_name); b != before.end()) {
            const auto p = static_cast<std::size_t>(t.processor);
            const long stolen = t.processor >= 0 && p < steal.size() && p < stealBefore.size()
                                    ? steal[p] - stealBefore[p] : -1;
            since = fmt::format(" | since: cpu {:.1f} ms, queued {:.1f} ms, utime {} stime {}, faults {}/{}, "
                                "processor {} stolen {} ticks",
                                (t.cpuNs - b->second.cpuNs) / 1e6, (t.queuedNs - b->second.queuedNs) / 1e6,
                                t.utime - b->second.utime, t.stime - b->second.stime, t.minflt - b->second.minflt,
                                t.majflt - b->second.majflt, t.processor, stolen);
        }
        now[e->d_name] = t;
        out += fmt::format("  {:<14} {} syscall {} wchan {}{}{}\n", name, t.state, call, read(task + "/wchan"),
                           lf_futexName(call), since);
    }
    ::closedir(dir);
    before = std::move(now);
    stealBefore = steal;
    return out;
}

// Watches the run thread's ticks: one that lasts over 5 ms has the threads' states taken (once per
// tick, again after every further 20 ms) and kept for the report, with the start of the tick on the
// steady clock (CLOCK_MONOTONIC, as perf record -k CLOCK_MONOTONIC stamps its samples).
std::mutex g_longTickMutex;
std::vector<std::string> g_longTickStates;

void lf_watchTicks(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), "bench-watch");
    std::int64_t sampledTick = 0;
    std::int64_t nextSampleNs = 0;
    std::map<std::string, TaskSample> before;
    std::vector<long> stealBefore;
    while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::int64_t start = g_tickStartNs.load(std::memory_order_relaxed);
        if (start == 0) continue;
        const std::int64_t now = lf_steadyNs();
        if (now - start < 5000000) continue;
        if (start != sampledTick) {
            sampledTick = start;
            nextSampleNs = 0;
            before.clear();
            stealBefore.clear();
        }
        if (now < nextSampleNs) continue;
        nextSampleNs = now + 20000000;
        std::string states = lf_threadStates(before, stealBefore);
        std::lock_guard lock(g_longTickMutex);
        if (g_longTickStates.size() < 400)
            g_longTickStates.push_back(
                fmt::format("tick {:.1f} ms in (started at {:.6f} s):\n{}", (now - start) / 1e6, start / 1e9, states));
    }
}

// The simulator client thread's 1 ms poll with nothing to do: the same sleep (a deadline 1 ms on,
// slept until it has passed), no dispatch. Its CPU share (cpu_bare_poll_pct, not in cpu_other_pct) is
// the machine's cost of waking up a thousand times a second, beside the client thread's.
void lf_barePoll(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), kBarePollThreadName);
    while (!stop.stop_requested()) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(1);
        while (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
    }
}

int lf_run(const Options& o)
{
    const fs::path dir = fs::temp_directory_path() / fmt::format("marelby-running-{}", ::getpid());
    fs::create_directories(dir / "docs");
    fs::create_directories(dir / "config");
    fs::current_path(dir);
    fs::copy_file(fs::path(MARELBY_SOURCE_DIR) / "data" / "scenarios" / "lszh_parked.json", "scenario.json");
    const double feedSeconds = o.rampS + o.measureS + 60.0;
    lf_writeTraffic("traffic.txt", o, feedSeconds);

    gf_setDataFolder(dir / "config");
    gf_openLog();
    gf_readParameters();
    // The traffic lies all around Zurich up to 40 nm from the user, who stands on the ground: the automatic
    // range would take 10 nm there.
    AUTO_RANGE.value = false;
    lf_createFolders();
    gf_createFlightPlanFolder();
    dbaseAircrafts = {"A320"};
    dbaseLarge = {"A320"};
    dbaseWingspans = {{"A320", 0.0097}};
    g_rtOnThisPc = true;

    Ports ports;
    ports.traffic = lf_port("MARELBY_BENCH_TRAFFIC_PORT", SOCK_DGRAM);
    ports.weather = lf_port("MARELBY_BENCH_WEATHER_PORT", SOCK_DGRAM);
    ports.tcp = lf_port("MARELBY_BENCH_TCP_PORT", SOCK_STREAM);
    if (ports.traffic == 0 || ports.weather == 0 || ports.tcp == 0 || ports.traffic == ports.weather) {
        std::fprintf(stderr, "no free ports (traffic %u, weather %u, link %u)\n", ports.traffic, ports.weather,
                     ports.tcp);
        return 1;
    }
    std::printf("ports: traffic %u, weather %u, link %u\n", ports.traffic, ports.weather, ports.tcp);

    auto world = sim::gf_startStandIn("scenario.json", "trace.csv");
    gf_wireRunServices();
    lf_wirePorts(ports);
    fake::installNeighbourFakes();
    fake::answers.anyTypeTitle = kTitle;
    RunServices& sv = gf_runServices();
    sv.refreshCounters = [] {
        int active = 0, buffered = 0, withObject = 0;
        for (const LiveAc& ac : g_liveTable) {
            active += ac.simState == SimState::active;
            buffered += ac.simState == SimState::buffer;
            withObject += ac.oid != 0;
        }
        g_active = active;
        g_buffered = buffered;
        g_withObject = withObject;
    };
    const auto ticksInWindow = static_cast<std::size_t>(o.measureS * 100.0 * 1.2) + 1000;
    g_tickUs.reserve(ticksInWindow);
    g_floorUs.reserve(ticksInWindow);
    g_waitUs.reserve(ticksInWindow);
    g_anyTickUs.reserve(ticksInWindow);
    g_queuedUs.reserve(ticksInWindow);
    // Their pages are touched now, so that the RSS of the window does not grow by the records of
    // its own ticks (a few MB over 30 minutes).
    for (std::vector<float>* v : {&g_tickUs, &g_floorUs, &g_waitUs, &g_anyTickUs, &g_queuedUs}) {
        v->resize(v->capacity());
        v->clear();
    }
    const auto tick = sv.handleAddingStack;
    sv.handleAddingStack = [tick] {
        static const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        static std::uint64_t count = 0;
        const bool recording = g_recording.load(std::memory_order_relaxed);
        const std::int64_t benchStartNs = recording ? lf_threadCpuNs() : 0;
        const bool floorTick = (++count & 1) == 0;
        if (recording && floorTick && g_floorUs.size() < g_floorUs.capacity())
            g_floorUs.push_back(static_cast<float>(lf_floorPass()));
        const ThreadTimes before = lf_threadTimes(schedstat, true);
        const auto t0 = Clock::now();
        g_tickStartNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count(),
                            std::memory_order_relaxed);
        tick();
        const auto t1 = Clock::now();
        g_tickStartNs.store(0, std::memory_order_relaxed);
        const ThreadTimes after = lf_threadTimes(schedstat, false);
        if (!recording) return;
        const double wallUs = std::chrono::duration<double, std::micro>(t1 - t0).count();
        if (!floorTick && g_tickUs.size() < g_tickUs.capacity()) g_tickUs.push_back(static_cast<float>(wallUs));
        double waitUs = 0.0;
        if (after.blocks != before.blocks)
            waitUs = std::max(0.0, wallUs - (after.cpuNs - before.cpuNs) / 1e3 - (after.queuedNs - before.queuedNs) / 1e3);
        if (g_waitUs.size() < g_waitUs.capacity()) g_waitUs.push_back(static_cast<float>(waitUs));
        if (g_queuedUs.size() < g_queuedUs.capacity())
            g_queuedUs.push_back(static_cast<float>((after.queuedNs - before.queuedNs) / 1e3));
        if (g_anyTickUs.size() < g_anyTickUs.capacity()) g_anyTickUs.push_back(static_cast<float>(wallUs));
        g_benchRunNs.fetch_add(lf_threadCpuNs() - benchStartNs - (after.cpuNs - before.cpuNs),
                               std::memory_order_relaxed);
    };

    const pid_t feed = lf_spawn({std::string(MARELBY_BINARY_DIR) + "/rtfeed", "--traffic", "traffic.txt", "--log",
                                 "rtfeed.log", "--duration", fmt::format("{:.0f}", feedSeconds), "--traffic-port",
                                 std::to_string(ports.traffic), "--weather-port", std::to_string(ports.weather),
                                 "--tcp-port", std::to_string(ports.tcp)});
    if (feed < 0) {
        std::fprintf(stderr, "cannot start %s/rtfeed\n", MARELBY_BINARY_DIR);
        return 1;
    }
    std::atomic<bool> runEnded{false};
    std::jthread watch(lf_watchTicks);
    std::thread run([&runEnded] {
        pthread_setname_np(pthread_self(), kRunThreadName);
        g_runTid = static_cast<pid_t>(::syscall(SYS_gettid));
        try {
            if (lf_connect()) lf_mainLoop();
            lf_closingDown();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the run ended: %s\n", e.what());
        }
        runEnded = true;
    });
    // A run that ends by itself (a port in use, a failed reader) has nothing to measure.
    auto failed = [&] {
        if (!runEnded.load() && !gf_stopping()) return false;
        std::fprintf(stderr, "the run ended before the measurement, see %s/Log.txt\n", dir.c_str());
        gf_requestUserClose();
        run.join();
        gf_joinSimClient();
        world->stopRealTime();
        ::kill(feed, SIGTERM);
        int status = 0;
        ::waitpid(feed, &status, 0);
        return true;
    };

    const int limit = MAX_LIVE_SEL.value.load();
    const int wanted = std::min(limit, o.aircraft);
    const auto start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while (g_active.load() < wanted && seconds() < o.rampS) {
        if (failed()) return 1;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (static_cast<int>(seconds()) % 30 == 0)
            std::printf("%4.0f s: %d active, %d buffered, %llu reports dropped\n", seconds(), g_active.load(),
                        g_buffered.load(), static_cast<unsigned long long>(g_trafficDrops.total()));
        std::fflush(stdout);
    }
    const double rampSeconds = seconds();
    const int activeAtStart = g_active.load();
    const std::uint64_t createdAtStart = g_liveObjectsCreated.load();
    const std::uint64_t dropsAtStart = g_trafficDrops.total();
    const std::uint32_t datagramsAtStart = g_trafficReader.datagramCount.load();
    if (g_simClientThread.joinable()) pthread_setname_np(g_simClientThread.native_handle(), kClientThreadName);
    std::jthread barePoll(lf_barePoll);
    const std::map<std::string, double> threads0 = lf_threadCpu();
    const double cpu0 = lf_cpuSeconds();
    const double standIn0 = world->callWorkSeconds();
    const std::int64_t benchRun0 = g_benchRunNs.load();
    const long rss0Kb = lf_statusKb("VmRSS:");
    const long anon0Kb = lf_statusKb("RssAnon:");
    const double heap0Mb = static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
    std::printf("window: threads run %d, client %d\n", static_cast<int>(g_runTid.load()),
                lf_tidOf(kClientThreadName));
    std::fflush(stdout);
    const auto w0 = Clock::now();
    g_recording = true;
    int activeMin = activeAtStart, activeMax = activeAtStart;
    while (std::chrono::duration<double>(Clock::now() - w0).count() < o.measureS) {
        if (failed()) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        activeMin = std::min(activeMin, g_active.load());
        activeMax = std::max(activeMax, g_active.load());
    }
    g_recording = false;
    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    const double cpu = lf_cpuSeconds() - cpu0;
    const double standInPct = 100.0 * (world->callWorkSeconds() - standIn0) / wall;
    const double benchRunPct = 100.0 * static_cast<double>(g_benchRunNs.load() - benchRun0) / 1e9 / wall;
    std::map<std::string, double> threadPct = lf_threadCpu();
    for (auto& [name, seconds] : threadPct) {
        const auto before = threads0.find(name);
        seconds = 100.0 * (seconds - (before == threads0.end() ? 0.0 : before->second)) / wall;
    }
    barePoll.request_stop();
    barePoll.join();
    const long rssKb = lf_statusKb("VmRSS:");
    const long anonKb = lf_statusKb("RssAnon:");
    const double heapMb = static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
    const long peakKb = lf_statusKb("VmHWM:");
    const std::uint64_t created = g_liveObjectsCreated.load() - createdAtStart;
    const std::uint64_t drops = g_trafficDrops.total() - dropsAtStart;
    const std::uint32_t datagrams = g_trafficReader.datagramCount.load() - datagramsAtStart;
    const int activeAtEnd = g_active.load();

    gf_requestUserClose();
    run.join();
    gf_joinSimClient();
    world->stopTrace();
    world->stopRealTime();
    ::kill(feed, SIGTERM);
    int status = 0;
    ::waitpid(feed, &status, 0);
    gf_flushLog();

    watch.request_stop();
    watch.join();
    std::vector<float> us = g_tickUs;
    const double maxUs = us.empty() ? 0.0 : *std::max_element(us.begin(), us.end());
    const double floorUs = lf_percentile(g_floorUs, 0.5);
    const double medianUs = lf_percentile(us, 0.5);
    double waitTotalUs = 0.0, waitMaxUs = 0.0;
    std::size_t waited = 0;
    for (float w : g_waitUs) {
        waitTotalUs += w;
        waitMaxUs = std::max<double>(waitMaxUs, w);
        waited += w > 0.0f;
    }
    const double queuedMaxUs = g_queuedUs.empty() ? 0.0 : *std::max_element(g_queuedUs.begin(), g_queuedUs.end());
    double queuedTotalUs = 0.0;
    for (float q : g_queuedUs) queuedTotalUs += q;
    // The long ticks over every tick, the ones after a floor pass included.
    const std::size_t over20ms = static_cast<std::size_t>(
        std::count_if(g_anyTickUs.begin(), g_anyTickUs.end(), [](float v) { return v > 20000.0f; }));
    const double longestUs = g_anyTickUs.empty() ? 0.0 : *std::max_element(g_anyTickUs.begin(), g_anyTickUs.end());
    std::printf("RESULT aircraft=%d period=%.1f ramp_s=%.0f wanted=%d active_start=%d active_min=%d active_max=%d "
                "active_end=%d created_in_window=%llu dropped_in_window=%llu dropped_total=%llu "
                "reports_per_s=%.0f ticks=%zu median_us=%.1f p90_us=%.1f p99_us=%.1f max_us=%.1f cpu_pct=%.2f "
                "rss_mb=%.1f peak_rss_mb=%.1f",
                o.aircraft, o.periodS, rampSeconds, wanted, activeAtStart, activeMin, activeMax, activeAtEnd,
                static_cast<unsigned long long>(created), static_cast<unsigned long long>(drops),
                static_cast<unsigned long long>(g_trafficDrops.total()), datagrams / wall, us.size(),
                medianUs, lf_percentile(us, 0.9), lf_percentile(us, 0.99), maxUs,
                100.0 * cpu / wall - threadPct[kBarePollThreadName],
                rssKb / 1024.0, peakKb / 1024.0);
    std::printf(" floor_us=%.1f tick_over_floor=%.2f longest_tick_us=%.1f ticks_over_20ms=%zu rss_start_mb=%.1f "
                "wait_ticks=%zu wait_us_per_tick=%.2f wait_max_us=%.1f queued_us_per_tick=%.2f queued_max_us=%.1f "
                "heap_start_mb=%.1f heap_mb=%.1f rss_anon_start_mb=%.1f rss_anon_mb=%.1f",
                floorUs, floorUs > 0.0 ? medianUs / floorUs : 0.0, longestUs, over20ms, rss0Kb / 1024.0, waited,
                g_waitUs.empty() ? 0.0 : waitTotalUs / static_cast<double>(g_waitUs.size()), waitMaxUs,
                g_queuedUs.empty() ? 0.0 : queuedTotalUs / static_cast<double>(g_queuedUs.size()), queuedMaxUs,
                heap0Mb, heapMb, anon0Kb / 1024.0, anonKb / 1024.0);
    // The histogram: ticks per bucket of microseconds.
    const std::vector<double> edges = {10, 25, 50, 100, 200, 500, 1000, 2000};
    std::vector<std::size_t> counts(edges.size() + 1, 0);
    for (float v : us) {
        std::size_t b = 0;
        while (b < edges.size() && v >= edges[b]) ++b;
        ++counts[b];
    }
    const double runPct = threadPct[kRunThreadName] - benchRunPct;
    const double clientPct = threadPct[kClientThreadName];
    const double readersPct = threadPct[kReaderThreadName];
    std::printf(" cpu_run_pct=%.2f cpu_client_pct=%.2f cpu_readers_pct=%.2f cpu_other_pct=%.2f "
                "cpu_program_pct=%.2f cpu_standin_pct=%.2f cpu_program_own_pct=%.2f cpu_standin_frame_pct=%.2f "
                "cpu_bench_in_run_pct=%.2f cpu_bare_poll_pct=%.2f",
                runPct, clientPct, readersPct, threadPct["other"], runPct + clientPct + readersPct, standInPct,
                runPct + clientPct + readersPct - standInPct, threadPct[kFrameThreadName], benchRunPct,
                threadPct[kBarePollThreadName]);
    std::printf(" histogram=");
    for (std::size_t b = 0; b < counts.size(); ++b) std::printf("%s%zu", b ? "," : "", counts[b]);
    std::printf("\n");
    std::fflush(stdout);
    {
        std::lock_guard lock(g_longTickMutex);
        for (const std::string& states : g_longTickStates) std::fprintf(stderr, "%s", states.c_str());
    }
    // How closely the simulator's objects followed the reports 30 s earlier, on the standard error so
    // that the RESULT line stays the last of the standard output.
    const std::string fidelity = fmt::format(
        "/usr/bin/python3 '{}/tools/fidelity/fidelity.py' trace.csv traffic.txt --rtfeed-log rtfeed.log --log Log.txt "
        "1>&2",
        MARELBY_SOURCE_DIR);
    if (std::system(fidelity.c_str()) != 0)
        std::fprintf(stderr, "the fidelity report failed (%s)\n", fidelity.c_str());
    std::error_code ec;
    fs::current_path(fs::temp_directory_path());
    if (std::getenv("RUNNING_PROGRAM_KEEP") == nullptr) fs::remove_all(dir, ec);
    else std::fprintf(stderr, "kept %s\n", dir.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (a == "--aircraft") o.aircraft = static_cast<int>(v);
        else if (a == "--period") o.periodS = v;
        else if (a == "--measure-seconds") o.measureS = v;
        else if (a == "--ramp-seconds") o.rampS = v;
        else {
            std::fprintf(stderr, "usage: bench_running_program [--aircraft N] [--period S] [--measure-seconds M] "
                                 "[--ramp-seconds R]\n");
            return 2;
        }
    }
    if (o.aircraft < 1 || o.periodS <= 0.0 || o.measureS <= 0.0) return 2;
    return lf_run(o);
}
