/*
 * Keeps a whole user interface in memory without a display, so that its state can be read back and
 * user actions played in. Windows and controls are entries in one handle map; repaint requests and
 * message boxes are only recorded. A main window adds a queue: the message sink and requestClose
 * put events in, and runMessageLoop takes them out and calls the window's procedure. One mutex
 * guards controls, procedures and records, another the queue; they are never held together, and
 * handlers run with neither held, so they can call back in. createMainWindow has to come before
 * the loop, because it resets the queue.
 */
#include "platform/ui/headless.h"

#include "platform/ui/post.h"

namespace qrv::ui {

// The shared instance is built on the first call, which C++ makes safe between threads, and the
// static pointer keeps it until the process exits.
std::shared_ptr<HeadlessUi> headlessUi()
{
    static const auto instance = std::make_shared<HeadlessUi>();
    return instance;
}

HeadlessUi::~HeadlessUi()
{
    // The message sink of a main window made here points at this recorder.
    if (sinkInstalled_)
        setMessageSink({});
}

// Takes no lock: the caller holds mutex_ and must keep it for as long as it uses the returned
// pointer, since destroy on another thread could erase the entry.
ControlState* HeadlessUi::find(Handle window)
{
    const auto it = controls_.find(window);
    return it == controls_.end() ? nullptr : &it->second;
}

const ControlState* HeadlessUi::find(Handle window) const
{
    const auto it = controls_.find(window);
    return it == controls_.end() ? nullptr : &it->second;
}

// Needs mutex_ held by the caller. If two children share an id, the first in map order wins. Top
// windows are left out, so only child controls can be found.
Handle HeadlessUi::findById(Handle parent, std::uint16_t id) const
{
    for (const auto& [handle, c] : controls_)
        if (c.parent == parent && c.id == id && c.kind != ControlKind::TopWindow)
            return handle;
    return kNoWindow;
}

Handle HeadlessUi::createTopWindow(const std::string& title, const Rect& rect)
{
    std::lock_guard lock(mutex_);
    ControlState c;
    c.kind = ControlKind::TopWindow;
    c.rect = rect;
    c.text = title;
    // Handles are only counted up, so a stale handle does not come to mean a newer window.
    const Handle h = next_++;
    controls_.emplace(h, std::move(c));
    return h;
}

Handle HeadlessUi::createControl(Handle parent, const ControlSpec& spec)
{
    std::lock_guard lock(mutex_);
    // The parent can be any existing entry, even another control. When it is unknown, no handle
    // number is used up.
    if (!find(parent))
        return kNoWindow;
    ControlState c;
    c.kind = spec.kind;
    c.parent = parent;
    c.id = spec.id;
    c.rect = spec.rect;
    c.text = spec.text;
    c.defaultButton = spec.defaultButton;
    const Handle h = next_++;
    controls_.emplace(h, std::move(c));
    return h;
}

void HeadlessUi::destroy(Handle window)
{
    std::lock_guard lock(mutex_);
    if (!find(window))
        return;
    // Events still queued for this window then find no procedure in runMessageLoop and are
    // skipped.
    procedures_.erase(window);
    if (window == mainWindow_)
        mainWindow_ = kNoWindow;
    // Children go with their parent.
    std::vector<Handle> doomed{window};
    // The list grows while it is walked, which gathers descendants at any depth: with control 2 in
    // window 1 and control 3 in control 2, it goes from {1} to {1, 2} to {1, 2, 3}. An index is
    // used because push_back may move the elements, and erasing waits until afterwards because it
    // would break the walk over the map.
    for (std::size_t i = 0; i < doomed.size(); ++i)
        for (const auto& [h, c] : controls_)
            if (c.parent == doomed[i])
                doomed.push_back(h);
    for (const Handle h : doomed)
        controls_.erase(h);
}

bool HeadlessUi::isWindow(Handle window) const
{
    std::lock_guard lock(mutex_);
    return find(window) != nullptr;
}

Handle HeadlessUi::controlById(Handle parent, std::uint16_t id) const
{
    std::lock_guard lock(mutex_);
    return findById(parent, id);
}

void HeadlessUi::setText(Handle window, const std::string& text)
{
    std::lock_guard lock(mutex_);
    if (auto* c = find(window))
        c->text = text;
}

std::string HeadlessUi::text(Handle window) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(window);
    return c ? c->text : std::string();
}

