// Registration-code lists: which livery title the real aircraft of a registration wears. Two sources,
// the shipped "AIG-regcodes" data set ("input/AIG-regcodes.xml", decrypted by the caller) and the user's
// own ".txt" files in "input/my_regcodes". Both readers append to the caller's list.
#pragma once

#include <filesystem>
#include <list>
#include <string>

namespace qrv {

struct RegcodeEntry {
    std::string title;
    std::list<std::string> regs; // ascending, no duplicates; empty: a title not to be used
    bool special = false;
};

// Reads "input/AIG-regcodes.xml"; 1 when it was read without any error, else 0. An unloadable file
// is removed.
int gf_readAigRegcodes(std::list<RegcodeEntry>& entries);
// Reads every ".txt" file (any letter case) directly in the folder; true when no line had an error.
bool gf_readMyRegcodes(const std::filesystem::path& folder, std::list<RegcodeEntry>& entries);

} // namespace qrv
