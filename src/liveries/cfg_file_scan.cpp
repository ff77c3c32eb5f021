// The worker task for one aircraft.cfg or sim.cfg file.
//
//   [General]
//   atc_model=B738
//   [fltsim.0]
//   title=Boeing 737-800 KLM
//   ...
#include "liveries/cfg_file_scan.h"

#include <fmt/format.h>

#include "dbase/dbase.h"
#include "foundation/log.h"
#include "foundation/text_encoding.h"
#include "foundation/text_file.h"
#include "liveries/cfg_keys.h"
#include "liveries/cfg_section.h"
#include "liveries/scan_reports.h"

namespace qrv {

namespace {

// A "[" this early in a line starts some other section ("  [General]"); later it is part of a value.
constexpr std::size_t kSectionBracketColumns = 6;

bool lf_opensOtherSection(const std::string& line)
{
    const std::size_t bracket = line.find('[');
    return bracket != std::string::npos && bracket < kSectionBracketColumns;
}

std::list<LiveryData> lf_scanFile(std::uint32_t ordinal, const std::filesystem::path& path)
{
    const ThreadLines threadLines;
    std::vector<std::string>& lines = threadLines.lines();
    if (!lf_readCfgForTask(CfgTask::regular, path, lines)) {
        return {};
    }
    if (!lf_checkFltsimNumbers(lines, path)) {
        return {};
    }
    const std::string fileType = lf_fileAircraftType(path, lines);
    if (fileType.empty()) {
        return {};
    }
    const SectionPathCache pathCache;
    return lf_fltSimSections(ordinal, lines, fileType, path, path.parent_path());
}

} // namespace

namespace {
// A worker thread's buffers, kept from file to file: a scan reads thousands of files, and a fresh
// buffer of 4096 lines for each would cost the system a memory mapping and its page faults each time,
// with every worker thread waiting for the others on the mapping lock.
thread_local std::vector<std::string> t_lines;
thread_local std::string t_content;
thread_local bool t_linesInUse = false;
} // namespace

ThreadLines::ThreadLines() : own_(t_linesInUse)
{
    if (own_) {
        lines_.reserve(kReservedLines);
        return;
    }
    t_linesInUse = true;
    if (t_lines.capacity() < kReservedLines) t_lines.reserve(kReservedLines);
}

ThreadLines::~ThreadLines()
{
    if (own_) return;
    // The line strings stay with their room for the next file, whose read writes its lines into them;
    // a file of very many lines does not keep its buffer for the rest of the process.
    if (t_lines.capacity() > 4 * kReservedLines) std::vector<std::string>().swap(t_lines);
    t_linesInUse = false;
}

std::vector<std::string>& ThreadLines::lines() const
{
    return own_ ? lines_ : t_lines;
}

CfgRead lf_readCfgLines(const std::filesystem::path& path, std::vector<std::string>& lines)
{
    // One open and one read: the encoding is told from the bytes read. Only a file that cannot be
    // opened is looked at again, to tell a vanished file from one that may not be read.
    std::string& content = t_content;
    if (!gf_readFileBytes(path, content)) {
        lines.clear();
        std::error_code ec;
        // A file that vanished, or whose status cannot be read, ends the task quietly.
        return !std::filesystem::exists(path, ec) || ec ? CfgRead::missing : CfgRead::notOpened;
    }
    const bool read = gf_linesAsUtf8(gf_detectCharsetOfBytes(content), content, path, lines);
    if (content.capacity() > (std::size_t(1) << 20)) std::string().swap(content);
    return read ? CfgRead::read : CfgRead::failed;
}

bool lf_readCfgForTask(CfgTask task, const std::filesystem::path& path, std::vector<std::string>& lines)
{
    switch (lf_readCfgLines(path, lines)) {
    case CfgRead::missing:
        if (task == CfgTask::regular)
            return false;
        [[fallthrough]];
    case CfgRead::notOpened:
        if (task == CfgTask::ivao)
            gf_logError("! No text encoding detected for {}", lf_pathUtf8(path));
        else
            gf_log("! No text encoding detected for {}", lf_pathUtf8(path));
        return false;
    case CfgRead::failed:
        gf_log("! Failed reading {}", lf_pathUtf8(path));
        return false;
    case CfgRead::read:
        break;
    }
    return true;
}

WorkerCountGuard::~WorkerCountGuard()
{
    g_activeWorkers.fetch_sub(1);
}

std::list<LiveryData> lf_searchLiveriesinFile(std::uint32_t ordinal, std::filesystem::path path)
{
    WorkerCountGuard countGuard;
    try {
        return lf_scanFile(ordinal, path);
    } catch (const std::exception& e) {
        gf_log("! Exception in lf_searchLiveriesinFile {}: {}", lf_pathUtf8(path), e.what());
        throw;
    }
}

std::string lf_checkedAircraftType(const std::string& model, const std::filesystem::path& path)
{
    if (dbaseAircrafts.contains(model)) {
        return model;
    }
    if (const auto fix = dbaseFixes.find(model); fix != dbaseFixes.end()) {
        lf_addFixesLine(fmt::format("Model fix: {} found in {} changed into {}", model, path.string(), fix->second));
        return fix->second;
    }
    lf_addInvalidModelCode(model, path);
    return {};
}

std::string lf_fileAircraftType(const std::filesystem::path& path, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        const std::string model = lf_atcModelValue(line);
        if (!model.empty()) {
            return lf_checkedAircraftType(model, path);
        }
    }
    lf_addInvalidAircraftCfgFile("Line atc_model= is missing in [General] section of " + path.string());
    return {};
}

void lf_addInvalidModelCode(const std::string& code, const std::filesystem::path& path)
{
    invalidModelCodes.add(fmt::format("{:16} in {}", code, path.string()));
}

std::list<LiveryData> lf_fltSimSections(std::uint32_t ordinal, const std::vector<std::string>& lines,
                                        const std::string& fileType, const std::filesystem::path& path,
                                        const std::filesystem::path& folder)
{
    std::list<LiveryData> result;
    lf_forEachFltsimSection(lines, lf_opensOtherSection, [&](std::vector<std::string>& section) {
        result.splice(result.end(), lf_procesFltSimSection(ordinal, section, fileType, path, folder));
    });
    return result;
}

std::string lf_pathUtf8(const std::filesystem::path& path)
{
    // The native text is bytes here; bytes that are no UTF-8 become U+FFFD so the log stays UTF-8.
    const std::string& raw = path.native();
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        if (const std::size_t length = gf_utf8SequenceAt(raw, i).length; length > 0) {
            out.append(raw, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace qrv
