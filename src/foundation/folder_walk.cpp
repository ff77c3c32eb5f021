/*
 * Walks a folder tree with an explicit stack of open listings instead of recursion. The top of the
 * stack is the folder being read; each of its entries goes to the visitor, whose answer decides
 * whether a subfolder is pushed. Errors in reading are logged and cost only the folder concerned.
 */
#include "foundation/folder_walk.h"

#include "foundation/log.h"
#include "foundation/text_encoding.h"

#include <system_error>
#include <utility>
#include <vector>

namespace qrv {

namespace fs = std::filesystem;

namespace {

void lf_unreadable(const fs::path& folder, const std::error_code& ec)
{
    gf_logError("{} cannot be read, skipped: {}", path_to_utf8(folder), ec.message());
}

bool lf_entersFolder(const fs::directory_entry& entry)
{
    std::error_code ec;
    // The link test is needed because is_directory() follows links, and a link to a parent folder
    // could make the walk endless.
    return !entry.is_symlink(ec) && entry.is_directory(ec);
}

struct OpenFolder {
    fs::path path;
    fs::directory_iterator it;
};

} // namespace

bool gf_walkFolder(const fs::path& root, const FolderVisitor& visit)
{
    std::error_code ec;
    fs::directory_iterator first(root, ec);
    if (ec) {
        lf_unreadable(root, ec);
        return true;
    }
    std::vector<OpenFolder> open;
    open.push_back(OpenFolder{root, std::move(first)});
    while (!open.empty()) {
        if (open.back().it == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        // A copy, because the iterator moves on below while the entry's path is still needed.
        const fs::directory_entry entry = *open.back().it;
        const WalkStep step = visit(entry);
        if (step == WalkStep::stop)
            return false;
        fs::directory_iterator inner;
        bool enter = false;
        if (step == WalkStep::next && lf_entersFolder(entry)) {
            inner = fs::directory_iterator(entry.path(), ec);
            if (ec)
                lf_unreadable(entry.path(), ec);
            else
                enter = true;
        }
        // A folder whose listing fails half-way keeps what was read of it; its siblings still follow.
        open.back().it.increment(ec);
        if (ec) {
            lf_unreadable(open.back().path, ec);
            open.pop_back();
        }
        // Pushed only after the parent has advanced, so that the parent resumes at the next
        // sibling once this folder is done.
        if (enter)
            open.push_back(OpenFolder{entry.path(), std::move(inner)});
    }
    return true;
}

} // namespace qrv
