#include "app/command_line.h"

#include <algorithm>
#include <cctype>

namespace qrv {

namespace {
std::string lf_lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

std::optional<bool> gf_productionSwitch(const std::vector<std::string>& arguments)
{
    std::optional<bool> production;
    for (const std::string& argument : arguments) {
        const std::string a = lf_lower(argument);
        if (a == "--production" || a == "/production")
            production = true;
        else if (a == "--no-production" || a == "/no-production")
            production = false;
    }
    return production;
}

} // namespace qrv
