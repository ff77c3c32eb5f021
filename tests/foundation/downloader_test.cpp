/*
 * Tests file downloads against a small HTTP server that runs in a thread of the test process, so
 * no outside network is needed. Each test registers an answer for a path, starts a transfer, then
 * compares the target file, the log and sometimes the recorded requests. Answers can stall or
 * trickle to drive the timeouts and the stop request. The download address, default timeouts and
 * stop state are shared by the whole process, so tests that change them put them back. The last
 * test checks only how addresses are built.
 */
#include "foundation/downloader.h"

#include "foundation/log.h"
#include "foundation/stop.h"
#include "foundation/window_state.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::writeFileBytes;

// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 with fixed answers per path.
class LoopbackHttpServer {
public:
    // What the server sends for one path. The defaults give a complete answer at once: a
    // stallAfter of npos means no stall, while 0 stalls right after the head.
    struct Answer {
        Answer(int s, std::string b, std::size_t stall = std::string::npos, std::string head = {}, int dribble = 0)
            : status(s), body(std::move(b)), stallAfter(stall), extraHead(std::move(head)), dribbleEveryMs(dribble)
        {
        }
        int status;
        std::string body;
        // Send the head and this many body bytes, then nothing more until the client gives up.
        std::size_t stallAfter;
        // Inserted as is before the blank line that ends the head, so each header in it must bring
        // its own line ending, as "Location: /elsewhere\r\n" does.
        std::string extraHead;
        // Send the body one byte per this many milliseconds (0: at once).
        int dribbleEveryMs = 0;
    };

    // Binds to port 0, which makes the system pick a free port, and reads the number back with
    // getsockname, so parallel test runs don't collide.
    LoopbackHttpServer()
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback server set-up failed");
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket listens and port_ is set. A client that connects before
        // the thread reaches accept waits in the listen queue.
        thread_ = std::jthread([this](std::stop_token st) { serve(st); });
    }
    // The thread is joined before the socket is closed, so serve never polls a descriptor number
    // that has been closed or reused. A stop request gets it out of a stall or a trickle too.
    ~LoopbackHttpServer()
    {
        thread_.request_stop();
        thread_.join();
        ::close(listenFd_);
    }

    void answer(const std::string& path, Answer a)
    {
        // Tests register answers while the server thread may be looking one up. Registering a path
        // again replaces its answer.
        std::lock_guard lock(mutex_);
        answers_.insert_or_assign(path, std::move(a));
    }
    std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
    // Returns a copy made under the lock, so the caller can inspect it while the server goes on
    // recording.
    std::vector<std::string> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Polls in slices of 50 ms so that a stop request is noticed soon even when nothing arrives. A
    // closed or failed connection also ends the wait with true, and the recv or accept that
    // follows reports it.
    static bool lf_waitReadable(int fd, const std::stop_token& st)
    {
        while (!st.stop_requested()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }

    // Connections are handled in turn on this one thread, so a stalled answer holds up later
    // clients until its own client closes or the server stops.
    void serve(std::stop_token st)
    {
        while (lf_waitReadable(listenFd_, st)) {
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            handle(fd, st);
            ::close(fd);
        }
    }

    void handle(int fd, const std::stop_token& st)
    {
        std::string head;
        char buf[4096];
        // The request head can arrive in several pieces, so it is collected until the blank line
        // that ends it.
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!lf_waitReadable(fd, st))
                return;
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            head.append(buf, static_cast<std::size_t>(n));
        }
        const auto sp1 = head.find(' ');
        // Takes the text between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6,
        // so 2 characters from position 4 give "/a".
        const std::string path = head.substr(sp1 + 1, head.find(' ', sp1 + 1) - sp1 - 1);
        // Stays in use when no answer is registered for the path, which is how tests get a 404
        // without any set-up.
        Answer a{404, "not here"};
        {
            // The answer is copied under the lock and sent after its release, so a slow or stalled
            // transfer doesn't block answer() or requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(head);
            if (const auto it = answers_.find(path); it != answers_.end())
                a = it->second;
        }
        // Content-Length gives the full body size even when only part will be sent; this keeps the
        // client waiting for the rest instead of taking the short body as complete.
        std::string out = fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n",
                                      a.status, a.body.size(), a.extraHead);
        const bool stall = a.stallAfter != std::string::npos;
        if (a.dribbleEveryMs > 0) {
            if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<long>(out.size()))
                return;
            for (const char c : a.body) {
                // Sleeps in steps of 10 ms to notice a stop request between bytes. An interval of
                // 333 takes 34 steps, about 340 ms, so close to three bytes a second.
                for (int waited = 0; waited < a.dribbleEveryMs; waited += 10) {
                    if (st.stop_requested())
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // MSG_NOSIGNAL turns a send to a client that has given up into an error return;
                // without it SIGPIPE could end the whole test program.
                if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1)
                    return;
            }
            return;
        }
        out += stall ? a.body.substr(0, a.stallAfter) : a.body;
        // send may accept only part of the buffer, so the loop goes on from the first unsent byte.
        for (std::size_t sent = 0; sent < out.size();) {
            const auto n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
        if (stall)  // hold the connection open, silent, until the client closes it
            while (lf_waitReadable(fd, st) && ::recv(fd, buf, sizeof buf, 0) > 0) {
            }
    }

    int listenFd_ = -1;
    int port_ = 0;
    // Guards answers_ and requests_, which both the test and the server thread use.
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
    std::jthread thread_;
};

