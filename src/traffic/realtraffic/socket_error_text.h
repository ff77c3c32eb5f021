// Texts of the socket error numbers that the readers and the link print in their messages.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// "{code} {text}", e.g. "10060 Connection timed out"; an unknown code has "Unknown errror code".
std::string gf_winsockErrorText(std::int32_t code);

} // namespace qrv
