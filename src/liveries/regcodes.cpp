// Readers of the registration-code lists.
//
// "AIG-regcodes.xml":
//   <root><meta>...</meta>
//     <AIG-regcodes><livery title="Boeing 737-800 KLM" reg="PH-BXA" special="false"/></AIG-regcodes>
//   </root>
//
// A user file, one livery per line, fields separated by ";":
//   Boeing 737-800 KLM                     a title not to be used
//   Boeing 737-800 KLM;PH-BXA,PH-BXB       the registrations that wear it
//   Boeing 737-800 KLM;PH-BXA,PH-BXB;#     the same, a special livery
#include "liveries/regcodes.h"

#include <exception>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "foundation/files.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/text_file.h"
#include "foundation/xml_conventions.h"

namespace qrv {

namespace fs = std::filesystem;

namespace {

// Turns the two registration lists into RegcodeEntry values appended to the caller's list. The AIG
// reader walks one XML document; the user-file reader walks a folder and hands each non-empty line
// to lf_readMyRegcodesLine, where the number of fields and of registrations decides the kind of
// entry. A bad line or a repeated livery is logged and passed over while reading goes on, so a
// failing return value can still come with new entries in the list. Nothing is kept between calls.
constexpr std::size_t kMinRegLength = 3;
constexpr std::size_t kMaxRegLength = 12;
constexpr std::size_t kLinesReserve = 1024;

const char* lf_liveryWord(std::size_t count)
{
    return count == 1 ? "livery" : "liveries";
}

bool lf_validRegLength(const std::string& reg)
{
    // Both bounds are allowed: "PH-BXA" with its 6 characters passes, a code of 2 or of 13 fails.
    return reg.size() >= kMinRegLength && reg.size() <= kMaxRegLength;
}

// The last field is pushed before the return, so the result is never empty and a trailing
// semicolon adds an empty field: "A;B;" gives "A", "B" and "".
std::vector<std::string> lf_splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = line.find(';', start);
        fields.push_back(gf_trim(std::string_view(line).substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

// One line of a user file; false when it had an error (logged).
bool lf_readMyRegcodesLine(const std::string& line, const fs::path& file, std::list<RegcodeEntry>& entries)
{
    const auto fields = lf_splitFields(line);
    const std::size_t n = fields.size();
    // A line of blanks ends here too, as one empty field, and counts as no error.
    if (n == 1) {
        if (!fields[0].empty())
            entries.push_back(RegcodeEntry{fields[0], {}, false});
        return true;
    }
    if (n > 3) {
        gf_logError("{}: wrong format '{}'", file.string(), line);
        return false;
    }
    std::list<std::string> regs = gf_splitToList(fields[1]);
    // When the second field yields no registration, nothing is stored: an entry with empty regs
    // would mean a title not to be used.
    if (regs.empty())
        return true;
    // A livery with a single registration becomes special with or without the "#"; the third field
    // is not looked at.
    if (regs.size() == 1) {
        if (!lf_validRegLength(regs.front())) {
            gf_logError("wrong regcode length '{}' in {}", regs.front(), file.string());
            return false;
        }
        entries.push_back(RegcodeEntry{fields[0], std::move(regs), true});
        return true;
    }
    const bool special = n == 3 && fields[2] == "#";
    bool ok = true;
    // Erasing returns the next position, so the iterator advances by hand. "PH-BXA,X" logs and
    // drops "X", stores the entry with "PH-BXA" and returns false.
    for (auto it = regs.begin(); it != regs.end();) {
        if (lf_validRegLength(*it)) {
            ++it;
            continue;
        }
        gf_logError("wrong regcode length '{}' in {}", *it, file.string());
        ok = false;
        it = regs.erase(it);
    }
    // Reached when every code was dropped; storing the entry now would turn it into a title not to
    // be used.
    if (regs.empty()) {
        gf_logError("{} ; regs empty?", file.string());
        return ok;
    }
    entries.push_back(RegcodeEntry{fields[0], std::move(regs), special});
    return ok;
}

} // namespace

int gf_readAigRegcodes(std::list<RegcodeEntry>& entries)
{
    const fs::path& path = g_aigRegcodesXmlPath;
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) {
        gf_logError("Failed to load {}", path.string());
        if (fs::exists(path))
            fs::remove(path);
        return 0;
    }
    if (!gf_readMeta(doc, false))
        return 0;
    // In pugixml a child of a missing node is itself a null node, so one test covers a missing
    // root as well.
    const pugi::xml_node list = doc.child("root").child("AIG-regcodes");
    if (!list) {
        gf_logError("No <AIG-regcodes> node found in XML.");
        return 0;
    }
    int result = 1;
    std::string previous;
    for (const pugi::xml_node livery : list.children("livery")) {
        std::string title = livery.attribute("title").as_string();
        if (title.empty())
            continue;
        // Compares neighbours only: titles A, A, B, A leave A, B, A in the list and make the
        // result 0.
        if (title == previous) {
            gf_logError("Duplicate title '{}' (same as previous)", title);
            result = 0;
            continue;
        }
        // Copied before the title is moved into the entry below, which leaves the local string
        // unspecified.
        previous = title;
        entries.push_back(RegcodeEntry{std::move(title), gf_splitToList(livery.attribute("reg").as_string()),
                                       livery.attribute("special").as_bool()});
    }
    gf_log("{} {} read from {}", entries.size(), lf_liveryWord(entries.size()),
           path.filename().string());
    return result;
}

bool gf_readMyRegcodes(const fs::path& folder, std::list<RegcodeEntry>& entries)
{
    bool result = true;
    try {
        // The directory order is unspecified, so no file can be relied on to be read, and its
        // entries appended, after another.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file() || !gf_upperEquals(".TXT", entry.path().extension().string()))
                continue;
            gf_log("Processing regcodes file '{}'", entry.path().string());
            TextFile file{entry.path(), {}};
            // A file that cannot be read is skipped and does not change the result.
            const auto read = file.readLines(kLinesReserve);
            if (!read)
                continue;
            for (const std::string& line : read.lines) {
                if (line.empty())
                    continue;
                if (!lf_readMyRegcodesLine(line, entry.path(), entries))
                    result = false;
            }
        }
        gf_log("{} {}", entries.size(), lf_liveryWord(entries.size()));
        return result;
    } catch (const std::exception& e) {
        // A missing folder ends up here as well; entries appended before the exception stay in the
        // list.
        gf_logError("Error reading regcode files in {}, what: {}", folder.string(), e.what());
        return false;
    }
}

} // namespace qrv
