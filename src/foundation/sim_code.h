// The program's simulator number, written as the "sim" entry of the meta header of the files it writes
// (airport files, "LiveriesScanned.xml").
#pragma once

namespace qrv {

// 1 until the start-up fills the controls, then 3. Written on the run thread before any scan worker
// starts.
extern int g_metaSimNumber;

} // namespace qrv
