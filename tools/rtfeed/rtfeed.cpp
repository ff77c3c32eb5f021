// rtfeed: a stand-in for the traffic application, for trying the program and for tests.
// - Replays a traffic file (one traffic datagram line per report, the data time in seconds since 1970
//   in field 14; empty lines and lines starting with '#' are skipped) as UDP datagrams to the traffic
//   port, at the recorded pace (times a speed factor) shifted to now: field 14 is rewritten with the
//   time at which the line is sent.
// - Sends weather datagrams (JSON with "QNH") to the weather port, one every few seconds.
// - Connects to the program's TCP port, answers "Qs999=version" with {"level":1|2,"version":"..."},
//   and logs every line it receives. Re-connects a second after the program closed the link.
// Commands on standard input, one per line: "drop" (close the TCP link and stay away), "connect"
// (come back), "weather <json>" (send one weather datagram now), "quit".
// Everything it does is logged to standard output (or --log FILE), one line each, with the UTC time.
#include "platform/net/net.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Counted from zero, so a usable line has at least 15 comma-separated fields.
constexpr std::size_t kTimeField = 14;
// The longest sleep between two looks at the stop flags; it bounds how late a quit, drop or queued
// weather command is noticed while a thread sleeps.
constexpr auto kSlice = 50ms;

// Filled once by parseOptions and constant afterwards, which is why the worker threads read it by
// reference without a lock.
struct Options {
    std::string trafficFile;
    // Divides the recorded gaps: at 2.0, reports 10 s apart go out 5 s apart.
    double speed = 1.0;
    bool loop = false;
    std::string host = "127.0.0.1";
    std::uint16_t trafficPort = 49005;
    std::uint16_t weatherPort = 49004;
    std::vector<std::string> weather; // datagrams sent in turn
    bool noWeather = false;
    double weatherEverySeconds = 10.0;
    std::uint16_t tcpPort = 10747;
    bool noTcp = false;
    bool professional = false;
    std::string version = "9.0.0";
    std::string logFile;
    double durationSeconds = 0.0; // 0: until "quit" or a signal
};

// Set by a signal, the quit command or the end of --duration, and never cleared, so every loop
// that sees it can leave for good.
std::atomic<bool> g_quit{false};
// Written by the command thread and read by tcpLoop, which alone handles the TCP socket. A drop
// therefore closes the link from the thread that uses it.
std::atomic<bool> g_tcpWanted{true};
std::mutex g_outMutex;
std::ofstream g_logStream;

// Only sets the flag: logging or taking a mutex is not allowed in a signal handler. The loops do
// the actual closing when they next look at g_quit.
extern "C" void lf_onSignal(int) { g_quit.store(true); }

// Called from every thread. The line is built before the lock is taken, so only the writing is
// serialised and lines never mix; the flush lets a reader following the log see each line at once.
void say(std::string_view text)
{
    const auto now = Clock::now();
    // The formatted time has whole seconds only, so the milliseconds are taken separately from the
    // same instant: 12.345 s since the epoch leaves 345.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const auto line = fmt::format("{:%H:%M:%S}.{:03} {}\n", fmt::gmtime(Clock::to_time_t(now)), ms, text);
    std::lock_guard lock(g_outMutex);
    if (g_logStream.is_open()) {
        g_logStream << line;
        g_logStream.flush();
    } else {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

// Sleeps until the time point or a quit, in short slices; false on quit.
bool sleepUntil(Clock::time_point due)
{
    // The quit flag is tested before the time, so false comes back after a quit even if the due
    // time has passed. A time already in the past returns true without sleeping.
    while (!g_quit.load()) {
        const auto now = Clock::now();
        if (now >= due)
            return true;
        // The type is spelled out because the remaining time and kSlice have different duration
        // types, which std::min would not deduce. The shorter of the two avoids sleeping past the
        // due time.
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kSlice));
    }
    return false;
}

// Keeps empty fields so that positions stay right: "a,,b" gives three fields, "a," gives two and
// an empty line gives one. Quotes have no special meaning.
std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

// The fields stay as text so that everything except the time is sent exactly as recorded; dataTime
// is the parsed copy used for the pace.
struct Report {
    std::vector<std::string> fields;
    double dataTime = 0.0;
};

