// A depth-first walk of a folder tree that goes on past what it cannot read. The scans of livery and
// scenery folders use it: one folder the user may not open must not hide the rest of the tree.
#pragma once

#include <filesystem>
#include <functional>

namespace qrv {

enum class WalkStep {
    next,      // go on, into this entry when it is a folder
    dontEnter, // go on, but not into this entry
    stop,      // end the walk
};
using FolderVisitor = std::function<WalkStep(const std::filesystem::directory_entry& entry)>;

// Visits every entry below root, each folder before its contents, in the order the system lists them.
// Links to folders are not followed. A folder that cannot be opened or listed to its end (root
// included) is logged as "==> {path} cannot be read, skipped: {reason}" and the walk goes on with the
// rest. False when the visitor stopped the walk. Exceptions of the visitor pass to the caller.
bool gf_walkFolder(const std::filesystem::path& root, const FolderVisitor& visit);

} // namespace qrv
