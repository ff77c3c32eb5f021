// The headless window backend: keeps the model of every window and control in memory. It runs the
// program without a display, and tests read the model back and act on it as a user would.
#pragma once

#include "platform/ui/controls.h"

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

class HeadlessUi : public Backend {
public:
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
    mutable std::mutex mutex_;
    Handle next_ = 1;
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
