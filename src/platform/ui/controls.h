// The program's windows and their child controls, addressed by handle or by (parent, id).
//
// All texts are UTF-8. The calls may come from any thread: a backend makes them safe for its toolkit
// (the headless recorder under its own lock, a toolkit backend by handing the call to its window
// thread and waiting for it, so the window thread must never wait for a thread that may be calling).
// User actions come back through one command handler, and the main window's own events through its
// window procedure, both called on the window thread: the thread that runs the message loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrv::ui {

// Opaque window handle minted by the backend; 0 is no window.
using Handle = std::uintptr_t;
inline constexpr Handle kNoWindow = 0;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

enum class ControlKind { TopWindow, CheckBox, EditBox, ComboBox, PushButton };

struct ControlSpec {
    ControlKind kind = ControlKind::CheckBox;
    std::uint16_t id = 0;
    Rect rect;
    std::string text;
    bool defaultButton = false; // push buttons: drawn as the default button
};

enum class MessageBoxIcon { Information, Exclamation, Error };

// What the user did to a control.
enum class UserAction {
    Clicked,          // check box or push button
    EnterPressed,     // Enter in an edit box (the text is the box's current text)
    SelectionChanged, // a combo item was chosen
};

using CommandHandler = std::function<void(Handle parent, std::uint16_t id, UserAction action)>;

class Canvas;

// The main window's own events, each called on the window thread. Any of them may be empty.
struct WindowProcedure {
    // The window exists and has no children yet: the controls are made here, before creation returns.
    std::function<void(Handle window)> created;
    // Paint the whole client area; the toolkit shows the part that needs it.
    std::function<void(Handle window, Canvas& canvas)> paint;
    // The user clicked the close box; the window stays until the handler ends the message loop.
    std::function<void(Handle window)> close;
    // A private message posted with postMessage (platform/ui/post.h).
    std::function<void(Handle window, std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)> message;
};

// The toolkit behind the calls below. Every operation on a handle that is not a live window of this
// backend does nothing (a query gives the empty answer).
class Backend {
public:
    virtual ~Backend() = default;

    virtual Handle createTopWindow(const std::string& title, const Rect& rect) = 0;
    virtual Handle createControl(Handle parent, const ControlSpec& spec) = 0;
    virtual void destroy(Handle window) = 0;
    virtual bool isWindow(Handle window) const = 0;
    virtual Handle controlById(Handle parent, std::uint16_t id) const = 0;

    virtual void setText(Handle window, const std::string& text) = 0;
    virtual std::string text(Handle window) const = 0;
    virtual void setChecked(Handle window, bool checked) = 0;
    virtual bool isChecked(Handle window) const = 0;
    virtual void setEnabled(Handle window, bool enabled) = 0;
    virtual bool isEnabled(Handle window) const = 0;

    virtual void clearItems(Handle combo) = 0;
    virtual void addItem(Handle combo, const std::string& item) = 0;
    virtual std::vector<std::string> items(Handle combo) const = 0;
    // -1 leaves the box without a selection.
    virtual void selectItem(Handle combo, int index) = 0;
    virtual int selectedItem(Handle combo) const = 0;

    virtual void invalidate(Handle window, const Rect& rect, bool erase) = 0;
    // Shows a box with the text and an OK button beside the windows, which stay usable. Called on the
    // window thread it returns at once; from another thread it returns when the user has closed the box,
    // or when the message box stop test (below) says the program is stopping, which takes the box down.
    virtual void messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) = 0;

    // The main window: a fixed-size top-level window with a client area of clientWidth by clientHeight
    // at (x, y), hidden until shown. Posted messages go to it.
    virtual Handle createMainWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                                    WindowProcedure procedure) = 0;
    virtual void showWindow(Handle window) = 0;
    // Where the window is: (x, y) as placed and moved (the position the program saves), and its size.
    virtual Rect windowRect(Handle window) const = 0;
    // Moves the window without changing its size, its stacking or the focus.
    virtual void moveWindow(Handle window, int x, int y) = 0;
    // The work areas of the monitors (the screens without task bars and docks), first the primary one;
    // none when no monitor is known.
    virtual std::vector<Rect> workAreas() const = 0;
    // Keeps the window above all others (the window manager's hint), or takes it out of that layer.
    virtual void setTopmost(Handle window, bool onTop) = 0;
    virtual bool isTopmost(Handle window) const = 0;

    // The window thread's message loop: runs on the calling thread, which becomes the window thread,
    // until quitMessageLoop; gives its exit code.
    virtual int runMessageLoop() = 0;
    // Ends the message loop with that exit code once the handler that asks returns (any thread).
    virtual void quitMessageLoop(int exitCode) = 0;
    // As the user's click on the window's close box (any thread).
    virtual void requestClose(Handle window) = 0;
};

// Installs the backend used from now on; an empty pointer goes back to the process's headless recorder.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// The window thread's receiver of user actions (the main window installs it).
void setCommandHandler(CommandHandler handler);
// Called by a backend when the user acted on a control.
void dispatchCommand(Handle parent, std::uint16_t id, UserAction action);

Handle createTopWindow(const std::string& title, const Rect& rect);
Handle createCheckBox(Handle parent, std::uint16_t id, const Rect& rect);
Handle createEditBox(Handle parent, std::uint16_t id, const Rect& rect);
Handle createComboBox(Handle parent, std::uint16_t id, const Rect& rect);
Handle createPushButton(Handle parent, std::uint16_t id, const std::string& label, const Rect& rect,
                        bool defaultButton);
void destroy(Handle window);
bool isWindow(Handle window);
Handle controlById(Handle parent, std::uint16_t id);

void setText(Handle window, const std::string& text);
std::string getText(Handle window);
void setChecked(Handle window, bool checked);
// The check box with that id of the parent; nothing when there is none.
void checkById(Handle parent, std::uint16_t id, bool checked);
bool isChecked(Handle window);
void enable(Handle window, bool enabled);
bool isEnabled(Handle window);

void clearItems(Handle combo);
void addItem(Handle combo, const std::string& item);
std::vector<std::string> items(Handle combo);
void selectItem(Handle combo, int index);
int selectedItem(Handle combo);
// Selects the first item that begins with the prefix (ASCII letters in any case) and returns its
// index; the empty prefix selects the first item; -1 (selection unchanged) when none matches.
int selectByPrefix(Handle combo, const std::string& prefix);

// An empty rectangle stands for the whole client area.
void invalidate(Handle window, const Rect& rect, bool erase);
void messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon);
// What ends the wait of a thread at its message box besides the user: looked at every 100 ms while the
// box is up (the program installs its stop test); none: only the user.
void setMessageBoxStopTest(std::function<bool()> test);
bool messageBoxStopTest();

Handle createMainWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                        WindowProcedure procedure);
void showWindow(Handle window);
Rect windowRect(Handle window);
void moveWindow(Handle window, int x, int y);
std::vector<Rect> workAreas();
void setTopmost(Handle window, bool onTop);
bool isTopmost(Handle window);
int runMessageLoop();
void quitMessageLoop(int exitCode);
void requestClose(Handle window);

} // namespace qrv::ui