// Reads the whole file before anything is sent. A file that cannot be opened throws, while a line
// without a usable time is logged and left out.
std::vector<Report> readTrafficFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open the traffic file " + path);
    std::vector<Report> reports;
    std::size_t lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        // Done before the test for an empty line, so a blank line with a Windows line end is
        // skipped too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        Report r;
        r.fields = splitFields(line);
        char* end = nullptr;
        if (r.fields.size() > kTimeField)
            r.dataTime = std::strtod(r.fields[kTimeField].c_str(), &end);
        // strtod leaves end at the start of the text when it finds no number. The size test must
        // come first, since a short line has no such field to look at.
        if (r.fields.size() <= kTimeField || end == r.fields[kTimeField].c_str()) {
            say(fmt::format("traffic file line {} has no data time in field {}, skipped", lineNo, kTimeField));
            continue;
        }
        reports.push_back(std::move(r));
    }
    return reports;
}

// Puts the line back together with the time replaced, to the millisecond: 1700000000.5 is written
// as 1700000000.500. No line end is added.
std::string joinWithTime(const Report& r, double dataTime)
{
    std::string out;
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += i == kTimeField ? fmt::format("{:.3f}", dataTime) : r.fields[i];
    }
    return out;
}

double secondsSinceEpoch(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Needs at least one report, since the first one sets the time origin; main starts this thread
// only then. The socket belongs to this function.
void replayTraffic(const Options& opt, const std::vector<Report>& reports)
{
    auto udp = qrv::net::gf_udpSocket();
    if (udp == qrv::net::kInvalidSocket) {
        say(fmt::format("traffic: no UDP socket, error {}", qrv::net::gf_lastSocketError()));
        return;
    }
    std::size_t sent = 0;
    do {
        // Taken anew for each pass, so a looped replay carries fresh times instead of repeating
        // those of the first pass.
        const auto start = Clock::now();
        const double t0 = reports.front().dataTime;
        say(fmt::format("traffic: replaying {} reports to {}:{} at speed {}", reports.size(), opt.host,
                        opt.trafficPort, opt.speed));
        for (const auto& r : reports) {
            // With a first report at 1000, one at 1030 and speed 2, the offset is 15 s after the
            // start of the pass. A report older than its predecessor is already due and goes out
            // at once.
            const auto offset = std::chrono::duration<double>((r.dataTime - t0) / opt.speed);
            const auto due = start + std::chrono::duration_cast<Clock::duration>(offset);
            if (!sleepUntil(due))
                break;
            // Stamped with the planned time rather than the moment of waking, so sleep jitter does
            // not disturb the spacing of the data times.
            const auto line = joinWithTime(r, secondsSinceEpoch(due));
            if (qrv::net::gf_sendTo(udp, line.data(), line.size(), opt.host, opt.trafficPort) < 0)
                say(fmt::format("traffic: send failed, error {}", qrv::net::gf_lastSocketError()));
            else
                ++sent;
        }
    } while (opt.loop && !g_quit.load() && sleepUntil(Clock::now() + 1s));
    say(fmt::format("traffic: {} datagrams sent, replay done", sent));
    qrv::net::gf_closeSocket(udp);
}

void sendWeather(qrv::net::SocketHandle udp, const Options& opt, const std::string& datagram)
{
    if (qrv::net::gf_sendTo(udp, datagram.data(), datagram.size(), opt.host, opt.weatherPort) < 0)
        say(fmt::format("weather: send failed, error {}", qrv::net::gf_lastSocketError()));
    else
        say("weather > " + datagram);
}

// The first datagram goes out at once, then the list is sent in turn, starting over at its end.
// The list must not be empty, which parseOptions ensures.
void weatherLoop(const Options& opt, qrv::net::SocketHandle udp)
{
    std::size_t next = 0;
    auto due = Clock::now();
    const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.weatherEverySeconds));
    while (sleepUntil(due)) {
        sendWeather(udp, opt, opt.weather[next]);
        next = (next + 1) % opt.weather.size();
        // Added to the planned time, not to the present, so the time spent sending does not add up
        // to a drift.
        due += every;
    }
}

