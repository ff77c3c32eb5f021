// What a window's paint handler draws on: filled rectangles, one-pixel lines and texts, in client
// coordinates. The toolkit behind it draws into the window's back buffer, so a paint never flickers.
#pragma once

#include "platform/ui/controls.h"

#include <cstdint>
#include <string>

namespace qrv::ui {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fillRect(const Rect& rect, Rgb colour) = 0;
    // From (x1, y1) to (x2, y2), one pixel wide; the end point is drawn too.
    virtual void line(int x1, int y1, int x2, int y2, Rgb colour) = 0;
    // UTF-8 text whose top-left corner is (x, y), on a transparent background, in the window's font.
    virtual void text(int x, int y, const std::string& utf8, Rgb colour) = 0;
};

} // namespace qrv::ui
