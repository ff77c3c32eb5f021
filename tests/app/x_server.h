// The window tests' X server: an Xvfb of the test's own (else the display $DISPLAY names), the window
// layer on it, and the screenshot helpers (pixels compared with a tolerance, PNG files for a person to
// look at). Included by one file of each test program.
#pragma once

#include "platform/ui/fltk_ui.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The font library the toolkit draws text with keeps its caches until the process ends; in a leak
// sanitizer build that is not this program's leak.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace qrv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// --- a PNG of the screenshot (uncompressed deflate blocks: no library needed) ---

std::uint32_t lf_crc32(const std::string& bytes, std::size_t from)
{
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= static_cast<std::uint8_t>(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void lf_put32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void lf_chunk(std::string& png, const char* type, const std::string& data)
{
    lf_put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png += type;
    png += data;
    lf_put32(png, lf_crc32(png, start));
}

std::string lf_png(const ui::Image& image)
{
    std::string raw;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0); // no filter
        raw.append(reinterpret_cast<const char*>(image.rgb.data()) + static_cast<std::size_t>(y) * image.width * 3,
                   static_cast<std::size_t>(image.width) * 3);
    }
    std::string z = {0x78, 0x01};
    std::uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<std::uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xff));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xff));
        z.push_back(static_cast<char>((~n >> 8) & 0xff));
        z.append(raw, at, n);
        if (raw.empty())
            break;
    }
    lf_put32(z, (b << 16) | a);
    std::string header;
    lf_put32(header, static_cast<std::uint32_t>(image.width));
    lf_put32(header, static_cast<std::uint32_t>(image.height));
    header += std::string{8, 2, 0, 0, 0}; // 8 bits, RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    lf_chunk(png, "IHDR", header);
    lf_chunk(png, "IDAT", z);
    lf_chunk(png, "IEND", "");
    return png;
}

fs::path lf_screenshotFolder()
{
    if (const char* d = std::getenv("MARELBY_SCREENSHOT_DIR"); d && *d)
        return d;
    return fs::read_symlink("/proc/self/exe").parent_path() / "screenshots";
}

fs::path lf_savePng(const ui::Image& image, const std::string& name)
{
    const fs::path folder = lf_screenshotFolder();
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << lf_png(image);
    return path;
}

// --- the X server ---

bool lf_required()
{
    const char* v = std::getenv("MARELBY_WINDOW_TEST_REQUIRED");
    return v && std::string(v) == "1";
}

// An Xvfb of the test's own, on a display number it picks itself; it ends with its last client.
class OwnXServer {
public:
    bool start(std::string& why)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen",   "0",
                                         "1920x1080x24", "-nolisten",  "tcp", "-terminate"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid_ = -1;
            why = "Xvfb cannot be started (install the xvfb package)";
            return false;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 200) > 0) {
                char buf[32];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                number.append(buf, static_cast<std::size_t>(n));
            }
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            why = "Xvfb did not report a display";
            stop();
            return false;
        }
        display = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    std::string display;

private:
    pid_t pid_ = -1;
};

OwnXServer g_server;
std::shared_ptr<ui::FltkUi> g_fltk;
std::string g_noWindowWhy;

// The window layer on an Xvfb started here (a desktop's own display would place and decorate the window
// its own way), else on the display $DISPLAY names; none, with the reason, when neither works.
std::shared_ptr<ui::FltkUi> lf_windowLayer()
{
    if (g_fltk || !g_noWindowWhy.empty())
        return g_fltk;
    std::string serverWhy;
    std::string why;
    if (g_server.start(serverWhy)) {
        setenv("DISPLAY", g_server.display.c_str(), 1);
        g_fltk = ui::FltkUi::open(why);
        if (!g_fltk)
            g_server.stop();
    } else {
        g_fltk = ui::FltkUi::open(why);
    }
    if (!g_fltk)
        g_noWindowWhy = serverWhy.empty() ? why : serverWhy + "; " + why;
    return g_fltk;
}

bool lf_near(ui::Rgb a, ui::Rgb b, int tolerance = 8)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

int lf_count(const ui::Image& image, ui::Rect area, const std::function<bool(ui::Rgb)>& pred)
{
    int n = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            n += pred(image.pixel(x, y)) ? 1 : 0;
    return n;
}

std::string lf_text(ui::Rgb c)
{
    return fmt::format("({}, {}, {})", c.red, c.green, c.blue);
}

} // namespace
} // namespace qrv::test
