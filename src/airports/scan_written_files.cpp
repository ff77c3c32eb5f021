/*
 * Decides which files in the user folders a scan may overwrite or delete, by keeping two sets of
 * path keys: those of the last scan, read from the record, and those of the running one.
 * gf_beginScanRecord loads the first set and must run before any write. Worker tasks then pass
 * their files through gf_writeScanFile, which adds each accepted path to the second set.
 * gf_endScanRecord compares the sets, deletes what was not written again and saves the record. One
 * mutex guards both sets and the flag, and it is not held during file access.
 */
#include "airports/scan_written_files.h"

#include "airports/addon_scan.h"
#include "airports/addon_scan_log.h"
#include "foundation/durable_save.h"
#include "foundation/log.h"
#include "foundation/text_encoding.h"
#include "foundation/text_file.h"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace qrv {

namespace fs = std::filesystem;

namespace {

// Ends with the opening quote, so the date's value starts right behind the match.
constexpr std::string_view kDateEntry = "<info name=\"date\" value=\"";

// The record, shared by the scan's worker tasks.
std::mutex g_recordMutex;
std::set<std::string> g_lastScanFiles;
std::set<std::string> g_thisScanFiles;
// While this is false, ownership is also judged by a file's content or header, since no list can
// tell.
bool g_recordExisted = false;

// Keys are compared as text, so a file must be named by the same path in each scan; "a/b.txt" and
// "./a/b.txt" count as two files.
std::string lf_key(const fs::path& path)
{
    return path.generic_string();
}

// The file's bytes; false when it cannot be opened (exists then says whether it is there at all).
bool lf_readBytes(const fs::path& path, std::string& bytes, bool& exists)
{
    if (!gf_readFileBytes(path, bytes)) {
        std::error_code ec;
        // If even the existence test fails, the file counts as present, so an unreadable file is
        // not taken for a free name.
        exists = fs::exists(path, ec) || ec;
        return false;
    }
    exists = true;
    return true;
}

// The text without the value of a generated file's date, which changes every day.
std::string_view lf_withoutDate(std::string_view text, std::string_view& after)
{
    const auto at = text.find(kDateEntry);
    if (at == std::string_view::npos) {
        after = {};
        return text;
    }
    // The rest begins at the closing quote, leaving out just the value. Without a closing quote
    // the rest is empty.
    const auto valueEnd = text.find('"', at + kDateEntry.size());
    after = valueEnd == std::string_view::npos ? std::string_view{} : text.substr(valueEnd);
    return text.substr(0, at);
}

bool lf_sameContent(std::string_view old, std::string_view now)
{
    if (old == now)
        return true;
    std::string_view oldAfter;
    std::string_view nowAfter;
    const std::string_view oldBefore = lf_withoutDate(old, oldAfter);
    const std::string_view nowBefore = lf_withoutDate(now, nowAfter);
    // The first test requires a date entry in the old text; without one, only identical bytes
    // count as the same.
    return oldBefore.size() != old.size() && oldBefore == nowBefore && oldAfter == nowAfter;
}

bool lf_isAirportFile(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".xml";
}

void lf_remove(const std::string& key)
{
    std::error_code ec;
    // fs::remove also returns false for a file that is already gone, but sets no error then, so
    // that case is not logged.
    if (!fs::remove(key, ec) && ec)
        gf_logError("Failed to remove {} ({})", key, ec.message());
}

// Before the first record: the generated airport files an earlier scan left in the user folders.
void lf_removeEarlierGeneratedFiles(const std::set<std::string>& keep)
{
    for (const fs::path& folder : {g_myOrbxFolder, g_myThirdpartyFolder}) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            // A separate error code, so that one entry of unreadable type is skipped without
            // ending the walk.
            std::error_code typeEc;
            const fs::path& path = it->path();
            if (it->is_regular_file(typeEc) && lf_isAirportFile(path) && !keep.contains(lf_key(path)) &&
                gf_isScanWrittenFile(path))
                lf_remove(lf_key(path));
        }
    }
}

} // namespace