// Begins with all 256 byte values in order, so zero bytes and line-end characters are sure to
// occur, then fills up with seeded random bytes. The result is never shorter than 256 bytes.
std::string lf_allByteValues(std::size_t n)
{
    std::mt19937 gen(42);
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>(i);
    while (s.size() < n)
        s += static_cast<char>(gen() & 0xff);
    return s;
}

class DownloaderTest : public testing::Test {
protected:
    // The server member is already listening here, so its port is known. The short timeouts let
    // the stall cases end within seconds.
    void SetUp() override
    {
        gf_openLog();
        gf_setDownloadBase(server_.base() + "/downloads");
        gf_setDefaultDownloadTimeouts({std::chrono::seconds(2), std::chrono::seconds(1), 1});
    }
    // The address and timeouts outlive the fixture, so they are reset for whatever test runs next
    // in this process.
    void TearDown() override
    {
        gf_closeLogForTest();
        gf_setDownloadBase("");
        gf_setDefaultDownloadTimeouts(DownloadTimeouts{});
    }
    std::string logText()
    {
        gf_flushLog();
        return readFileBytes(dir_ / "Log.txt");
    }
    // The added newline ties the match to the end of a log line; text may still stand in front of
    // it.
    bool logHas(const std::string& line) { return logText().find(line + "\n") != std::string::npos; }
    // Nothing but the expected files: no temporary download left behind.
    std::vector<std::string> filesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before tests compare
        // them.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string url(const std::string& path) const { return server_.base() + path; }

    test::TempDir dir_;
    test::ScopedCwd cwd_{dir_.path()};
    LoopbackHttpServer server_;
    // Only a path: tests that write there create the folder themselves.
    const fs::path input_ = dir_ / "input";
};

TEST_F(DownloaderTest, DataSetArrivesByteExactAndReplacesTheOldFile)
{
    fs::create_directory(input_);
    writeFileBytes(input_ / "dbase.enc", "old data set");
    // Large enough to arrive in many pieces, so this also checks that they are put together in
    // order.
    const std::string body = lf_allByteValues(300 * 1024);
    server_.answer("/downloads/11/dbase.enc", {200, body});

    ASSERT_TRUE(gf_downloadDataFile("dbase.enc", input_ / "dbase.enc"));
    EXPECT_EQ(readFileBytes(input_ / "dbase.enc"), body);
    EXPECT_EQ(filesIn(input_), std::vector<std::string>{"dbase.enc"});
    EXPECT_TRUE(logHas(fmt::format("Downloaded '{}' to '{}'", url("/downloads/11/dbase.enc"),
                                   (input_ / "dbase.enc").string())));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /downloads/11/dbase.enc HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: MRLB\r\n"), std::string::npos) << requests[0];

    // Text mode changes no byte on this platform; one Downloader serves several transfers.
    Downloader d;
    ASSERT_TRUE(d.download(url("/downloads/11/dbase.enc"), dir_ / "text.enc", false));
    ASSERT_TRUE(d.download(url("/downloads/11/dbase.enc"), dir_ / "bin.enc", true));
    EXPECT_EQ(readFileBytes(dir_ / "text.enc"), body);
    EXPECT_EQ(readFileBytes(dir_ / "bin.enc"), body);
}

