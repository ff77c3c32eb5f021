// The files the add-on airports scan writes into the user folders "my_ORBX" and "my_thirdparty"
// (redirect files and generated airport files), and the record of them that lets the next scan replace
// or remove only those: a file of the same name that the user put there stays as it is.
//
// "airports/addon_scan_files.txt", one path per line as the scan wrote it, sorted:
//   airports/my_ORBX/LEAB.txt
//   airports/my_thirdparty/LEAR.xml
//
// A file is written only when its content changed (a generated file's date aside), under a temporary
// name and renamed into place, without flushing it to the disk: the scan rebuilds it from the scenery.
// Before any record exists (the first scan of this version), generated airport files of an earlier
// scan are known by their header, and a redirect file that holds exactly what the scan writes is taken
// as the scan's; every other file is the user's.
#pragma once

#include "airports/airport_lookup.h"

#include <filesystem>
#include <string_view>

namespace qrv {

inline const std::filesystem::path g_scanRecordPath = g_airportsFolder / "addon_scan_files.txt";

// The start of a scan: the last scan's record is read and this scan's list is empty.
void gf_beginScanRecord();

// Puts content into path (a file of a user folder) unless it holds it already. false when a file of
// the user's is there (kept, with a scan log line) or the write failed (scan log line). onDisk, when
// given, receives the bytes the file holds after a true answer: content, or the old bytes that hold
// it already (their date aside).
bool gf_writeScanFile(const std::filesystem::path& path, std::string_view content, std::string* onDisk = nullptr);

// This scan wrote the file, or found it as it would have written it.
bool gf_scanWroteFile(const std::filesystem::path& path);
// The last scan or this one wrote the file.
bool gf_isScanFile(const std::filesystem::path& path);
// A scan file removed by the scan itself (a redirect that a generated file replaces).
void gf_forgetScanFile(const std::filesystem::path& path);

// The end of a scan. A complete scan removes the last scan's files that it did not write again; a
// stopped one removes nothing and keeps both lists. The record is saved (a failure is reported).
void gf_endScanRecord(bool complete);

// Tests: no record in memory.
void gf_clearScanRecord();

} // namespace qrv
