// Scanned livery records, taken titles and titles not to use.
#include "liveries/livery_data.h"

namespace qrv {

std::list<LiveryData> liveryList;
std::set<std::string> scannedTitles;
std::mutex scannedTitlesMutex;
std::vector<std::string> dontUseTitles;
std::mutex dontUseTitlesMutex;

bool lf_isDontUseTitle(const std::string& title)
{
    std::lock_guard lock(dontUseTitlesMutex);
    for (const std::string& entry : dontUseTitles) {
        if (entry == title) {
            return true;
        }
    }
    return false;
}

} // namespace qrv