void gf_beginScanRecord()
{
    std::vector<std::string> lines;
    std::ifstream in(g_scanRecordPath, std::ios::binary);
    // Taken before reading, because reaching the end of the file changes the stream's state.
    const bool existed = static_cast<bool>(in);
    gf_readAllLines(in, lines);
    const std::lock_guard lock(g_recordMutex);
    g_lastScanFiles.clear();
    for (std::string& line : lines)
        if (!line.empty())
            g_lastScanFiles.insert(std::move(line));
    g_thisScanFiles.clear();
    g_recordExisted = existed;
}

// A path is the scan's if nothing is there or if either list names it; before the first record,
// content or header may also show it. The mutex covers the lists alone, so callers must keep two
// tasks from writing the same path at once.
bool gf_writeScanFile(const fs::path& path, std::string_view content, std::string* onDisk)
{
    const std::string key = lf_key(path);
    std::string old;
    bool exists = false;
    const bool read = lf_readBytes(path, old, exists);
    bool ours = !exists;
    bool firstRecord = false;
    {
        const std::lock_guard lock(g_recordMutex);
        ours = ours || g_thisScanFiles.contains(key) || g_lastScanFiles.contains(key);
        firstRecord = !g_recordExisted;
    }
    if (!ours && firstRecord)
        ours = (read && lf_sameContent(old, content)) || (lf_isAirportFile(path) && gf_isScanWrittenFile(path));
    if (!ours) {
        gf_scanLog(fmt::format("{}{} not written: a file of your own has that name", "===> ", path_to_utf8(path)));
        return false;
    }
    bool written = true;
    if (!read || !lf_sameContent(old, content)) {
        std::string error;
        written = gf_replaceFileAtomically(path, content, error);
        if (!written)
            gf_scanLog(fmt::format("{}Saving {} failed: {}", "===> ", path_to_utf8(path), error));
        else if (onDisk != nullptr)
            onDisk->assign(content);
    } else if (onDisk != nullptr) {
        *onDisk = std::move(old);
    }
    // Also after a failed write: the file there is still the scan's own.
    const std::lock_guard lock(g_recordMutex);
    g_thisScanFiles.insert(key);
    return written;
}

bool gf_scanWroteFile(const fs::path& path)
{
    const std::lock_guard lock(g_recordMutex);
    return g_thisScanFiles.contains(lf_key(path));
}

bool gf_isScanFile(const fs::path& path)
{
    const std::string key = lf_key(path);
    const std::lock_guard lock(g_recordMutex);
    return g_thisScanFiles.contains(key) || g_lastScanFiles.contains(key);
}

void gf_forgetScanFile(const fs::path& path)
{
    const std::string key = lf_key(path);
    const std::lock_guard lock(g_recordMutex);
    g_thisScanFiles.erase(key);
    g_lastScanFiles.erase(key);
}

void gf_endScanRecord(bool complete)
{
    std::set<std::string> last;
    std::set<std::string> now;
    bool firstRecord = false;
    {
        const std::lock_guard lock(g_recordMutex);
        // From here until the end both lists are empty, so no task may still be writing or asking
        // about files.
        last.swap(g_lastScanFiles);
        now.swap(g_thisScanFiles);
        firstRecord = !g_recordExisted;
    }
    if (complete) {
        for (const std::string& key : last)
            if (!now.contains(key))
                lf_remove(key);
        if (firstRecord)
            lf_removeEarlierGeneratedFiles(now);
    } else {
        // Files of the last scan that a stopped scan did not reach stay on record, so the next
        // complete scan can still remove them.
        now.insert(last.begin(), last.end());
    }
    std::string content;
    for (const std::string& key : now)
        content += key + '\n';
    std::string error;
    std::error_code ec;
    fs::create_directories(g_scanRecordPath.parent_path(), ec);
    const bool saved = gf_replaceFileDurably(g_scanRecordPath, content, error);
    if (!saved)
        gf_reportFailedSave(g_scanRecordPath, error);
    const std::lock_guard lock(g_recordMutex);
    g_lastScanFiles = std::move(now);
    // If the very first save fails this stays false, and the rules for a missing record apply
    // again.
    g_recordExisted = g_recordExisted || saved;
}

void gf_clearScanRecord()
{
    const std::lock_guard lock(g_recordMutex);
    g_lastScanFiles.clear();
    g_thisScanFiles.clear();
    g_recordExisted = false;
}

} // namespace qrv
