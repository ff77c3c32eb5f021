// Scanned livery records, taken titles and titles not to use.
#include "liveries/livery_data.h"

namespace qrv {

std::list<LiveryData> liveryList;
std::set<std::string> scannedTitles;
std::mutex scannedTitlesMutex;
std::vector<std::string> dontUseTitles;

bool lf_isDontUseTitle(const std::string& title)
{
    for (const std::string& entry : dontUseTitles) {
        if (entry == title) {
            return true;
        }
    }
    return false;
}

} // namespace qrv
