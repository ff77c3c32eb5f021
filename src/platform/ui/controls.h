// Child controls of the program's windows, addressed by handle or by (parent, id).
//
// All texts are UTF-8. The calls may come from any thread: a backend makes them safe for its toolkit
// (the headless recorder under its own lock, a toolkit backend by handing the call to its window
// thread). User actions come back through one command handler, called on the window thread.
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
    virtual void messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) = 0;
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

} // namespace qrv::ui
