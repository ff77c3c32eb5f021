// The parameter objects' values and the creation and filling of their controls.
#include "foundation/parameters.h"

#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/text_encoding.h"

#include <fmt/format.h>

namespace qrv {

std::recursive_mutex g_parametersMutex;

// Members are initialised in the order the class declares them: defaultValue_ copies def first,
// then value_ takes it by move. Swapping the two declarations would leave the default with a
// moved-from string.
Parameter<std::string>::Parameter(std::string key, std::string def)
    : NamedItem(std::move(key)), defaultValue_(def), value_(std::move(def))
{
}

std::string Parameter<std::string>::value() const
{
    std::lock_guard lock(g_parametersMutex);
    return value_;
}

std::string Parameter<std::string>::defaultValue() const
{
    std::lock_guard lock(g_parametersMutex);
    return defaultValue_;
}

// Changes memory only; setAndSave also writes the file.
void Parameter<std::string>::setValue(std::string v)
{
    std::lock_guard lock(g_parametersMutex);
    value_ = std::move(v);
}

void Parameter<std::string>::setDefaultValue(std::string v)
{
    std::lock_guard lock(g_parametersMutex);
    defaultValue_ = std::move(v);
}

namespace {
constexpr int kCheckboxSize = 12;
constexpr int kCheckboxTopOffset = 2;
constexpr int kEditBoxHeight = 16;
} // namespace

void Control::createEditBox(ui::Handle parent, int x, int width)
{
    const ui::Handle box = ui::createEditBox(parent, id, ui::Rect{x, y, width, kEditBoxHeight});
    window = box;
    ui::enable(box, false);
}

void Control::enable()
{
    ui::enable(window, true);
}

// The tick is set before the box is enabled, so a user cannot click it before it shows the value.
void CheckboxParameter::createCheckbox(ui::Handle parent, int x)
{
    const ui::Handle box =
        ui::createCheckBox(parent, id, ui::Rect{x, y + kCheckboxTopOffset, kCheckboxSize, kCheckboxSize});
    window = box;
    ui::checkById(parent, id, value.load());
    ui::enable(box, true);
}

// Does nothing when the box is not a live window, so it may be called before the control exists.
template <typename T>
void ComboParameter<T>::fillCombo()
{
    const ui::Handle box = window;
    if (!ui::isWindow(box))
        return;
    ui::clearItems(box);
    // Read once, so that a change by another thread cannot affect the comparisons halfway through
    // the list.
    const std::int32_t current = this->value;
    // Stays -1 when the value is not one of the choices, for example a RANGE of 7.
    int selection = -1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        ui::addItem(box, fmt::format("{}", choices[i]));
        if (selection < 0 && choices[i] == current)
            selection = static_cast<int>(i);
    }
    ui::selectItem(box, selection);
}
// The body is visible in this file alone, so other files link to this instantiation.
template void ComboParameter<std::int32_t>::fillCombo();

void EditParameter::refresh()
{
    gf_showEditParameter(*this);
}

// Starts with a list of one empty string, so list() has something to return before the first
// setList.
StringComboParameter::StringComboParameter(std::string key, std::string def, std::uint16_t controlId,
                                           std::int32_t row)
    : EditParameter(std::move(key), std::move(def), controlId, row),
      list_(std::make_shared<std::vector<std::string>>(1))
{
}

StringComboParameter::List StringComboParameter::list() const
{
    std::lock_guard lock(g_parametersMutex);
    return list_;
}

void StringComboParameter::setList(List items)
{
    // A null list becomes an empty one, because fillCombo dereferences the pointer without a test.
    if (!items)
        items = std::make_shared<std::vector<std::string>>();
    std::lock_guard lock(g_parametersMutex);
    // A reader that fetched the earlier list keeps it alive through its own shared pointer.
    list_ = std::move(items);
}

void StringComboParameter::fillCombo()
{
    const ui::Handle box = window;
    if (!ui::isWindow(box))
        return;
    // Copies taken under the lock; the box is filled without it.
    const List items = list();
    const std::string current = value();
    ui::clearItems(box);
    for (const auto& item : *items) {
        try {
            (void)utf8_to_wide(item);
        } catch (const std::exception& e) {
            gf_log("utf8_to_wide failed for '{}': {}", item, e.what());
            // One bad item is skipped and the rest still reach the box.
            continue;
        }
        ui::addItem(box, item);
    }
    ui::selectByPrefix(box, current);
}

} // namespace qrv
