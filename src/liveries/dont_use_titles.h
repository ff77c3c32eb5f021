// The titles that the registration-code lists name without any registration: liveries the user does
// not want created, which the livery scan skips. Both readers append to dontUseTitles.
#pragma once

namespace qrv {

// From "input/AIG-regcodes.xml" (already decrypted by the caller).
void lf_readAigDontUseTitles();
// From the user's files in "input/my_regcodes".
void lf_readMyDontUseTitles();

} // namespace qrv
