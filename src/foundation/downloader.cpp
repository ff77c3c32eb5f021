// Downloads over HTTP(S) with the libcurl easy interface: the data sets, the version list and installers.
#include "foundation/downloader.h"

#include "foundation/log.h"
#include "foundation/stop.h"
#include "foundation/version.h"
#include "foundation/window_state.h"
#include "marelby_config.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

namespace qrv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUserAgent = "MRLB";
constexpr const char* kProtocols = "http,https";
constexpr const char* kHttpsOnly = "https";
constexpr long kMaxRedirects = 5;

std::string lf_settingOrEnvironment(const char* setting, const char* variable)
{
    // A variable that is set wins even when its text is empty; the build's setting counts only
    // when the variable is absent.
    const char* value = std::getenv(variable);
    return value != nullptr ? std::string(value) : std::string(setting);
}

// Guards the three settings below. The getters return copies, so a running download is not
// affected when a setting changes.
std::mutex g_settingsMutex;
DownloadTimeouts g_defaultTimeouts;
// The environment is read once, during static initialisation; changing the variable later has no
// effect, but gf_setDownloadBase does.
std::string g_downloadBase = lf_settingOrEnvironment(MARELBY_DOWNLOAD_BASE, "MARELBY_DOWNLOAD_BASE");
fs::path g_downloadCaFile = lf_settingOrEnvironment(MARELBY_DOWNLOAD_CA_FILE, "MARELBY_DOWNLOAD_CA_FILE");

void lf_globalInit()
{
    static std::once_flag once;
    // curl_global_init is not thread-safe in every libcurl build, and Downloaders may be created
    // on several threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct WriteTarget {
    std::ofstream& out;
    std::uint64_t maxBytes = 0; // 0: no cap
    // Counts only blocks the stream accepted; download compares it with the announced length and
    // with the size on disk.
    std::uint64_t written = 0;
    bool overCap = false;
};

// libcurl calls this from curl_easy_perform; a short return makes the transfer fail (disk full, a body
// over the cap, ...).
std::size_t lf_writeBlock(char* data, std::size_t size, std::size_t count, void* target)
{
    try {
        auto& t = *static_cast<WriteTarget*>(target);
        const std::size_t n = size * count;
        // Tested before writing, so no byte over the cap reaches the file: with a cap of 1000 and
        // 900 written, a block of 200 is refused whole.
        if (t.maxBytes != 0 && t.written + n > t.maxBytes) {
            t.overCap = true;
            return 0;
        }
        t.out.write(data, static_cast<std::streamsize>(n));
        if (!t.out)
            return 0;
        t.written += n;
        return n;
    } catch (...) {
        // An exception must not travel through libcurl's C frames, so it becomes a short write.
        return 0;
    }
}

// libcurl calls this at least once a second, also while nothing arrives: a stop request ends the transfer.
int lf_progress(void* stoppedByRequest, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    if (!gf_stopping())
        return 0;
    *static_cast<bool*>(stoppedByRequest) = true;
    // A non-zero result makes libcurl abort the transfer; the flag lets download tell this apart
    // from a network error.
    return 1;
}

// The status line while a transfer runs; afterwards what it showed before comes back, unless something
// else was shown meanwhile.
class DownloadStatus {
public:
    explicit DownloadStatus(const std::string& url)
    {
        // Only the part after the last slash is shown: an address ending in "/3/dbase.enc" gives
        // "Downloading dbase.enc ...".
        const auto slash = url.find_last_of('/');
        text_ = fmt::format("Downloading {} ...", slash == std::string::npos ? url : url.substr(slash + 1));
        {
            std::lock_guard lock(g_mainWindow.statusMutex);
            before_ = g_mainWindow.statusText;
        }
        gf_setStatus(text_);
    }
    ~DownloadStatus()
    {
        bool ours = false;
        {
            std::lock_guard lock(g_mainWindow.statusMutex);
            ours = g_mainWindow.statusText == text_;
        }
        if (ours)
            gf_setStatus(before_);
    }
    DownloadStatus(const DownloadStatus&) = delete;
    DownloadStatus& operator=(const DownloadStatus&) = delete;

private:
    std::string text_;
    std::string before_;
};