TEST_F(DownloaderTest, FailedAnswersLeaveTheOldFileIntact)
{
    fs::create_directory(input_);
    // A redirect isn't followed: the 301 counts as a failure, and its HTML body must not end up in
    // the data file.
    server_.answer("/moved", {301, "<html>moved</html>", std::string::npos, "Location: /elsewhere\r\n"});
    server_.answer("/stalled-at-start", {200, std::string(1000, 'x'), 0});
    // 5000 of the promised 100000 bytes arrive before the silence, so this case fails with part of
    // the body already received; the case above fails with none.
    server_.answer("/stalled-in-body", {200, std::string(100000, 'x'), 5000});
    struct Case { const char* path; const char* reason; };
    const Case cases[] = {
        {"/missing", "HTTP response code said error"},
        {"/moved", "HTTP status 301"},
        {"/stalled-at-start", "Timeout was reached"},
        {"/stalled-in-body", "Timeout was reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Written anew for each case, so damage done by one can't hide or cause a failure in the
        // next.
        writeFileBytes(input_ / "airports.enc", "working data set");
        Downloader d;
        EXPECT_FALSE(d.download(url(c.path), input_ / "airports.enc", true));
        EXPECT_EQ(readFileBytes(input_ / "airports.enc"), "working data set");
        EXPECT_EQ(filesIn(input_), std::vector<std::string>{"airports.enc"});
        EXPECT_TRUE(logHas(fmt::format("Download error: '{}' for {}", c.reason, url(c.path)))) << logText();
    }
}

TEST_F(DownloaderTest, ADribblingServerEndsAtTheTotalDeadline)
{
    // Three bytes a second keep above a low-speed limit of one, but not within the whole transfer's time.
    server_.answer("/dribble", {200, std::string(1000, 'x'), std::string::npos, {}, 333});
    Downloader d;
    // The whole body would take over five minutes at this pace and the 30 second stall time isn't
    // reached, so only the last value, two seconds for the entire transfer, can end it.
    d.setTimeouts({std::chrono::seconds(2), std::chrono::seconds(30), 1, std::chrono::seconds(2)});
    writeFileBytes(dir_ / "versions.json", "old");
    EXPECT_FALSE(d.download(url("/dribble"), dir_ / "versions.json", false));
    EXPECT_EQ(readFileBytes(dir_ / "versions.json"), "old");
    EXPECT_TRUE(logHas(fmt::format("Download error: '{}' for {}", "Timeout was reached", url("/dribble")))) << logText();
}

TEST_F(DownloaderTest, AStopRequestEndsAStalledTransferAndTheStatusLineShowedIt)
{
    server_.answer("/downloads/11/dbase.enc", {200, std::string(100000, 'x'), 10});
    Downloader d;
    // Only the stop request can end this transfer before a minute.
    d.setTimeouts({std::chrono::seconds(2), std::chrono::seconds(60), 1, std::chrono::seconds(60)});
    std::string shown;
    // Watches the status line from a second thread, as the download blocks this one. It gives up
    // after 200 waits of 10 ms, about two seconds, and asks for the close even if no text
    // appeared, so the test can't hang.
    std::jthread closer([&shown] {
        for (int i = 0; i < 200 && shown.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Released at the end of each pass, so the close is requested without holding it.
            std::lock_guard lock(g_mainWindow.statusMutex);
            shown = g_mainWindow.statusText;
        }
        gf_requestUserClose();
    });
    EXPECT_FALSE(d.download(url("/downloads/11/dbase.enc"), dir_ / "dbase.enc", true));
    // Joined before shown is read, since the other thread writes it without a lock of its own.
    closer.join();
    // The stop request is process-wide; left set, it would also end the downloads of later tests.
    gf_resetStopState();
    EXPECT_EQ(shown, "Downloading dbase.enc ...");
    EXPECT_EQ(g_mainWindow.statusText, "");
    EXPECT_FALSE(fs::exists(dir_ / "dbase.enc"));
    EXPECT_TRUE(logHas(fmt::format("Download error: '{}' for {}", "stopped: the run is ending",
                                   url("/downloads/11/dbase.enc"))))
        << logText();
}

TEST_F(DownloaderTest, DataSetFailuresAreLoggedAsErrors)
{
    fs::create_directory(input_);
    writeFileBytes(input_ / "AIG-regcodes.enc", "old");
    // No answer is registered, so the server replies 404. The wrapper must return false, keep the
    // old file and log a line of its own that names the full address.
    EXPECT_FALSE(gf_downloadDataFile("AIG-regcodes.enc", input_ / "AIG-regcodes.enc"));
    EXPECT_EQ(readFileBytes(input_ / "AIG-regcodes.enc"), "old");
    EXPECT_TRUE(logHas(fmt::format("==> Downloading '{}' failed !", url("/downloads/11/AIG-regcodes.enc"))));
}

TEST_F(DownloaderTest, RefusedConnectionFails)
{
    // A port that was just free: bound, then closed again, so nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 again lets the system choose, and getsockname reads the number for the address below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);
    const std::string deadUrl = fmt::format("http://127.0.0.1:{}/downloads/11/dbase.enc", ntohs(addr.sin_port));

    writeFileBytes(dir_ / "dbase.enc", "old");
    Downloader d;
    EXPECT_FALSE(d.download(deadUrl, dir_ / "dbase.enc", true));
    EXPECT_EQ(readFileBytes(dir_ / "dbase.enc"), "old");
    EXPECT_TRUE(logHas(fmt::format("Download error: '{}' for {}", "Couldn't connect to server", deadUrl)));
}

TEST_F(DownloaderTest, MissingFolderOrAddressMakesNoRequest)
{
    // The output can't be opened because its folder is absent. That has to be found before
    // connecting, which the empty request list at the end confirms.
    const fs::path nowhere = dir_ / "no_such_folder" / "dbase.enc";
    Downloader d;
    EXPECT_FALSE(d.download(url("/downloads/11/dbase.enc"), nowhere, true));
    EXPECT_TRUE(logHas("Could not open output file: " + nowhere.string()));

    // An empty base means downloads are switched off: the call fails with its own message and
    // builds no address.
    gf_setDownloadBase("");
    EXPECT_FALSE(gf_downloadDataFile("dbase.enc", dir_ / "dbase.enc"));
    EXPECT_TRUE(logHas("No download address in this build (MARELBY_DOWNLOAD_BASE): 'dbase.enc' not downloaded"));
    EXPECT_FALSE(fs::exists(dir_ / "dbase.enc"));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloaderTest, OnlyHttpAndHttpsAreFetched)
{
    // The file exists and can be read, so the download can fail only because of the file scheme,
    // not for lack of a source.
    writeFileBytes(dir_ / "secret.txt", "local file");
    Downloader d;
    EXPECT_FALSE(d.download("file://" + (dir_ / "secret.txt").string(), dir_ / "copy.txt", true));
    EXPECT_FALSE(fs::exists(dir_ / "copy.txt"));
}

TEST(DataFileUrl, BaseMajorVersionAndEscapedName)
{
    struct Case { const char* base; const char* name; const char* url; };
    // The slash after the base is added only if absent. Letters, digits, '.', '_', '~' and '-'
    // stay as they are and other bytes become %XX, so the slash in "../x~_y" turns into %2F and
    // the name remains one path segment. UTF-8 text is escaped byte by byte: C3 A9 gives %C3%A9.
    const Case cases[] = {
        {"https://example.test/downloads/", "dbase.enc", "https://example.test/downloads/11/dbase.enc"},
        {"https://example.test/downloads", "AIG-regcodes.enc", "https://example.test/downloads/11/AIG-regcodes.enc"},
        {"https://example.test/downloads/", "a b&c?.enc", "https://example.test/downloads/11/a%20b%26c%3F.enc"},
        {"https://example.test/downloads/", "../x~_y", "https://example.test/downloads/11/..%2Fx~_y"},
        {"https://example.test/downloads/", "\xc3\xa9t\xc3\xa9", "https://example.test/downloads/11/%C3%A9t%C3%A9"},
    };
    for (const auto& c : cases) {
        gf_setDownloadBase(c.base);
        EXPECT_EQ(gf_dataFileUrl(c.name), c.url);
    }
    // This test has no fixture to clear the address, so it does so itself and checks that the
    // empty value is read back.
    gf_setDownloadBase("");
    EXPECT_EQ(gf_downloadBase(), "");
}

} // namespace
} // namespace qrv
