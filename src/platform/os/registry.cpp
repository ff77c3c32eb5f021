// The registry stand-in: a text file of "key\value=data" lines, read afresh on every lookup (it is tiny and
// read a few times per start-up).
#include "platform/os/registry.h"

#include <fstream>
#include <vector>

namespace qrv::os {

namespace {

struct Entry {
    std::string key;
    std::optional<std::string> valueName;  // none: a line that only makes the key exist
    // Kept as written, with any type prefix; lf_isStringData judges it later.
    std::string data;
};

// ASCII only and independent of the locale, so the bytes of other UTF-8 characters stay as they
// are.
char lf_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool lf_iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lf_lower(a[i]) != lf_lower(b[i]))
            return false;
    return true;
}

// Lets "A\B\" and "A\B" name the same key, in the file as well as in a query.
std::string_view lf_withoutTrailingSeparators(std::string_view key)
{
    while (!key.empty() && key.back() == '\\')
        key.remove_suffix(1);
    return key;
}

// No result means the file could not be opened or read; a readable file without entries gives an
// empty list.
std::optional<std::vector<Entry>> lf_readEntries(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    std::vector<Entry> entries;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // The stream is binary, so a line ending in CR LF still carries its CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A byte order mark can only open the file; left in place it would become part of the
        // first key.
        if (first && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        first = false;
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            entries.push_back({std::string(lf_withoutTrailingSeparators(line)), std::nullopt, {}});
            continue;
        }
        const std::string_view left = std::string_view(line).substr(0, eq);
        // The first '=' ends the name and the last backslash before it ends the key:
        // "A\B\Path=/opt/x=1" gives key "A\B", value "Path" and data "/opt/x=1".
        const auto sep = left.rfind('\\');
        if (sep == std::string_view::npos || sep == 0)
            continue;  // a value without a key
        entries.push_back({std::string(left.substr(0, sep)), std::string(left.substr(sep + 1)), line.substr(eq + 1)});
    }
    // getline also stops on a read error; a list cut short that way is not passed off as complete.
    if (in.bad())
        return std::nullopt;
    return entries;
}

bool lf_isStringData(std::string_view data)
{
    return !(data.starts_with("dword:") || data.starts_with("hex:") || data.starts_with("hex("));
}

} // namespace

bool registryKeyExists(const std::filesystem::path& file, std::string_view key)
{
    try {
        key = lf_withoutTrailingSeparators(key);
        if (key.empty())
            return false;
        const auto entries = lf_readEntries(file);
        if (!entries)
            return false;
        for (const auto& e : *entries) {
            if (lf_iequals(e.key, key))
                return true;
            // A key below makes its parents exist: "A\B\C" answers for "A\B" because a backslash
            // follows the first 3 characters, while "A\BC" does not. The size test comes first to
            // keep the index in range.
            if (e.key.size() > key.size() && e.key[key.size()] == '\\' &&
                lf_iequals(std::string_view(e.key).substr(0, key.size()), key))
                return true;
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> registryReadString(const std::filesystem::path& file, std::string_view key,
                                              std::string_view valueName)
{
    try {
        key = lf_withoutTrailingSeparators(key);
        const auto entries = lf_readEntries(file);
        if (!entries)
            return std::nullopt;
        const Entry* found = nullptr;
        // Runs to the end instead of stopping at a match, so the last line wins. The type is
        // tested only afterwards: a later "dword:" line hides an earlier string.
        for (const auto& e : *entries)
            if (e.valueName && lf_iequals(e.key, key) && lf_iequals(*e.valueName, valueName))
                found = &e;
        if (!found || !lf_isStringData(found->data))
            return std::nullopt;
        // Returns a copy, as found points into entries, which ends here.
        return found->data;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qrv::os
