// The simulator's install path from the registry (on this platform its file stand-in, platform/os/registry).
#include "foundation/install_path.h"

#include "foundation/text_encoding.h"
#include "foundation/version.h"
#include "platform/os/os.h"
#include "platform/os/registry.h"

#include <mutex>

namespace qrv {

namespace {

constexpr const char* kRegistryFileName = "registry.txt";
constexpr const char* kSetupPathValue = "SetupPath";

std::mutex g_registryFileMutex;
std::filesystem::path g_registryFileOverride;

// The key the simulator's installer writes, per version; other versions have none.
std::string lf_versionKey(std::int32_t version)
{
    switch (version) {
    case 5: return "HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5";
    case 6: return "HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v6";
    default: return {};
    }
}

} // namespace

std::filesystem::path gf_registryFile()
{
    {
        std::lock_guard lock(g_registryFileMutex);
        if (!g_registryFileOverride.empty())
            return g_registryFileOverride;
    }
    // The data folder, formed as g_dataFolder is but without it: this runs during static initialisation,
    // where g_dataFolder of another file may not be made yet.
    const std::filesystem::path appData = os::appDataPath();
    if (appData.empty())
        return {};
    return appData / kProgramName / kRegistryFileName;
}

void gf_setRegistryFile(const std::filesystem::path& file)
{
    std::lock_guard lock(g_registryFileMutex);
    g_registryFileOverride = file;
}

bool gf_isP3dInstalled(std::int32_t version)
{
    try {
        const std::string key = lf_versionKey(version);
        const std::filesystem::path file = gf_registryFile();
        return !key.empty() && !file.empty() && os::registryKeyExists(file, key);
    } catch (...) {
        return false;
    }
}

std::wstring gf_p3dSetupPath(std::int32_t version)
{
    try {
        const std::string key = lf_versionKey(version);
        const std::filesystem::path file = gf_registryFile();
        if (key.empty() || file.empty())
            return {};
        const auto path = os::registryReadString(file, key, kSetupPathValue);
        return path ? utf8_to_wide(*path) : std::wstring();
    } catch (...) {
        return {};
    }
}

bool g_p3dV5Installed = gf_isP3dInstalled(5);
bool g_p3dV6Installed = gf_isP3dInstalled(6);

} // namespace qrv
