// Private messages posted to the window thread from any thread (the window layer delivers them).
#pragma once

#include <cstdint>
#include <functional>

namespace qrv::ui {

// Message numbers of the program, in the private range of the window system.
inline constexpr std::uint32_t kAppMessageBase = 0x8000;
inline constexpr std::uint32_t kStatusRepaintMessage = kAppMessageBase + 0x60;

using MessageSink = std::function<void(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)>;

// Posts without waiting. Before a sink is installed (no window yet) the message asks for nothing.
void postMessage(std::uint32_t message, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
// The window layer installs the sink that hands messages to its thread; an empty sink removes it.
void setMessageSink(MessageSink sink);

} // namespace qrv::ui