void HeadlessUi::setChecked(Handle window, bool checked)
{
    std::lock_guard lock(mutex_);
    if (auto* c = find(window); c && c->kind == ControlKind::CheckBox)
        c->checked = checked;
}

bool HeadlessUi::isChecked(Handle window) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(window);
    return c && c->checked;
}

void HeadlessUi::setEnabled(Handle window, bool enabled)
{
    std::lock_guard lock(mutex_);
    if (auto* c = find(window))
        c->enabled = enabled;
}

bool HeadlessUi::isEnabled(Handle window) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(window);
    return c && c->enabled;
}

void HeadlessUi::clearItems(Handle combo)
{
    std::lock_guard lock(mutex_);
    if (auto* c = find(combo); c && c->kind == ControlKind::ComboBox) {
        c->items.clear();
        c->selection = -1;
        c->text.clear();
    }
}

void HeadlessUi::addItem(Handle combo, const std::string& item)
{
    std::lock_guard lock(mutex_);
    if (auto* c = find(combo); c && c->kind == ControlKind::ComboBox)
        c->items.push_back(item);
}

std::vector<std::string> HeadlessUi::items(Handle combo) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(combo);
    return c ? c->items : std::vector<std::string>();
}

// A change made by the program: no command is dispatched, unlike in chooseItem. An index out of
// range clears the choice, so with three items index 2 picks the last one, while 3 or -1 leaves
// selection -1 and an empty text.
void HeadlessUi::selectItem(Handle combo, int index)
{
    std::lock_guard lock(mutex_);
    auto* c = find(combo);
    if (!c || c->kind != ControlKind::ComboBox)
        return;
    if (index >= 0 && static_cast<std::size_t>(index) < c->items.size()) {
        c->selection = index;
        c->text = c->items[static_cast<std::size_t>(index)];
    } else {
        c->selection = -1;
        c->text.clear();
    }
}

int HeadlessUi::selectedItem(Handle combo) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(combo);
    return c ? c->selection : -1;
}

// Only noted down, with repeated requests kept separately. Nothing is painted until paint is
// called.
void HeadlessUi::invalidate(Handle window, const Rect& rect, bool erase)
{
    std::lock_guard lock(mutex_);
    if (find(window))
        invalidations_.push_back(Invalidation{window, rect, erase});
}

// Returns at once instead of waiting for a user to close the box.
void HeadlessUi::messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon)
{
    std::lock_guard lock(mutex_);
    messageBoxes_.push_back(MessageBoxRecord{caption, text, icon});
}

void RecordingCanvas::fillRect(const Rect& rect, Rgb colour)
{
    PaintOp op;
    op.kind = PaintOp::Kind::Fill;
    op.rect = rect;
    op.colour = colour;
    ops.push_back(std::move(op));
}

void RecordingCanvas::line(int x1, int y1, int x2, int y2, Rgb colour)
{
    PaintOp op;
    op.kind = PaintOp::Kind::Line;
    op.x1 = x1;
    op.y1 = y1;
    op.x2 = x2;
    op.y2 = y2;
    op.colour = colour;
    ops.push_back(std::move(op));
}

// The position goes into x1 and y1, the fields a line uses for its start; rect keeps its default.
void RecordingCanvas::text(int x, int y, const std::string& utf8, Rgb colour)
{
    PaintOp op;
    op.kind = PaintOp::Kind::Text;
    op.x1 = x;
    op.y1 = y;
    op.text = utf8;
    op.colour = colour;
    ops.push_back(std::move(op));
}

