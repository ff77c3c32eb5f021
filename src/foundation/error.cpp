/*
 * Folds the code into the text handed to std::runtime_error: 5 and "x" give "5: x", 99 gives "x".
 */
#include "foundation/error.h"

#include <fmt/format.h>

namespace qrv {

namespace {
std::string lf_userErrorText(int code, const std::string& message)
{
    return code == 99 ? message : fmt::format("{}: {}", code, message);
}
} // namespace

UserErrorException::UserErrorException(int code, const std::string& message)
    : std::runtime_error(lf_userErrorText(code, message))
{
}

} // namespace qrv
