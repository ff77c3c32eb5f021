// The shared ADS-B recordings as the repository's converter (tools/adsb2traffic) turns them into the
// traffic application's datagram lines, for the tests that play real traffic.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::test {

// The comma-separated fields of one datagram line; a line ending in a comma has an empty last field.
std::vector<std::string> splitDatagram(std::string_view line);
std::string joinDatagram(const std::vector<std::string>& fields);

// Runs the converter with `args` (its options and the recording, e.g. {"--align", path}) writing into
// `out`, and gives the lines written. A converter that fails fails the calling test with its output.
std::vector<std::string> convertRecording(const std::vector<std::string>& args, const std::filesystem::path& out);

// A file of the shared recordings (../shared/data/adsb).
std::filesystem::path sharedRecording(const std::string& name);

} // namespace qrv::test
