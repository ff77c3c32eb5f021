// What the fuzz targets share: a private program folder that is the current folder for the whole run,
// the fuzzer's bytes as a file in it, and a small aircraft data base for the livery parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qrv::fuzz {

// Made once (a new temporary folder, removed when the run ends) and entered as the current folder
// from LLVMFuzzerInitialize on: give the fuzzer its corpus folders and artifact prefix as absolute paths.
const std::filesystem::path& gf_programFolder();

// The bytes as the whole content of the file (folders made as needed).
void gf_writeInput(const std::filesystem::path& path, std::string_view bytes);

inline std::string_view gf_bytes(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The demo data base of data/, read through the real reader (encrypted with the build's key first).
void gf_readDemoDbase();

// The demo airports data set of data/, read through the real reader (encrypted with the build's key
// first).
void gf_readDemoAirports();

// A finding of a property the target checks itself: reported as a crash with the reason.
[[noreturn]] void gf_fail(std::string_view what);

} // namespace qrv::fuzz
