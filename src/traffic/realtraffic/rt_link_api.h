// What the live engine's tick uses of the TCP link to the traffic application (defined with the link).
#pragma once

namespace qrv {

// Sends the user aircraft's position line, or handles a lost link, or takes the application back.
void gf_sendUserAcPos();

} // namespace qrv