Handle HeadlessUi::createMainWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                                    WindowProcedure procedure)
{
    const Handle h = createTopWindow(title, Rect{x, y, clientWidth, clientHeight});
    // Copied out before the procedure is moved into the map, because it is called only at the very
    // end.
    const auto created = procedure.created;
    {
        std::lock_guard lock(mutex_);
        procedures_[h] = std::move(procedure);
        mainWindow_ = h;
        sinkInstalled_ = true;
    }
    {
        // Clears what an earlier loop left behind. This must happen before the sink is set: with
        // loopEnded_ still true enqueue would drop new posts, and a later clear would lose them.
        std::lock_guard lock(loopMutex_);
        loop_.clear();
        quit_ = false;
        loopEnded_ = false;
        exitCode_ = 0;
    }
    // The target is looked up for each post, so messages sent after the main window was destroyed
    // are dropped. mutex_ is released before enqueue takes loopMutex_.
    setMessageSink([this](std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
        Handle target = kNoWindow;
        {
            std::lock_guard lock(mutex_);
            target = mainWindow_;
        }
        if (target != kNoWindow)
            enqueue(LoopEvent{false, target, PostedMessage{message, wParam, lParam}});
    });
    // Runs last and unlocked, when the window is registered and posting works, so the handler can
    // create controls and post messages; those wait for runMessageLoop.
    if (created)
        created(h);
    return h;
}

void HeadlessUi::showWindow(Handle window)
{
    std::lock_guard lock(mutex_);
    if (auto* c = find(window); c && c->kind == ControlKind::TopWindow)
        c->shown = true;
}

Rect HeadlessUi::windowRect(Handle window) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(window);
    return c ? c->rect : Rect{};
}

void HeadlessUi::moveWindow(Handle window, int x, int y)
{
    std::lock_guard lock(mutex_);
    if (auto* c = find(window); c && c->kind == ControlKind::TopWindow) {
        c->rect.x = x;
        c->rect.y = y;
    }
}

std::vector<Rect> HeadlessUi::workAreas() const
{
    std::lock_guard lock(mutex_);
    return workAreas_;
}

void HeadlessUi::setWorkAreas(std::vector<Rect> areas)
{
    std::lock_guard lock(mutex_);
    workAreas_ = std::move(areas);
}

void HeadlessUi::setTopmost(Handle window, bool onTop)
{
    std::lock_guard lock(mutex_);
    if (auto* c = find(window); c && c->kind == ControlKind::TopWindow)
        c->topmost = onTop;
}

bool HeadlessUi::isTopmost(Handle window) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(window);
    return c && c->topmost;
}

void HeadlessUi::enqueue(LoopEvent event)
{
    {
        std::lock_guard lock(loopMutex_);
        if (loopEnded_)
            return; // nobody will ever take it
        loop_.push_back(std::move(event));
    }
    loopReady_.notify_one();
}

// Handles events in the order they were queued, on the calling thread. quit_ stays set afterwards,
// so another call returns at once with the same code until createMainWindow resets it.
int HeadlessUi::runMessageLoop()
{
    for (;;) {
        LoopEvent event;
        {
            std::unique_lock lock(loopMutex_);
            loopReady_.wait(lock, [this] { return quit_ || !loop_.empty(); });
            // Quitting goes ahead of waiting events: if three are queued when quit_ is seen, none
            // of them is delivered and the clear below discards them.
            if (quit_)
                break;
            event = std::move(loop_.front());
            loop_.pop_front();
        }
        WindowProcedure procedure;
        {
            std::lock_guard lock(mutex_);
            const auto it = procedures_.find(event.window);
            if (it == procedures_.end())
                continue;
            // A copy, so a handler may destroy its own window, which erases the map entry, while
            // it is still running.
            procedure = it->second;
        }
        if (event.close) {
            if (procedure.close)
                procedure.close(event.window);
        } else if (procedure.message) {
            procedure.message(event.window, event.message.message, event.message.wParam, event.message.lParam);
        }
    }
    std::lock_guard lock(loopMutex_);
    // From here on enqueue refuses events. Set under the same lock as the clear, so none can slip
    // in between.
    loopEnded_ = true;
    loop_.clear();
    return exitCode_;
}

// Also works before the loop starts, which then returns immediately. Called from a handler, it
// takes effect once that handler has returned.
void HeadlessUi::quitMessageLoop(int exitCode)
{
    {
        std::lock_guard lock(loopMutex_);
        if (quit_)
            return; // the first quit's code stands
        quit_ = true;
        exitCode_ = exitCode;
    }
    loopReady_.notify_all();
}