// The TCP client: connects, answers the version request, logs every line; re-connects after a second
// when the program closed the link, stays away after "drop" until "connect".
void tcpLoop(const Options& opt)
{
    using namespace qrv::net;
    // Keeps a long wait to one log line; cleared on connecting, so the next outage is announced
    // again.
    bool announcedWaiting = false;
    while (!g_quit.load()) {
        if (!g_tcpWanted.load()) {
            std::this_thread::sleep_for(kSlice);
            continue;
        }
        SocketHandle s = gf_tcpSocket();
        if (s == kInvalidSocket || !gf_connect(s, opt.host, opt.tcpPort)) {
            if (!announcedWaiting)
                say(fmt::format("tcp: waiting for the program at {}:{}", opt.host, opt.tcpPort));
            announcedWaiting = true;
            gf_closeSocket(s);
            sleepUntil(Clock::now() + 1s);
            continue;
        }
        announcedWaiting = false;
        gf_setNoDelay(s);
        say(fmt::format("tcp: connected to {}:{}", opt.host, opt.tcpPort));
        // Bytes after the last line end. TCP does not keep message borders: "Qs999=ver" may arrive
        // first and "sion\n" later, and the request is recognised only once the line is complete.
        // It starts empty for each connection.
        std::string pending;
        char buf[4096];
        bool closedByProgram = false;
        while (!g_quit.load() && g_tcpWanted.load()) {
            // A short wait instead of a blocking receive, so that quit and drop are looked at
            // about every 50 ms even on a silent link.
            const int ready = gf_waitReadable(s, 50);
            if (ready == 0)
                continue;
            // A failed wait is treated like a failed receive; zero from the receive means the
            // other side closed the link.
            const long n = ready < 0 ? -1 : gf_receive(s, buf, sizeof buf);
            if (n <= 0) {
                closedByProgram = true;
                say(n == 0 ? "tcp: closed by the program"
                           : fmt::format("tcp: receive failed, error {}", gf_lastSocketError()));
                break;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            // One receive may hold several lines, so all complete ones are handled; each is erased
            // first, so the search starts again at the front.
            for (auto eol = pending.find('\n'); eol != std::string::npos; eol = pending.find('\n')) {
                auto line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                say("tcp < " + line);
                if (line == "Qs999=version") {
                    // Doubled braces are literal ones in the format: the standard edition answers
                    // {"level":1,"version":"9.0.0"} by default.
                    const auto reply = fmt::format(R"({{"level":{},"version":"{}"}})", opt.professional ? 2 : 1,
                                                   opt.version);
                    if (gf_send(s, reply.data(), reply.size()) < 0)
                        say(fmt::format("tcp: reply failed, error {}", gf_lastSocketError()));
                    else
                        say("tcp > " + reply);
                }
            }
        }
        // Without a close by the program the loop can only have ended by a quit or a drop.
        if (!closedByProgram)
            say(g_quit.load() ? "tcp: closed" : "tcp: dropped");
        gf_closeSocket(s);
        // The pause applies only here; after a drop the outer loop idles until "connect" or a
        // quit.
        if (closedByProgram)
            sleepUntil(Clock::now() + 1s);
    }
}

// An empty message means help was asked for: standard output and status 0. Otherwise the text goes
// to standard error with status 2. It never returns, so callers need no error path of their own.
[[noreturn]] void usage(const std::string& message)
{
    if (!message.empty())
        std::fprintf(stderr, "rtfeed: %s\n", message.c_str());
    std::fprintf(message.empty() ? stdout : stderr,
                 "usage: rtfeed [--traffic FILE] [--speed F] [--loop] [--host ADDR]\n"
                 "              [--traffic-port N] [--weather-port N] [--weather FILE | --qnh VALUE]\n"
                 "              [--weather-every SECONDS] [--no-weather] [--tcp-port N] [--no-tcp]\n"
                 "              [--professional] [--version TEXT] [--log FILE] [--duration SECONDS]\n"
                 "commands on standard input: drop, connect, weather <json>, quit\n");
    std::exit(message.empty() ? 0 : 2);
}

// Text without a number parses as 0 and is refused by the lower limit. The range is tested before
// the cast, which would otherwise turn 70000 into 4464.
std::uint16_t portArg(const std::string& v)
{
    const long p = std::strtol(v.c_str(), nullptr, 10);
    if (p < 1 || p > 65535)
        usage("bad port " + v);
    return static_cast<std::uint16_t>(p);
}

double positiveArg(const std::string& v)
{
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // Refuses text after the number, such as "10s". The comparison is written as a negation so
    // that NaN is refused as well; a speed is thus never zero when replayTraffic divides by it.
    if (end == v.c_str() || *end != '\0' || !(d > 0.0))
        usage("bad number " + v);
    return d;
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    std::optional<std::string> qnh;
    std::string weatherFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") usage("");
        else if (a == "--traffic") o.trafficFile = value();
        else if (a == "--speed") o.speed = positiveArg(value());
        else if (a == "--loop") o.loop = true;
        else if (a == "--host") o.host = value();
        else if (a == "--traffic-port") o.trafficPort = portArg(value());
        else if (a == "--weather-port") o.weatherPort = portArg(value());
        else if (a == "--weather") weatherFile = value();
        else if (a == "--qnh") qnh = value();
        else if (a == "--weather-every") o.weatherEverySeconds = positiveArg(value());
        else if (a == "--no-weather") o.noWeather = true;
        else if (a == "--tcp-port") o.tcpPort = portArg(value());
        else if (a == "--no-tcp") o.noTcp = true;
        else if (a == "--professional") o.professional = true;
        else if (a == "--version") o.version = value();
        else if (a == "--log") o.logFile = value();
        else if (a == "--duration") o.durationSeconds = positiveArg(value());
        else usage("unknown option " + a);
    }
    // A weather file takes precedence: a --qnh given along with it has no effect.
    if (!weatherFile.empty()) {
        std::ifstream in(weatherFile, std::ios::binary);
        if (!in)
            usage("cannot open the weather file " + weatherFile);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line[0] != '#')
                o.weather.push_back(line);
        }
        if (o.weather.empty())
            usage("no weather datagram in " + weatherFile);
    } else {
        // The value is inserted without quotes, so --qnh 1020 gives {"ICAO":"ZZZZ","QNH":1020}.
        // This leaves one datagram in the list even when no weather option is given.
        o.weather.push_back(fmt::format(R"({{"ICAO":"ZZZZ","QNH":{}}})", qnh.value_or("1013")));
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options opt = parseOptions(argc, argv);
    // Opened before the traffic file is read and before any thread starts, so messages on skipped
    // lines reach the log and the stream is not opened while others use it.
    if (!opt.logFile.empty()) {
        g_logStream.open(opt.logFile, std::ios::binary | std::ios::app);
        if (!g_logStream)
            usage("cannot write the log " + opt.logFile);
    }
    std::signal(SIGINT, lf_onSignal);
    std::signal(SIGTERM, lf_onSignal);
    std::vector<Report> reports;
    try {
        if (!opt.trafficFile.empty())
            reports = readTrafficFile(opt.trafficFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rtfeed: %s\n", e.what());
        return 1;
    }
    qrv::net::gf_netStartup();
    say(fmt::format("rtfeed started ({} edition {})", opt.professional ? "professional" : "standard", opt.version));

    // Shared by weatherLoop and the weather command below, so it is closed only after the threads
    // have been joined.
    auto weatherSocket = qrv::net::gf_udpSocket();
    std::vector<std::thread> threads;
    // std::thread copies its arguments unless they are wrapped in std::cref. The references stay
    // valid because main joins these threads before it returns.
    if (!reports.empty())
        threads.emplace_back(replayTraffic, std::cref(opt), std::cref(reports));
    if (!opt.noWeather)
        threads.emplace_back(weatherLoop, std::cref(opt), weatherSocket);
    if (!opt.noTcp)
        threads.emplace_back(tcpLoop, std::cref(opt));

    // Commands: read on a thread of their own (a blocking read cannot be interrupted; it is left behind
    // at the end). The weather command is sent from here so that the datagram goes out at once.
    std::mutex commandMutex;
    // Filled by the command thread and emptied by the main loop, both under commandMutex.
    std::vector<std::string> weatherNow;
    std::thread([&] {
        // The end of standard input ends only this thread, not the program, so it can run with its
        // input closed.
        for (std::string line; !g_quit.load() && std::getline(std::cin, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The prefix includes the space, eight characters in all, and the rest is sent
            // unchanged. A bare "weather" is reported as unknown.
            if (line.rfind("weather ", 0) == 0) {
                std::lock_guard lock(commandMutex);
                weatherNow.push_back(line.substr(8));
            } else if (line == "quit") {
                say("command: quit");
                g_quit.store(true);
            } else if (line == "drop") {
                say("command: drop");
                g_tcpWanted.store(false);
            } else if (line == "connect") {
                say("command: connect");
                g_tcpWanted.store(true);
            } else if (!line.empty()) {
                say("command: unknown '" + line + "' (drop, connect, weather <json>, quit)");
            }
        }
    }).detach();

    // With no duration this is simply the present; the test in the loop ignores it then.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(opt.durationSeconds));
    while (!g_quit.load()) {
        std::this_thread::sleep_for(kSlice);
        std::vector<std::string> now;
        {
            std::lock_guard lock(commandMutex);
            // Takes the whole queue in one step, so the lock is not held while sending and
            // logging.
            now.swap(weatherNow);
        }
        for (const auto& d : now)
            sendWeather(weatherSocket, opt, d);
        if (opt.durationSeconds > 0.0 && Clock::now() >= end)
            g_quit.store(true);
    }
    // Reached only with g_quit set, which is what makes each of these loops end.
    for (auto& t : threads)
        t.join();
    qrv::net::gf_closeSocket(weatherSocket);
    say("rtfeed ended");
    return 0;
}
