// Where the simulator (version 5 or 6) is installed, as its installer recorded it in the registry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qrv {

// Whether the registry key of version 5 / 6 exists; looked up once during static initialisation and not
// changed by the program afterwards (tests of the start-up set them to the case they drive).
extern bool g_p3dV5Installed;
extern bool g_p3dV6Installed;

// True when the key of that version (5 or 6) exists. Never throws.
bool gf_isP3dInstalled(std::int32_t version);
// The key's "SetupPath" string value; empty when the key or the value is missing or not a string.
// Never throws.
std::wstring gf_p3dSetupPath(std::int32_t version);

// The registry stand-in this platform reads: "registry.txt" in the user's data folder.
std::filesystem::path gf_registryFile();
// Points the lookups at another file (tests write their own).
void gf_setRegistryFile(const std::filesystem::path& file);

} // namespace qrv
