/*
 * Gives the fuzz targets a place and data to run on. Relative paths resolve inside a temporary
 * folder, because making that folder also enters it, so the demo readers call gf_programFolder
 * before they write anything. Each of them copies an XML file from the source tree, encrypts it to
 * the path the real reader opens, and stops the run through gf_fail if that reader returns false.
 */
#include "fuzz_support.h"

#include "airports/airports_table.h"
#include "dbase/dbase.h"
#include "foundation/decrypt.h"
#include "foundation/files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qrv::fuzz {

namespace fs = std::filesystem;

namespace {
// Empty until the folder is made; gf_programFolder tests this to make it only once.
fs::path g_folder;

void lf_removeFolder()
{
    // The error code overloads keep a failed cleanup from throwing inside an exit handler, which
    // would terminate the process.
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(g_folder, ec);
}
} // namespace

const fs::path& gf_programFolder()
{
    if (g_folder.empty()) {
        // In memory when the machine has it: the saves under test flush every file to the disk.
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        // mkdtemp replaces the six X in place, so the text must be writable and afterwards holds
        // the real folder name.
        std::string pattern = (base / "marelby_fuzz_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            gf_fail("no temporary folder");
        g_folder = pattern;
        fs::current_path(g_folder);
        // Registered after g_folder was constructed, so the handler runs before that path is
        // destroyed.
        std::atexit(lf_removeFolder);
    }
    return g_folder;
}

void gf_writeInput(const fs::path& path, std::string_view bytes)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        gf_fail("cannot write the input file");
}

void gf_readDemoDbase()
{
    gf_programFolder();
    std::ifstream in(fs::path(MARELBY_SOURCE_DIR) / "data" / "dbase.xml", std::ios::binary);
    const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gf_writeInput("dbase_plain.tmp", plain);
    fs::create_directories(g_inputFolder);
    gf_streamEncrypt("dbase_plain.tmp", g_dbaseEncPath, gf_configuredDatasetKey());
    fs::remove("dbase_plain.tmp");
    if (!gf_readDbase())
        gf_fail("the demo data base does not read");
}

void gf_readDemoAirports()
{
    gf_programFolder();
    std::ifstream in(fs::path(MARELBY_SOURCE_DIR) / "data" / "airports.xml", std::ios::binary);
    const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gf_writeInput("airports_plain.tmp", plain);
    fs::create_directories(g_inputFolder);
    gf_streamEncrypt("airports_plain.tmp", g_airportsEncPath, gf_configuredDatasetKey());
    fs::remove("airports_plain.tmp");
    if (!gf_readAirports())
        gf_fail("the demo airports data set does not read");
}

void gf_fail(std::string_view what)
{
    // A string_view need not end in a zero byte, so the length is passed as the precision.
    std::fprintf(stderr, "fuzz target: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

} // namespace qrv::fuzz
