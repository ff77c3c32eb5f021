// The window layer on FLTK 1.3 and the X display: the main window (fixed size, double-buffered, painted
// by its procedure), its child controls, posted messages, message boxes and the stay-on-top hint. No
// FLTK type appears here: the program includes only this header and controls.h.
//
// The thread that opens the backend is its window thread: every FLTK call is made there. A call from
// another thread is handed over (Fl::awake) and waited for, like a synchronous window message, except
// the posts and repaint requests, which never wait (repeated ones are merged until the window thread
// takes them). After the message loop has ended, calls from other threads do nothing.
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qrv::ui {

// What the toolkit shows of a window or control (the layer's introspection).
struct WidgetInfo {
    ControlKind kind = ControlKind::CheckBox;
    Handle parent = kNoWindow;
    std::uint16_t id = 0;
    Rect rect;   // as created (a combo box's height is its drop-down list's)
    Rect widget; // the toolkit's own rectangle, in the parent's client coordinates (a window: on the screen)
    std::string text;
    bool checked = false;
    bool enabled = false;
    bool visible = false;
    bool focusable = false; // reached with the Tab key
    bool defaultButton = false;
    bool topmost = false;
    std::vector<std::string> items;
    int selection = -1;
};

// The client area's pixels as the screen shows them, row by row from the top, 3 bytes per pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb pixel(int x, int y) const;
};

class FltkUi final : public Backend {
public:
    // The process's one backend on the display that $DISPLAY names, with the calling thread as its
    // window thread; none, with the reason, when no display can be opened.
    static std::shared_ptr<FltkUi> open(std::string& why);
    ~FltkUi() override;
    FltkUi(const FltkUi&) = delete;
    FltkUi& operator=(const FltkUi&) = delete;

    Handle createTopWindow(const std::string& title, const Rect& rect) override;
    Handle createControl(Handle parent, const ControlSpec& spec) override;
    void destroy(Handle window) override;
    bool isWindow(Handle window) const override;
    Handle controlById(Handle parent, std::uint16_t id) const override;
    void setText(Handle window, const std::string& text) override;
    std::string text(Handle window) const override;
    void setChecked(Handle window, bool checked) override;
    bool isChecked(Handle window) const override;
    void setEnabled(Handle window, bool enabled) override;
    bool isEnabled(Handle window) const override;
    void clearItems(Handle combo) override;
    void addItem(Handle combo, const std::string& item) override;
    std::vector<std::string> items(Handle combo) const override;
    void selectItem(Handle combo, int index) override;
    int selectedItem(Handle combo) const override;
    void invalidate(Handle window, const Rect& rect, bool erase) override;
    // Modal on the window thread; the calling thread waits until the user has closed the box.
    void messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) override;
    Handle createMainWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                            WindowProcedure procedure) override;
    void showWindow(Handle window) override;
    Rect windowRect(Handle window) const override;
    void moveWindow(Handle window, int x, int y) override;
    std::vector<Rect> workAreas() const override;
    void setTopmost(Handle window, bool onTop) override;
    bool isTopmost(Handle window) const override;
    int runMessageLoop() override;
    void quitMessageLoop(int exitCode) override;
    void requestClose(Handle window) override;

    // What the program does when the connection to the display is lost (the X server ended, or the
    // display went away): called on the window thread, which cannot go on; every call of this backend
    // from then on does nothing, so other threads may finish their work. When the handler returns (or
    // none is set), the process ends with exit code 1.
    void setDisplayLostHandler(std::function<void(const std::string& why)> handler);

    // Introspection (any thread).
    std::optional<WidgetInfo> describe(Handle window) const;
    // The window's children in creation order, which is their tab order.
    std::vector<Handle> children(Handle window) const;
    // Draws what is due and reads the window's client area back from the screen.
    std::optional<Image> screenshot(Handle window) const;
    // Acting as the user, through the toolkit's own event handling: a left click in the middle of a
    // control, and keys typed into a control that has the focus then (Enter as '\r'). False when the
    // control is missing or disabled.
    bool clickAsUser(Handle control);
    bool typeAsUser(Handle control, const std::string& keys);
    // The same through the X server, as a user's mouse and window manager make them: a left click in
    // the middle of a control, and the close box's message to a window. False when there is no such
    // control or window on the screen.
    bool clickThroughServer(Handle control);
    bool closeThroughServer(Handle window);
    // How wide and how high a text is painted (in the window's font, as the paint handler's canvas
    // draws it).
    int textWidth(const std::string& utf8) const;
    int textHeight() const;
    // The texts of the message boxes that are up, oldest first; the user's OK on the oldest one (false
    // when none is up).
    std::vector<std::string> messageBoxTexts() const;
    bool answerMessageBox();

    struct Impl;

private:
    FltkUi();
    std::unique_ptr<Impl> impl_;
};

} // namespace qrv::ui
