// Downloads from the maker's web site with libcurl: one transfer handle per Downloader, one URL into one file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qrv {

// Time-outs that keep a dead, stalled or dribbling server from holding up the start-up or the run.
struct DownloadTimeouts {
    std::chrono::seconds connect{15};
    // The transfer is given up when it stays below lowSpeedBytesPerSecond for lowSpeedTime.
    std::chrono::seconds lowSpeedTime{30};
    long lowSpeedBytesPerSecond = 100;
    // The whole transfer, however fast it goes: a server that sends a few bytes a second ends here.
    std::chrono::seconds total{120};
};

// The time-outs every new Downloader starts with (tests shorten them).
DownloadTimeouts gf_defaultDownloadTimeouts();
void gf_setDefaultDownloadTimeouts(const DownloadTimeouts& timeouts);

// The download base address: the build setting MARELBY_DOWNLOAD_BASE with a '/' added when it lacks one;
// empty when the build has none (no download is then attempted).
std::string gf_downloadBase();
// Replaces the base address for this process (tests point it at a loopback server).
void gf_setDownloadBase(std::string base);

// The CA certificates (a PEM file) that downloads trust instead of the system's: the build setting
// MARELBY_DOWNLOAD_CA_FILE; empty: the system's. The environment variables MARELBY_DOWNLOAD_BASE and
// MARELBY_DOWNLOAD_CA_FILE, when set, replace both build settings (tests and ./run against the
// stand-in site).
std::filesystem::path gf_downloadCaFile();
void gf_setDownloadCaFile(std::filesystem::path caFile);

// Percent-encodes everything but RFC 3986's unreserved characters, '/' included.
std::string gf_urlEscape(std::string_view text);
// The address of a data set: base, program major version, "/", the escaped file name.
std::string gf_dataFileUrl(const std::filesystem::path& name);

class Downloader {
public:
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    void setTimeouts(const DownloadTimeouts& timeouts) { timeouts_ = timeouts; }
    const DownloadTimeouts& timeouts() const { return timeouts_; }
    // The total time one transfer may take (the other time-outs stay).
    void setTotalTimeout(std::chrono::seconds total) { timeouts_.total = total; }
    // HTTPS only, for the address and for every redirect, which is then followed (a few hops at most);
    // without it plain HTTP is fetched too and a redirect counts as a failure.
    void setHttpsOnly(bool on) { httpsOnly_ = on; }
    // A body larger than this fails the transfer; 0: no cap.
    void setMaxBytes(std::uint64_t bytes) { maxBytes_ = bytes; }

    // True when the whole file arrived with a success status and replaced destination. The body goes to a
    // temporary file beside destination first and is renamed only when its size matches what the server
    // announced, so a failed transfer leaves an existing destination as it was. The status line says
    // "Downloading <name> ..." meanwhile, and a stop request (the window closed, the run ending) ends
    // the transfer within a second.
    bool download(const std::string& url, const std::filesystem::path& destination, bool binary);

private:
    void* handle_ = nullptr;  // CURL*, kept out of this header
    DownloadTimeouts timeouts_;
    bool httpsOnly_ = false;
    std::uint64_t maxBytes_ = 0;
};

// Downloads the data set of that file name into destination; logs the outcome.
bool gf_downloadDataFile(const std::filesystem::path& name, const std::filesystem::path& destination);
// The same with the caller's Downloader (its protocols, size cap and handle).
bool gf_downloadDataFile(Downloader& downloader, const std::filesystem::path& name,
                         const std::filesystem::path& destination);

} // namespace qrv
