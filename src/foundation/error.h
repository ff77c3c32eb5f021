// The program's exception for errors that the user has to put right.
#pragma once

#include <stdexcept>
#include <string>

namespace qrv {

// The code is folded into the text ("{code}: {message}", the message alone for 99) and cannot be read back.
class UserErrorException : public std::runtime_error {
public:
    UserErrorException(int code, const std::string& message);
};

} // namespace qrv
