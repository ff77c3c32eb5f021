#include "foundation/parameter_controls.h"

#include "foundation/log.h"
#include "foundation/text_encoding.h"
#include "platform/os/open_path.h"
#include "platform/os/os.h"

#include <fmt/format.h>

namespace qrv {

std::atomic<ui::Handle> g_lastMessageWindow{ui::kNoWindow};
std::atomic<ui::Handle> g_mainWindowHandle{ui::kNoWindow};

namespace {
constexpr int kButtonHeight = 20;

// Shows the text in the child with that id of the most recent message's window; never raises.
void lf_showInControl(std::uint16_t id, const std::string& text)
{
    try {
        const ui::Handle box = ui::controlById(g_lastMessageWindow, id);
        if (box == ui::kNoWindow) {
            gf_log("GetDlgItem failed for ID {}", id);
            return;
        }
        try {
            // The text must be one a window can show.
            (void)utf8_to_wide(text);
        } catch (const std::exception& e) {
            gf_log("utf8_to_wide failed for '{}': {}", text, e.what());
            return;
        }
        ui::setText(box, text);
        ui::invalidate(g_mainWindowHandle, kPanelRect, true);
    } catch (...) {
        // A window operation must not take the caller (a load or save) down with it.
    }
}
} // namespace

void gf_showComboParameter(ComboParameter<std::int32_t>& parameter)
{
    lf_showInControl(parameter.id, fmt::format("{}", parameter.value.load()));
}

void gf_showEditParameter(EditParameter& parameter)
{
    lf_showInControl(parameter.id, parameter.value());
}

void ButtonItem::createButton(ui::Handle parent, int x, int width)
{
    const ui::Handle button = ui::createPushButton(parent, id, name, ui::Rect{x, y, width, kButtonHeight}, true);
    window = button;
    ui::enable(button, false);
}

std::filesystem::path gf_appDataPath()
{
    auto folder = os::appDataPath();
    if (folder.empty())
        gf_logError("Could not find the AppData path");
    return folder;
}

bool gf_openExplorerAt(const std::filesystem::path& path)
{
    if (!std::filesystem::exists(path))
        return false;
    const auto parent = path.parent_path();
    if (parent.empty())
        return false;
    return os::openWithDesktop(parent);
}

} // namespace qrv
