// Kept generations of a file, quiet removal, folder clean-up and counting.
#include "foundation/files.h"

#include "foundation/helpers.h"
#include "foundation/log.h"

#include <cctype>
#include <fmt/format.h>
#include <system_error>

namespace qrv {

namespace fs = std::filesystem;

// Applied again to its own result it names the next older generation: "Log.txt", "Log0.txt",
// "Log00.txt".
fs::path gf_generationName(const fs::path& path)
{
    // Only the file name counts: a dot in a folder name ("a.b/Log") must not take the "0".
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string generation = name;
    generation.insert(dot, "0");
    return path.parent_path() / generation;
}

namespace {

// A missing source counts as success, since early on there are no older generations to copy; an
// existing target is overwritten.
bool lf_copyStep(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    const auto st = fs::status(source, ec);
    // Tested before ec, because a missing file may set ec as well and is no error here.
    if (st.type() == fs::file_type::not_found)
        return true;
    if (ec) {
        gf_logError("exists({}): {}", source.string(), ec.message());
        return false;
    }
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        gf_logError("copy {} -> {} failed: {}", source.string(), target.string(), ec.message());
        return false;
    }
    return true;
}

// Removes the regular files directly in the folder for which take returns true; subfolders stay. A
// missing folder is silently fine, and exceptions end in the log under fnName instead of reaching
// the caller.
template <typename Keep>
void lf_removeFilesWhere(const fs::path& folder, const char* fnName, Keep&& take)
{
    try {
        std::error_code ec;
        const auto st = fs::status(folder, ec);
        if (st.type() == fs::file_type::not_found)
            return;
        if (ec)
            throw fs::filesystem_error("status", folder, ec);
        if (!fs::is_directory(st))
            return;
        for (const auto& entry : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
            if (!entry.is_regular_file() || !take(entry.path()))
                continue;
            // An error code of its own per file, so one file that cannot be removed does not end
            // the loop.
            std::error_code rec;
            fs::remove(entry.path(), rec);
            if (rec)
                gf_logError("Failed to remove {} ({})", entry.path().string(), rec.message());
        }
    } catch (const std::exception& e) {
        gf_logError("{} exception: {}", fnName, e.what());
    }
}

// upperExt must be in upper case and include the dot, as extension() does.
bool lf_hasExtension(const fs::path& p, std::string_view upperExt)
{
    return gf_upperEquals(upperExt, p.extension().string());
}

} // namespace

bool gf_save1GenerationOf(const fs::path& path)
{
    const auto g1 = gf_generationName(path);
    if (g1.empty()) {
        gf_logError("gf_save1GenerationOf: no dot in filename: {}", path.string());
        return false;
    }
    return lf_copyStep(path, g1);
}

// Leaves the file itself in place and overwrites the oldest generation.
bool gf_saveUpto3GenerationsOf(const fs::path& path)
{
    const auto g1 = gf_generationName(path);
    if (g1.empty()) {
        gf_logError("gf_saveUpto3GenerationsOf: no dot in filename: {}", path.string());
        return false;
    }
    const auto g2 = gf_generationName(g1);
    const auto g3 = gf_generationName(g2);
    // Oldest first, so each generation is copied on before it is overwritten: Log00 to Log000,
    // Log0 to Log00, then Log to Log0.
    bool ok = lf_copyStep(g2, g3);
    // The copy stands left of && so that it runs even when an earlier step failed; the result
    // still remembers that failure.
    ok = lf_copyStep(g1, g2) && ok;
    ok = lf_copyStep(path, g1) && ok;
    return ok;
}

// A missing file is not an error, and a failed removal is logged without telling the caller.
void gf_removeFile(const fs::path& path)
{
    if (!fs::exists(path))
        return;
    std::error_code ec;
    fs::remove(path, ec);
    if (ec)
        gf_logError("Warning: could not remove {}, errorcode: {}", path.string(), ec.message());
}

void gf_removeFilesFromDirectory(const fs::path& folder)
{
    lf_removeFilesWhere(folder, "gf_removeFilesFromDirectory", [](const fs::path&) { return true; });
}

void gf_removeXMLFilesFromDirectory()
{
    lf_removeFilesWhere(g_tbloFolder, "gf_removeXMLFilesFromDirectory",
                        [](const fs::path& p) { return lf_hasExtension(p, ".XML"); });
}

// Counts regular files directly in the folder, not in subfolders; a missing folder gives 0.
std::int64_t gf_countFilesInDirectory(const fs::path& folder)
{
    if (!fs::exists(folder))
        return 0;
    std::int64_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            ++n;
    return n;
}

// Returns the names without extension, in the order the system lists them, which is not sorted.
std::vector<std::string> gf_listThirdpartyAirportFiles()
{
    std::vector<std::string> names;
    if (!fs::exists(g_myThirdpartyFolder))
        return names;
    names.reserve(512);
    for (const auto& entry : fs::directory_iterator(g_myThirdpartyFolder)) {
        if (!entry.is_regular_file() || !lf_hasExtension(entry.path(), ".XML"))
            continue;
        const std::string stem = entry.path().stem().string();
        // Only four-character stems are taken: "ABCD.xml" gives "ABCD", while "ABCD_old.xml" is
        // passed over.
        if (stem.size() == 4)
            names.push_back(stem);
    }
    return names;
}

// Only text is converted, so a lower-case letter in upper can never match.
bool gf_upperEquals(std::string_view upper, std::string text)
{
    return upper == gf_asciiUpper(std::move(text));
}

int gf_toUpperChar(unsigned char c)
{
    // The outer cast keeps bytes above 127 from coming back as negative numbers where char is
    // signed.
    return static_cast<unsigned char>(gf_asciiToUpper(static_cast<char>(c)));
}

} // namespace qrv