// A name beside destination that no other download of it uses at the same time.
fs::path lf_temporaryPath(const fs::path& destination)
{
    std::random_device rd;
    const auto suffix = fmt::format("{:08x}", rd());
    // Kept in the destination's folder so that the final rename stays within one file system.
    // "input/dbase.enc" may become "input/.dbase.enc.part-0012ab3f".
    return destination.parent_path() / ("." + destination.filename().string() + ".part-" + suffix);
}

void lf_removeQuietly(const fs::path& p)
{
    // The error_code overload reports failure without throwing, which matters in download's catch
    // block; a missing file is no error.
    std::error_code ec;
    fs::remove(p, ec);
}

} // namespace

DownloadTimeouts gf_defaultDownloadTimeouts()
{
    std::lock_guard lock(g_settingsMutex);
    return g_defaultTimeouts;
}

void gf_setDefaultDownloadTimeouts(const DownloadTimeouts& timeouts)
{
    std::lock_guard lock(g_settingsMutex);
    g_defaultTimeouts = timeouts;
}

std::string gf_downloadBase()
{
    std::lock_guard lock(g_settingsMutex);
    // Adds the slash that gf_dataFileUrl relies on. An empty base stays empty, because
    // gf_downloadDataFile takes that to mean that downloads are not configured.
    if (!g_downloadBase.empty() && g_downloadBase.back() != '/')
        return g_downloadBase + '/';
    return g_downloadBase;
}

void gf_setDownloadBase(std::string base)
{
    std::lock_guard lock(g_settingsMutex);
    g_downloadBase = std::move(base);
}

fs::path gf_downloadCaFile()
{
    std::lock_guard lock(g_settingsMutex);
    return g_downloadCaFile;
}

void gf_setDownloadCaFile(fs::path caFile)
{
    std::lock_guard lock(g_settingsMutex);
    g_downloadCaFile = std::move(caFile);
}

std::string gf_urlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Works on bytes, and as unsigned, so that a UTF-8 byte above 127 does not format as a
        // negative number: a space becomes %20, "é" becomes %C3%A9. A slash is escaped too, so
        // pass one path segment, not a whole path.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved)
            out += ch;
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string gf_dataFileUrl(const fs::path& name)
{
    // With major version 3, "dbase.enc" gives the base followed by "3/dbase.enc".
    return fmt::format("{}{}/{}", gf_downloadBase(), g_programVersion.major, gf_urlEscape(name.string()));
}

// The default time-outs are taken once here; changing them later does not affect an existing
// Downloader.
Downloader::Downloader() : timeouts_(gf_defaultDownloadTimeouts())
{
    lf_globalInit();
    // May return null when libcurl cannot create a handle; download then returns false.
    handle_ = curl_easy_init();
}

Downloader::~Downloader()
{
    if (handle_)
        curl_easy_cleanup(static_cast<CURL*>(handle_));
}

