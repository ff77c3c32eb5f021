/*
 * Turns the program's arguments into ProgramOptions. gf_parseCommandLine first takes the
 * production switch from gf_productionSwitch, which goes through the whole list by itself, and
 * then walks the arguments until the end or the first error. Arguments it does not know are
 * skipped without an error.
 */
#include "app/command_line.h"

#include "foundation/helpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

namespace qrv {

// Upper and lower case are alike here, unlike in gf_parseCommandLine. The last switch wins:
// "--production --no-production" gives false, and without either the result stays empty.
std::optional<bool> gf_productionSwitch(const std::vector<std::string>& arguments)
{
    std::optional<bool> production;
    for (const std::string& argument : arguments) {
        const std::string a = gf_asciiLower(argument);
        if (a == "--production" || a == "/production")
            production = true;
        else if (a == "--no-production" || a == "/no-production")
            production = false;
    }
    return production;
}

ProgramOptions gf_parseCommandLine(const std::vector<std::string>& arguments)
{
    ProgramOptions options;
    options.production = gf_productionSwitch(arguments);
    for (std::size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
        const std::string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == "--headless") {
            options.headless = true;
        } else if (a == "--scenario" || a == "--trace") {
            if (!hasValue || arguments[i + 1].empty()) {
                options.error = a + " needs a file";
                break;
            }
            (a == "--scenario" ? options.scenario : options.trace) = arguments[++i];
        } else if (a == "--seconds") {
            double seconds = 0.0;
            if (hasValue) {
                try {
                    std::size_t used = 0;
                    seconds = std::stod(arguments[i + 1], &used);
                    // stod stops at the first character it cannot use, so "2.5x" gives 2.5 with 3
                    // of 4 characters used and is rejected.
                    if (used != arguments[i + 1].size())
                        seconds = 0.0;
                } catch (const std::exception&) {
                    seconds = 0.0;
                }
            }
            // Written as !(seconds > 0.0) so that "nan", which stod accepts, fails as well;
            // isfinite keeps out "inf".
            if (!(seconds > 0.0) || !std::isfinite(seconds)) {
                options.error = "--seconds needs a number of seconds above 0";
                break;
            }
            options.seconds = seconds;
            ++i;
        } else if (a == "-h" || a == "--help") {
            options.help = true;
        }
    }
    return options;
}

} // namespace qrv
