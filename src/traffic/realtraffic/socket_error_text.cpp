/*
 * Turns a socket error number into the words that log lines and exception messages carry. A fixed
 * table in the Winsock numbering supplies the text, and the exported function puts the number in
 * front of it. Nothing here asks the system for the last error, so the caller must fetch the
 * number before another socket call can replace it. No state is kept, so calls from several
 * threads do not affect each other.
 */
#include "traffic/realtraffic/socket_error_text.h"

#include <fmt/format.h>

namespace qrv {

namespace {

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed. It is never null, which the formatting of a C string relies on.
const char* lf_errorText(std::int32_t code)
{
    // The numbering has gaps: 10071 is followed by 10091, so 10080 matches no case and takes the
    // default.
    switch (code) {
    case 10004: return "Interrupted system call";
    case 10009: return "Bad file number";
    case 10013: return "Permission denied";
    case 10014: return "Bad address";
    case 10022: return "Invalid argument";
    case 10024: return "Too many open sockets";
    // A non-blocking socket reports this when a call would have to wait, so by itself it does not
    // mean a lost connection.
    case 10035: return "Operation would block";
    case 10036: return "Operation now in progress";
    case 10037: return "Operation already in progress";
    case 10038: return "Socket operation on non-socket";
    case 10039: return "Destination address required";
    case 10040: return "Messenger too long";
    case 10041: return "Protocol wrong type for socket";
    case 10042: return "Bad protocol option";
    case 10043: return "Protocol not supported";
    case 10044: return "Socket type not supported";
    case 10045: return "Operation not supported on socket";
    case 10046: return "Protocol family not supported";
    case 10047: return "Address family not supported";
    case 10048: return "Address already in use";
    case 10049: return "Can't assign requested address";
    case 10050: return "Network is down";
    case 10051: return "Network is unreachable";
    case 10052: return "Net connection reset";
    case 10053: return "Software caused connection abort";
    case 10054: return "Connection reset by peer";
    case 10055: return "No buffer space available";
    case 10056: return "Socket is already connected";
    case 10057: return "Socket is not connected";
    case 10058: return "Can't send numLines socket shutdown";
    case 10059: return "Too many references, can't splice";
    case 10060: return "Connection timed out";
    case 10061: return "Connection refused";
    case 10062: return "Too many levels of symbolic links";
    case 10063: return "File name too long";
    case 10064: return "Host is down";
    case 10065: return "No route to host";
    case 10066: return "Directory not empty";
    case 10067: return "Too many processes";
    case 10068: return "Too many users";
    case 10069: return "Disc quota exceeded";
    case 10070: return "Stale NFS file handle";
    case 10071: return "Too many levels of remote in path";
    case 10091: return "Network system is unavailable";
    case 10092: return "Winsock version out of range";
    case 10093: return "WSAStartup not yet called";
    case 10101: return "Graceful shutdown in progress";
    case 11001: return "Host not found";
    case 11004: return "No host data of that type was found";
    default: return "Unknown errror code";
    }
}

} // namespace

// With the number in front, codes that share the default text can still be told apart: 10080 and
// 10109 differ only there.
std::string gf_winsockErrorText(std::int32_t code) { return fmt::format("{} {}", code, lf_errorText(code)); }

} // namespace qrv
