/*
 * Gives the program free functions for its windows and controls, which pass each call to the
 * toolkit in use. Calls go down through backend(), which picks the installed backend or, with none
 * installed, the headless one. User actions come back up through dispatchCommand to the one
 * installed handler. The backend, the handler and the message box stop test are process-wide, each
 * behind its own mutex, which is held only to swap or copy the value and not while a backend,
 * handler or test runs.
 */
#include "platform/ui/controls.h"

#include "platform/ui/headless.h"

#include <mutex>

namespace qrv::ui {

namespace {
std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;
std::mutex g_handlerMutex;
std::shared_ptr<const CommandHandler> g_handler;

// Folds one byte without the locale, so 'Q' becomes 'q'. The bytes of multi-byte UTF-8 characters
// lie outside 'A' to 'Z' and pass unchanged.
char lf_foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

void setBackend(std::shared_ptr<Backend> next)
{
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(next);
}

// Returns a shared pointer by value, so a backend replaced by setBackend on another thread lives
// on until the calls already using it are done.
std::shared_ptr<Backend> backend()
{
    {
        std::lock_guard lock(g_backendMutex);
        if (g_backend)
            return g_backend;
    }
    // Reached with the lock released, so g_backendMutex is not held while the headless backend is
    // fetched.
    return headlessUi();
}

void setCommandHandler(CommandHandler handler)
{
    // An empty handler is stored as a null pointer, which dispatchCommand takes as nobody
    // listening. The shared object lets dispatch copy a pointer instead of the function and its
    // captures.
    auto next = handler ? std::make_shared<const CommandHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(next);
}

void dispatchCommand(Handle parent, std::uint16_t id, UserAction action)
{
    std::shared_ptr<const CommandHandler> handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    // Called without g_handlerMutex, so the handler may itself call setCommandHandler without
    // deadlock; the local pointer keeps the running handler alive if it is replaced meanwhile.
    if (handler && *handler)
        (*handler)(parent, id, action);
}

Handle createTopWindow(const std::string& title, const Rect& rect)
{
    return backend()->createTopWindow(title, rect);
}

Handle createCheckBox(Handle parent, std::uint16_t id, const Rect& rect)
{
    return backend()->createControl(parent, ControlSpec{ControlKind::CheckBox, id, rect, {}, false});
}

Handle createEditBox(Handle parent, std::uint16_t id, const Rect& rect)
{
    return backend()->createControl(parent, ControlSpec{ControlKind::EditBox, id, rect, {}, false});
}

Handle createComboBox(Handle parent, std::uint16_t id, const Rect& rect)
{
    return backend()->createControl(parent, ControlSpec{ControlKind::ComboBox, id, rect, {}, false});
}

Handle createPushButton(Handle parent, std::uint16_t id, const std::string& label, const Rect& rect,
                        bool defaultButton)
{
    return backend()->createControl(parent, ControlSpec{ControlKind::PushButton, id, rect, label, defaultButton});
}

void destroy(Handle window)
{
    backend()->destroy(window);
}

bool isWindow(Handle window)
{
    return window != kNoWindow && backend()->isWindow(window);
}

Handle controlById(Handle parent, std::uint16_t id)
{
    return parent == kNoWindow ? kNoWindow : backend()->controlById(parent, id);
}

void setText(Handle window, const std::string& text)
{
    backend()->setText(window, text);
}

std::string getText(Handle window)
{
    return backend()->text(window);
}

void setChecked(Handle window, bool checked)
{
    backend()->setChecked(window, checked);
}

void checkById(Handle parent, std::uint16_t id, bool checked)
{
    // One backend serves both the lookup and the change, because a handle means something only to
    // the backend that minted it.
    const auto b = backend();
    if (const Handle h = parent == kNoWindow ? kNoWindow : b->controlById(parent, id); h != kNoWindow)
        b->setChecked(h, checked);
}

bool isChecked(Handle window)
{
    return backend()->isChecked(window);
}

void enable(Handle window, bool enabled)
{
    backend()->setEnabled(window, enabled);
}

bool isEnabled(Handle window)
{
    return backend()->isEnabled(window);
}

void clearItems(Handle combo)
{
    backend()->clearItems(combo);
}

void addItem(Handle combo, const std::string& item)
{
    backend()->addItem(combo, item);
}

std::vector<std::string> items(Handle combo)
{
    return backend()->items(combo);
}

void selectItem(Handle combo, int index)
{
    backend()->selectItem(combo, index);
}

int selectedItem(Handle combo)
{
    return backend()->selectedItem(combo);
}

// The first match in list order wins, not the closest: with items "Com10" and "COM1", the prefix
// "com1" selects index 0. An empty list gives -1 even for the empty prefix.
int selectByPrefix(Handle combo, const std::string& prefix)
{
    const auto b = backend();
    const auto list = b->items(combo);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& item = list[i];
        // Keeps item[k] below within the item's length.
        if (item.size() < prefix.size())
            continue;
        bool match = true;
        for (std::size_t k = 0; k < prefix.size() && match; ++k)
            match = lf_foldAscii(item[k]) == lf_foldAscii(prefix[k]);
        if (match) {
            b->selectItem(combo, static_cast<int>(i));
            return static_cast<int>(i);
        }
    }
    return -1;
}

void invalidate(Handle window, const Rect& rect, bool erase)
{
    backend()->invalidate(window, rect, erase);
}

void messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon)
{
    backend()->messageBox(caption, text, icon);
}

namespace {
std::mutex g_stopTestMutex;
std::function<bool()> g_messageBoxStopTest;
} // namespace

void setMessageBoxStopTest(std::function<bool()> test)
{
    std::lock_guard lock(g_stopTestMutex);
    g_messageBoxStopTest = std::move(test);
}

bool messageBoxStopTest()
{
    // Works on a copy so that the test runs unlocked: it may take its time or install another
    // test. Without a test the answer is false, and the waiting goes on.
    std::function<bool()> test;
    {
        std::lock_guard lock(g_stopTestMutex);
        test = g_messageBoxStopTest;
    }
    return test && test();
}

Handle createMainWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                        WindowProcedure procedure)
{
    return backend()->createMainWindow(title, x, y, clientWidth, clientHeight, std::move(procedure));
}

void showWindow(Handle window)
{
    backend()->showWindow(window);
}

Rect windowRect(Handle window)
{
    return backend()->windowRect(window);
}

void moveWindow(Handle window, int x, int y)
{
    backend()->moveWindow(window, x, y);
}

std::vector<Rect> workAreas()
{
    return backend()->workAreas();
}

void setTopmost(Handle window, bool onTop)
{
    backend()->setTopmost(window, onTop);
}

bool isTopmost(Handle window)
{
    return backend()->isTopmost(window);
}

int runMessageLoop()
{
    return backend()->runMessageLoop();
}

void quitMessageLoop(int exitCode)
{
    backend()->quitMessageLoop(exitCode);
}

void requestClose(Handle window)
{
    backend()->requestClose(window);
}

} // namespace qrv::ui
