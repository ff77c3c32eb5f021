// The headless window backend: keeps the model of every window and control in memory. It runs the
// program without a display, and tests read the model back and act on it as a user would.
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qrv::ui {

struct ControlState {
    ControlKind kind = ControlKind::CheckBox;
    Handle parent = kNoWindow;
    std::uint16_t id = 0;
    Rect rect;
    std::string text;
    bool defaultButton = false;
    bool checked = false;
    bool enabled = true;
    std::vector<std::string> items;
    int selection = -1;
    bool shown = false;   // top windows: shown (children are visible with their window)
    bool topmost = false; // top windows
};

struct Invalidation {
    Handle window = kNoWindow;
    Rect rect;
    bool erase = false;
};

struct MessageBoxRecord {
    std::string caption;
    std::string text;
    MessageBoxIcon icon = MessageBoxIcon::Information;
};

struct PostedMessage {
    std::uint32_t message = 0;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// A canvas that keeps what was drawn, in order (a test paints the main window into it).
struct PaintOp {
    enum class Kind { Fill, Line, Text };
    Kind kind = Kind::Fill;
    Rect rect;                      // Fill
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // Line; Text at (x1, y1)
    std::string text;
    Rgb colour;
};

class RecordingCanvas : public Canvas {
public:
    void fillRect(const Rect& rect, Rgb colour) override;
    void line(int x1, int y1, int x2, int y2, Rgb colour) override;
    void text(int x, int y, const std::string& utf8, Rgb colour) override;
    std::vector<PaintOp> ops;
};

class HeadlessUi : public Backend {
public:
    HeadlessUi() = default;
    ~HeadlessUi() override;
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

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
    void messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) override;
    // The main window is kept in the model like any window; posted messages and close requests are
    // queued for the message loop from the moment it exists, and handed to its procedure there.
    Handle createMainWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                            WindowProcedure procedure) override;
    void showWindow(Handle window) override;
    Rect windowRect(Handle window) const override;
    void moveWindow(Handle window, int x, int y) override;
    // None unless a test or the program set them (without a display no monitor is known).
    std::vector<Rect> workAreas() const override;
    void setTopmost(Handle window, bool onTop) override;
    bool isTopmost(Handle window) const override;
    int runMessageLoop() override;
    void quitMessageLoop(int exitCode) override;
    void requestClose(Handle window) override;

    void setWorkAreas(std::vector<Rect> areas);
    // Calls the window's paint handler with the canvas, as a repaint would (the caller's thread).
    void paint(Handle window, Canvas& canvas);

    // Reading the model back.
    std::optional<ControlState> state(Handle window) const;
    std::optional<ControlState> stateById(Handle parent, std::uint16_t id) const;
    std::vector<Invalidation> invalidations() const;
    std::vector<MessageBoxRecord> messageBoxes() const;
    void clearRecords();

    // Acting as the user; each reaches the command handler (ui::dispatchCommand) unless the control
    // is missing or disabled, in which case nothing happens and false is returned. A click on a check
    // box does not toggle it: the handler sets the state, as with a plain check box.
    bool click(Handle parent, std::uint16_t id);
    bool enterText(Handle parent, std::uint16_t id, const std::string& text);
    bool chooseItem(Handle parent, std::uint16_t id, int index);

    // Posted private messages: installMessageQueue makes ui::postMessage queue them here; a test then
    // takes them in order as the window thread would.
    void installMessageQueue();
    std::vector<PostedMessage> takePostedMessages();

private:
    struct LoopEvent {
        bool close = false; // else a posted message
        Handle window = kNoWindow;
        PostedMessage message;
    };
    void enqueue(LoopEvent event);

    mutable std::mutex mutex_;
    Handle next_ = 1;
    bool sinkInstalled_ = false; // this recorder's loop receives the posted messages
    std::map<Handle, WindowProcedure> procedures_;
    std::vector<Rect> workAreas_;
    Handle mainWindow_ = kNoWindow;

    // The message loop's queue, under its own lock: the handlers it calls use the model.
    std::mutex loopMutex_;
    std::condition_variable loopReady_;
    std::deque<LoopEvent> loop_;
    bool quit_ = false;
    bool loopEnded_ = false;
    int exitCode_ = 0;
    std::map<Handle, ControlState> controls_;
    std::vector<Invalidation> invalidations_;
    std::vector<MessageBoxRecord> messageBoxes_;
    std::deque<PostedMessage> posted_;

    // With mutex_ held.
    ControlState* find(Handle window);
    const ControlState* find(Handle window) const;
    Handle findById(Handle parent, std::uint16_t id) const;
};

// The process's headless recorder (the backend in use unless another was installed).
std::shared_ptr<HeadlessUi> headlessUi();

} // namespace qrv::ui
