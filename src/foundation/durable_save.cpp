/*
 * Writes a file's new content under a temporary name in the same folder and renames it over the
 * target, so readers meet either the old or the new version. DurableFile carries one save: the
 * constructor creates the temporary file, write() fills it, and commit() flushes, closes and
 * renames. The first failure is kept in the object and comes out at commit(), so a caller may
 * ignore the results before it. The name built for a save is the one the clean-up later parses to
 * find the saving process.
 */
#include "foundation/durable_save.h"

#include "foundation/log.h"
#include "foundation/window_state.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

// Must run straight after the failing call, since a later library call may overwrite errno.
std::string lf_errnoText(const char* step)
{
    return fmt::format("{}: {}", step, std::strerror(errno));
}

// Every byte, also after a short write or a signal.
bool lf_writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write returns fewer bytes than asked, so only the written part is dropped and
        // the loop goes on with the rest.
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The rename is only on the disk once the folder's entry is.
bool lf_syncFolder(const fs::path& folder)
{
    // A bare file name has an empty parent path, which stands for the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The pid of "<file>.<pid>.<n>.tmp", or 0 when the name is not one of a save.
pid_t lf_saverOf(const std::string& name)
{
    // Parsed from the right, because the file's own name may contain dots: "a.b.1234.0.tmp" gives
    // the counter "0", then the pid 1234.
    if (name.size() <= kTemporarySuffix.size() || !name.ends_with(kTemporarySuffix))
        return 0;
    const std::string_view stem(name.data(), name.size() - kTemporarySuffix.size());
    const auto counterDot = stem.rfind('.');
    if (counterDot == std::string_view::npos || counterDot + 1 == stem.size())
        return 0;
    // With the dot at 0, counterDot - 1 below would wrap round and search the whole stem.
    if (counterDot == 0)
        return 0;
    const std::string_view counter = stem.substr(counterDot + 1);
    const auto pidDot = stem.rfind('.', counterDot - 1);
    if (pidDot == std::string_view::npos || pidDot == 0)
        return 0;
    const std::string_view pidText = stem.substr(pidDot + 1, counterDot - pidDot - 1);
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(counter) || !digits(pidText))
        return 0;
    pid_t pid = 0;
    // A number too large for pid_t fails here, and 0 is refused because kill() would take it for
    // the caller's own process group.
    const auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0)
        return 0;
    return pid;
}

bool lf_isRunning(pid_t pid)
{
    // Signal 0 is not delivered, it only checks the target; EPERM means that the process exists
    // but belongs to someone else.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

fs::path gf_saveTemporaryPath(const fs::path& path)
{
    // Atomic, so that two threads saving the same file at once get different temporary names.
    static std::atomic<unsigned> counter{0};
    fs::path temporary = path;
    // += extends the file name without adding a separator, so the temporary file stays in the
    // target's folder and the rename within one file system.
    temporary += fmt::format(".{}.{}{}", ::getpid(), counter.fetch_add(1), kTemporarySuffix);
    return temporary;
}

// The temporary name is built from path_, not from the parameter, which has been moved from by
// then. A failed open does not throw; it is kept in error_ and makes write() and commit() fail.
DurableFile::DurableFile(fs::path path, Flush flush)
    : path_(std::move(path)), temporary_(gf_saveTemporaryPath(path_)), flush_(flush)
{
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        error_ = lf_errnoText("create");
}

// Cleans up a save that was never committed; commit() leaves fd_ at -1 and temporary_ empty, so
// nothing is left to do after it.
DurableFile::~DurableFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
    }
}

bool DurableFile::write(std::string_view bytes)
{
    if (!error_.empty())
        return false;
    if (!lf_writeAll(fd_, bytes)) {
        error_ = lf_errnoText("write");
        return false;
    }
    return true;
}

bool DurableFile::commit(std::string& error)
{
    // The reason arrives as finished text, so the close and remove here cannot disturb the errno
    // it was made from.
    const auto fail = [&](std::string reason) {
        error = std::move(reason);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        std::error_code ec;
        fs::remove(temporary_, ec);
        temporary_.clear();
        return false;
    };
    if (!error_.empty())
        return fail(error_);
    // The data has to reach the disk before the rename; otherwise a power loss could leave the new
    // name on incomplete content.
    if (flush_ == Flush::toDisk && ::fsync(fd_) != 0)
        return fail(lf_errnoText("fsync"));
    // fd_ is given up before the close, so that neither fail() nor the destructor closes the same
    // number again when close() reports an error.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(lf_errnoText("close"));
    if (::rename(temporary_.c_str(), path_.c_str()) != 0)
        return fail(lf_errnoText("rename"));
    // The temporary name is gone after the rename, and the destructor must not try to remove it.
    temporary_.clear();
    if (flush_ == Flush::toDisk && !lf_syncFolder(path_.parent_path())) {
        // The new file is in place; only its survival of a power loss is not certain.
        gf_logError(
            "{} saved, but its folder could not be flushed: {}", path_.string(), std::strerror(errno));
    }
    return true;
}

bool gf_replaceFileDurably(const fs::path& path, std::string_view content, std::string& error)
{
    // The result of write() can be ignored: commit() returns its error and removes the temporary
    // file.
    DurableFile file(path);
    file.write(content);
    return file.commit(error);
}

bool gf_replaceFileAtomically(const fs::path& path, std::string_view content, std::string& error)
{
    DurableFile file(path, DurableFile::Flush::none);
    file.write(content);
    return file.commit(error);
}

// Takes a file that is already written, so it is opened just to flush its data before the rename.
// On failure the source is left where it is, and a target on another file system fails at the
// rename.
bool gf_moveFileDurably(const fs::path& from, const fs::path& to, std::string& error)
{
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = lf_errnoText("open");
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        error = lf_errnoText("fsync");
    ::close(fd);
    if (!synced)
        return false;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = lf_errnoText("rename");
        return false;
    }
    // The move has already happened, so a failed folder flush is logged but still counts as
    // success.
    if (!lf_syncFolder(to.parent_path()))
        gf_logError(
            "{} saved, but its folder could not be flushed: {}", to.string(), std::strerror(errno));
    return true;
}

void gf_reportFailedSave(const fs::path& path, const std::string& error)
{
    const std::string text = fmt::format("Saving {} failed: {}", path.string(), error);
    gf_logError(text);
    gf_setStatus(text);
}

int gf_removeLeftoverSaves(const fs::path& folder)
{
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // A folder that is missing or cannot be opened counts as having nothing to remove.
    if (ec)
        return 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        const pid_t saver = lf_saverOf(it->path().filename().string());
        // This process's own files may belong to a save still under way in another thread.
        if (saver == 0 || saver == ::getpid() || lf_isRunning(saver))
            continue;
        std::error_code removeError;
        // remove() gives false without an error when the file has already gone, which is then
        // neither counted nor logged.
        if (fs::remove(it->path(), removeError)) {
            ++removed;
            gf_log("Removed {}, left by an interrupted save", it->path().string());
        } else if (removeError) {
            gf_logError("Could not remove {}, left by an interrupted save: {}", it->path().string(),
                        removeError.message());
        }
    }
    return removed;
}

} // namespace qrv
