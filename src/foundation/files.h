// Small file-system helpers: kept generations of a file, quiet removal, folder clean-up and counting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// Relative folder and file names, resolved against the program folder (the current folder).
inline const std::filesystem::path g_inputFolder{"input"};
inline const std::filesystem::path g_dbaseEncPath = g_inputFolder / "dbase.enc";
inline const std::filesystem::path g_airportsEncPath = g_inputFolder / "airports.enc";
inline const std::filesystem::path g_aigRegcodesEncPath = g_inputFolder / "AIG-regcodes.enc";
inline const std::filesystem::path g_outputFolder{"output"};
inline const std::filesystem::path g_liveriesScannedPath = g_outputFolder / "LiveriesScanned.xml";
inline const std::filesystem::path g_tbloFolder{"tblo"};
inline const std::filesystem::path g_myThirdpartyFolder = std::filesystem::path("airports") / "my_thirdparty";
inline const std::filesystem::path g_installerExe{"install_new_version.exe"};
inline const std::filesystem::path g_newVersionFolder{"new_version"};
inline const std::filesystem::path g_releaseNotesPdf{"ReleaseNotes.pdf"};

// "Log.txt" -> "Log0.txt": a "0" before the last "." of the file name; empty when the name has no ".".
std::filesystem::path gf_generationName(const std::filesystem::path& path);

bool gf_save1GenerationOf(const std::filesystem::path& path);
bool gf_saveUpto3GenerationsOf(const std::filesystem::path& path);
void gf_removeFile(const std::filesystem::path& path);
void gf_removeFilesFromDirectory(const std::filesystem::path& folder);
void gf_removeXMLFilesFromDirectory();
std::int64_t gf_countFilesInDirectory(const std::filesystem::path& folder);
std::vector<std::string> gf_listThirdpartyAirportFiles();
bool gf_upperEquals(std::string_view upper, std::string text);
int gf_toUpperChar(unsigned char c);

} // namespace qrv
