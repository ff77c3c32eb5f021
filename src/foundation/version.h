// Version numbers of the program and its data sets: "major.minor.patch" or a small JSON object.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

struct VersionData {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;

    VersionData() = default;
    VersionData(std::int32_t ma, std::int32_t mi, std::int32_t pa) : major(ma), minor(mi), patch(pa) {}
    explicit VersionData(const std::string& text);

    std::string toString() const;
    auto operator<=>(const VersionData&) const = default;
};

extern const VersionData g_programVersion;
inline constexpr const char* kProgramName = "Marelby_P3D";
inline constexpr const char* kSimulatorLabel = "Prepar3D v5/v6";

} // namespace qrv