// Receives the body into a temporary file and renames it only after all checks have passed, so a
// failed download leaves an existing destination as it was. Standard exceptions are logged and
// become false. The handle is reused by later calls and libcurl allows only one thread on it at a
// time, so threads need a Downloader each.
bool Downloader::download(const std::string& url, const fs::path& destination, bool binary)
{
    if (!handle_)
        return false;
    CURL* curl = static_cast<CURL*>(handle_);
    fs::path temporary;
    try {
        temporary = lf_temporaryPath(destination);
        std::ofstream out(temporary, binary ? std::ios::out | std::ios::binary | std::ios::trunc
                                            : std::ios::out | std::ios::trunc);
        if (!out.is_open()) {
            gf_log("Could not open output file: {}", destination.string());
            return false;
        }

        WriteTarget target{out, maxBytes_};
        bool stoppedByRequest = false;
        // Declared inside the try block, so the previous status text is restored on success,
        // failure and exception alike.
        const DownloadStatus status(url);
        // Clears the options of an earlier call, such as a size cap or protocol limit that no
        // longer applies, while open connections are kept for reuse.
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &lf_writeBlock);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
        // Makes answers of 400 and above fail the transfer, so an error page is not taken for the
        // file. Lower codes still pass and are checked after the transfer.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        // Only this branch follows redirects, and REDIR_PROTOCOLS keeps them from leading to plain
        // HTTP. In the other branch libcurl's default applies: the redirect is not followed, and
        // its 3xx status is rejected below.
        if (httpsOnly_) {
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kHttpsOnly);
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kHttpsOnly);
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
        } else {
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
        }
        // This refuses a body whose announced length is too large before it is received. A server
        // need not announce a length, so lf_writeBlock also counts the bytes.
        if (maxBytes_ != 0)
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes_));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        const fs::path caFile = gf_downloadCaFile();
        // Without a configured file, libcurl keeps its built-in choice of certificate authorities.
        if (!caFile.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        // No signals: downloads run on worker threads, and the time-outs must not rely on SIGALRM.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts_.connect.count()));
        // The two low-speed options work as a pair: the transfer ends when it stays below the rate
        // for the whole period. This catches a stalled server without limiting a slow but steady
        // download; a total of 0 means no limit to libcurl.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeouts_.lowSpeedBytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts_.lowSpeedTime.count()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeouts_.total.count()));
        // Progress reporting is off by default, and lf_progress would then not be called, so a
        // stop request could not end the transfer.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &lf_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stoppedByRequest);

        const CURLcode result = curl_easy_perform(curl);
        std::string failure;
        // The cap and the stop request come before the result code, because both also make
        // curl_easy_perform fail and would otherwise be logged as a general write or callback
        // error.
        if (target.overCap) {
            failure = fmt::format("larger than {} bytes", maxBytes_);
        } else if (stoppedByRequest) {
            failure = "stopped: the run is ending";
        } else if (result != CURLE_OK) {
            failure = curl_easy_strerror(result);
        } else {
            // An unfollowed redirect's page (or any other non-2xx answer) is not the file.
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            if (status != 0 && (status < 200 || status > 299))
                failure = fmt::format("HTTP status {}", status);
            curl_off_t announced = -1;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            // The length is -1 when the server did not announce one, and the comparison is then
            // skipped.
            if (failure.empty() && announced >= 0 && static_cast<std::uint64_t>(announced) != target.written)
                failure = fmt::format("size {} != announced {}", target.written, announced);
        }
        // Must come before the size check and the rename: the last bytes may still be buffered,
        // and an error in writing them shows only after closing.
        out.close();
        if (failure.empty() && !out)
            failure = "could not write " + temporary.string();
        if (failure.empty() && fs::file_size(temporary) != target.written)
            failure = fmt::format("size of {} != {} received", temporary.string(), target.written);
        if (!failure.empty()) {
            gf_log("Download error: '{}' for {}", failure, url);
            lf_removeQuietly(temporary);
            return false;
        }
        // On POSIX systems this replaces an existing destination in one step, so a reader sees
        // either the old file or the complete new one.
        fs::rename(temporary, destination);
        return true;
    } catch (const std::exception& e) {
        gf_log("Downloader exception: '{}', {} => {}", e.what(), url, destination.string());
        // The path is still empty if lf_temporaryPath itself threw. The stream has already been
        // closed by leaving the try block.
        if (!temporary.empty())
            lf_removeQuietly(temporary);
        return false;
    }
}

bool gf_downloadDataFile(const fs::path& name, const fs::path& destination)
{
    Downloader downloader;
    return gf_downloadDataFile(downloader, name, destination);
}

bool gf_downloadDataFile(Downloader& downloader, const fs::path& name, const fs::path& destination)
{
    // Checked before the address is built, since an empty base would leave one without a host.
    if (gf_downloadBase().empty()) {
        gf_log("No download address in this build (MARELBY_DOWNLOAD_BASE): '{}' not downloaded",
               name.string());
        return false;
    }
    const std::string url = gf_dataFileUrl(name);
    // Binary mode matters: a translated line ending would change the encrypted bytes, and the data
    // set would no longer decrypt.
    const bool ok = downloader.download(url, destination, true);
    if (ok)
        gf_log("Downloaded '{}' to '{}'", url, destination.string());
    else
        gf_logError("Downloading '{}' failed !", url);
    return ok;
}

} // namespace qrv
