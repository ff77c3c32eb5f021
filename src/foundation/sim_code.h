// The program's simulator code, written into the "sim" header value of the files it writes.
#pragma once

namespace qrv {

// 1 until the controls are initialised, then 3.
extern int g_simCode;

} // namespace qrv