// Shares the queue with posted messages, so those posted earlier are handled first. The window is
// not destroyed here; that is left to its close handler.
void HeadlessUi::requestClose(Handle window)
{
    enqueue(LoopEvent{true, window, {}});
}

// Calls the paint handler directly on the caller's thread, without going through the queue.
// Recorded invalidations neither trigger it nor are removed by it.
void HeadlessUi::paint(Handle window, Canvas& canvas)
{
    std::function<void(Handle, Canvas&)> painter;
    {
        std::lock_guard lock(mutex_);
        const auto it = procedures_.find(window);
        if (it == procedures_.end())
            return;
        painter = it->second.paint;
    }
    if (painter)
        painter(window, canvas);
}

// Hands out a copy, which later changes to the control do not alter.
std::optional<ControlState> HeadlessUi::state(Handle window) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(window);
    return c ? std::optional<ControlState>(*c) : std::nullopt;
}

std::optional<ControlState> HeadlessUi::stateById(Handle parent, std::uint16_t id) const
{
    std::lock_guard lock(mutex_);
    const auto* c = find(findById(parent, id));
    return c ? std::optional<ControlState>(*c) : std::nullopt;
}

std::vector<Invalidation> HeadlessUi::invalidations() const
{
    std::lock_guard lock(mutex_);
    return invalidations_;
}

std::vector<MessageBoxRecord> HeadlessUi::messageBoxes() const
{
    std::lock_guard lock(mutex_);
    return messageBoxes_;
}

// Controls, the loop's queue and its quit state are left alone.
void HeadlessUi::clearRecords()
{
    std::lock_guard lock(mutex_);
    invalidations_.clear();
    messageBoxes_.clear();
    posted_.clear();
}

// The checked flag is not flipped here; it changes through setChecked. True means the command was
// dispatched, not that something reacted to it.
bool HeadlessUi::click(Handle parent, std::uint16_t id)
{
    {
        std::lock_guard lock(mutex_);
        const auto* c = find(findById(parent, id));
        if (!c || !c->enabled || (c->kind != ControlKind::CheckBox && c->kind != ControlKind::PushButton))
            return false;
    }
    // Dispatched after the lock is released, so that code run by the command can use this object.
    dispatchCommand(parent, id, UserAction::Clicked);
    return true;
}

bool HeadlessUi::enterText(Handle parent, std::uint16_t id, const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        auto* c = find(findById(parent, id));
        if (!c || !c->enabled || c->kind != ControlKind::EditBox)
            return false;
        // Stored before the command goes out, so that a handler reading the control finds the new
        // text.
        c->text = text;
    }
    dispatchCommand(parent, id, UserAction::EnterPressed);
    return true;
}

// Unlike selectItem, an index out of range is refused and leaves the selection as it was. Choosing
// the item already selected still dispatches a command.
bool HeadlessUi::chooseItem(Handle parent, std::uint16_t id, int index)
{
    {
        std::lock_guard lock(mutex_);
        auto* c = find(findById(parent, id));
        if (!c || !c->enabled || c->kind != ControlKind::ComboBox || index < 0 ||
            static_cast<std::size_t>(index) >= c->items.size())
            return false;
        c->selection = index;
        c->text = c->items[static_cast<std::size_t>(index)];
    }
    dispatchCommand(parent, id, UserAction::SelectionChanged);
    return true;
}

// Posts taken by this sink are kept in posted_ for takePostedMessages and do not reach
// runMessageLoop.
void HeadlessUi::installMessageQueue()
{
    // The recorder lives for the whole process (or as long as the test that made it keeps it and
    // removes the sink), so a plain pointer is enough.
    setMessageSink([this](std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
        std::lock_guard lock(mutex_);
        posted_.push_back(PostedMessage{message, wParam, lParam});
    });
}

// Reading and emptying happen under one lock, so each message is handed out once, oldest first,
// even while other threads are posting.
std::vector<PostedMessage> HeadlessUi::takePostedMessages()
{
    std::lock_guard lock(mutex_);
    std::vector<PostedMessage> out(posted_.begin(), posted_.end());
    posted_.clear();
    return out;
}

} // namespace qrv::ui
