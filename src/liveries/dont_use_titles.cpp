// Don't-use titles from the registration-code lists.
#include "liveries/dont_use_titles.h"

#include <list>
#include <string>

#include <fmt/format.h>

#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "liveries/livery_data.h"
#include "liveries/regcodes.h"

namespace qrv {

namespace {

long long lf_appendDontUseTitles(const std::list<RegcodeEntry>& entries)
{
    long long added = 0;
    std::lock_guard lock(dontUseTitlesMutex);
    for (const RegcodeEntry& entry : entries) {
        if (entry.regs.empty()) {
            dontUseTitles.push_back(entry.title);
            ++added;
        }
    }
    return added;
}

} // namespace

// A read error still leaves the entries read so far in use. The registration-code report is emptied
// before it is written, so the error note goes to the log, where the reader's own lines already are.
void lf_readAigDontUseTitles()
{
    std::list<RegcodeEntry> entries;
    if (gf_readAigRegcodes(entries) == 0) {
        gf_log("There were errors in processing the file '{}', see the Log.txt",
               g_aigRegcodesXmlPath.string());
    }
    const long long added = lf_appendDontUseTitles(entries);
    gf_log("{} don't use title{} read", added, gf_plural(added));
}

void lf_readMyDontUseTitles()
{
    std::list<RegcodeEntry> entries;
    if (!gf_readMyRegcodes(g_myRegcodesFolder, entries)) {
        gf_log("There were errors in processing the regcode files in folder '{}', see the Log.txt",
               g_myRegcodesFolder.string());
    }
    const long long added = lf_appendDontUseTitles(entries);
    gf_log("{} don't use title{} read from files in {}", added, gf_plural(added),
           g_myRegcodesFolder.string());
}

} // namespace qrv
