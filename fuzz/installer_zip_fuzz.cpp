// The program archive from the maker's site ("setup_..._d_v<version>.zip") unpacked as the update check
// does: every file entry to the installer's fixed name, never to a name of the archive's own. A damaged
// archive is logged and leaves no installer; anything else is a finding, and so is any file besides
// the archive and the installer afterwards.
#include "fuzz_support.h"

#include "app/updater.h"

using namespace qrv;

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    fs::create_directories("unpack");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path archive = "unpack/setup.zip";
    const fs::path installer = "unpack/install_new_version.exe";
    fuzz::gf_writeInput(archive, fuzz::gf_bytes(data, size));
    gf_unzipInstaller(archive, installer);
    for (const auto& e : fs::recursive_directory_iterator("unpack"))
        if (e.path() != archive && e.path() != installer)
            fuzz::gf_fail("the archive wrote a file of its own: " + e.path().string());
    std::error_code ec;
    fs::remove(installer, ec);
    return 0;
}
