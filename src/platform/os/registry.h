// The system registry's stand-in: a small UTF-8 text file with one entry per line,
//
//   HKEY_LOCAL_MACHINE\SOFTWARE\Lockheed Martin\Prepar3D v6\SetupPath=/opt/Prepar3D v6
//   HKEY_LOCAL_MACHINE\SOFTWARE\Lockheed Martin\Prepar3D v5
//
// "key\value=data" sets a value; a line without '=' only makes the key exist. Every key also exists
// when a key below it does. Key and value names compare without regard to ASCII case, as the registry's
// do. The data is a string value unless it is written "dword:..." or "hex...:..." (the export notation of
// other value types). Blank lines and lines starting with '#' or ';' are ignored; the last line of a
// value wins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qrv::os {

// False when the file cannot be read or holds no such key.
bool registryKeyExists(const std::filesystem::path& file, std::string_view key);

// The string data of a value; nothing when the file, the key or the value is missing, or when the value
// is of another type than a string.
std::optional<std::string> registryReadString(const std::filesystem::path& file, std::string_view key,
                                              std::string_view valueName);

} // namespace qrv::os
