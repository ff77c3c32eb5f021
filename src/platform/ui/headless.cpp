#include "platform/ui/headless.h"

#include "platform/ui/post.h"

namespace qrv::ui {

std::shared_ptr<HeadlessUi> headlessUi()
{
    static const auto instance = std::make_shared<HeadlessUi>();
    return instance;
}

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
    const Handle h = next_++;
    controls_.emplace(h, std::move(c));
    return h;
}

Handle HeadlessUi::createControl(Handle parent, const ControlSpec& spec)
{
    std::lock_guard lock(mutex_);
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
    // Children go with their parent.
    std::vector<Handle> doomed{window};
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

void HeadlessUi::invalidate(Handle window, const Rect& rect, bool erase)
{
    std::lock_guard lock(mutex_);
    if (find(window))
        invalidations_.push_back(Invalidation{window, rect, erase});
}

void HeadlessUi::messageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon)
{
    std::lock_guard lock(mutex_);
    messageBoxes_.push_back(MessageBoxRecord{caption, text, icon});
}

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

void HeadlessUi::clearRecords()
{
    std::lock_guard lock(mutex_);
    invalidations_.clear();
    messageBoxes_.clear();
    posted_.clear();
}

bool HeadlessUi::click(Handle parent, std::uint16_t id)
{
    {
        std::lock_guard lock(mutex_);
        const auto* c = find(findById(parent, id));
        if (!c || !c->enabled || (c->kind != ControlKind::CheckBox && c->kind != ControlKind::PushButton))
            return false;
    }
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
        c->text = text;
    }
    dispatchCommand(parent, id, UserAction::EnterPressed);
    return true;
}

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

void HeadlessUi::installMessageQueue()
{
    // The recorder lives for the whole process (or as long as the test that made it keeps it and
    // removes the sink), so a plain pointer is enough.
    setMessageSink([this](std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
        std::lock_guard lock(mutex_);
        posted_.push_back(PostedMessage{message, wParam, lParam});
    });
}

std::vector<PostedMessage> HeadlessUi::takePostedMessages()
{
    std::lock_guard lock(mutex_);
    std::vector<PostedMessage> out(posted_.begin(), posted_.end());
    posted_.clear();
    return out;
}

} // namespace qrv::ui
