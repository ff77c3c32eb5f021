// The typed parameter objects: one global object per setting (see parameter_table.h), some of them bound
// to a control of the main window, and the six registries that loading and saving walk in order.
//
// Threads: every thread reads the values. Bool, int and float values are atomics. String values and
// the call-sign list are read and written under g_parametersMutex, the same lock that serialises
// every read-modify-write of "parameters.xml". The lock is taken before the log lock and is never
// held while a control is updated.
#pragma once

#include "platform/ui/controls.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <type_traits>
#include <vector>

namespace qrv {

// Recursive: the outermost operation takes it once, the operations it calls take it again freely.
extern std::recursive_mutex g_parametersMutex;

class NamedItem {
public:
    explicit NamedItem(std::string key) : name(std::move(key)) {}
    virtual ~NamedItem() = default;
    NamedItem(const NamedItem&) = delete;
    NamedItem& operator=(const NamedItem&) = delete;

    // The key in "parameters.xml", or a button's label. Case-sensitive.
    const std::string name;
};

// bool, int (32-bit) and float (combo boxes only).
template <typename T>
class Parameter : public NamedItem {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, float>);

public:
    // bool: min and max equal the default.
    Parameter(std::string key, T def)
        requires std::is_same_v<T, bool>
        : NamedItem(std::move(key)), defaultValue(def), minValue(def), maxValue(def), value(def)
    {
    }
    Parameter(std::string key, T def, T min, T max)
        : NamedItem(std::move(key)), defaultValue(def), minValue(min), maxValue(max), value(def)
    {
    }

    const T defaultValue;
    const T minValue; // inclusive bounds for clamping a value read from the file (int only)
    const T maxValue;
    std::atomic<T> value;

    T clamped(T v) const { return v < minValue ? minValue : (maxValue < v ? maxValue : v); }

    // Writes this parameter's current value into "parameters.xml" (bool and int).
    void save();
    // Appends this parameter's element (default or current value) and logs the current value.
    void appendTo(pugi::xml_node parameters, bool useDefaults);
    // "{key}={value}" unless stopping.
    void logValue() const;
    std::string valueText() const;
};

extern template class Parameter<bool>;
extern template class Parameter<std::int32_t>;

template <>
class Parameter<std::string> : public NamedItem {
public:
    Parameter(std::string key, std::string def);

    // Copies taken under g_parametersMutex.
    std::string value() const;
    std::string defaultValue() const;
    void setValue(std::string v);
    // Only "PROGRAM_VERSION" changes its default (a save with defaults sets it to the running version).
    void setDefaultValue(std::string v);

    void save();
    void setAndSave(std::string v);
    // Takes the first element of that name from the document (its default when there is none) and
    // logs the value; true when found.
    bool readFrom(const pugi::xml_node& document);
    void appendTo(pugi::xml_node parameters, bool useDefaults);
    void logValue() const;

private:
    std::string defaultValue_;
    std::string value_;
};

// The second base of every object that owns a window control.
class Control {
public:
    Control(std::uint16_t controlId, std::int32_t row) : id(controlId), y(row) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::uint16_t id; // child id and command id, 32771..32857
    const std::int32_t y;   // top of the control's row in client pixels
    std::atomic<ui::Handle> window{ui::kNoWindow};

    // A single-line edit box at (x, y), width by 16, starting empty and disabled. Enter in the box
    // reaches the main window's command handler as UserAction::EnterPressed.
    void createEditBox(ui::Handle parent, int x, int width);
    void enable();
};

class CheckboxParameter : public Parameter<bool>, public Control {
public:
    CheckboxParameter(std::string key, bool def, std::uint16_t controlId, std::int32_t row)
        : Parameter<bool>(std::move(key), def), Control(controlId, row)
    {
    }
    // A 12 by 12 check box at (x, y + 2) showing the current value, enabled.
    void createCheckbox(ui::Handle parent, int x);
};

template <typename T>
class ComboParameter : public Parameter<T>, public Control {
public:
    ComboParameter(std::string key, T def, std::vector<T> allowed, std::uint16_t controlId, std::int32_t row)
        : Parameter<T>(std::move(key), def, allowed.front(), allowed.back()), Control(controlId, row),
          choices(std::move(allowed))
    {
    }
    // Allowed values in display order (ascending).
    const std::vector<T> choices;

    // Refills the box from the choices and selects the value when it is one of them (int only).
    void fillCombo();
};

class EditParameter : public Parameter<std::string>, public Control {
public:
    EditParameter(std::string key, std::string def, std::uint16_t controlId, std::int32_t row)
        : Parameter<std::string>(std::move(key), std::move(def)), Control(controlId, row)
    {
    }
    // Shows the value in the edit box.
    void refresh();
};

class StringComboParameter : public EditParameter {
public:
    StringComboParameter(std::string key, std::string def, std::uint16_t controlId, std::int32_t row);

    using List = std::shared_ptr<std::vector<std::string>>;
    // Under g_parametersMutex; the list itself is shared, never changed after it was set.
    List list() const;
    void setList(List items);

    // Refills the box from the list (an item that is not valid UTF-8 is left out and logged) and
    // selects the first item that begins with the value.
    void fillCombo();

private:
    List list_;
};

class ButtonItem : public NamedItem, public Control {
public:
    ButtonItem(std::string label, std::uint16_t controlId, std::int32_t row)
        : NamedItem(std::move(label)), Control(controlId, row)
    {
    }
    // A disabled default push button at (x, y), width by 20, labelled with the name (the main
    // window's creation handler calls it; defined with the window operations).
    void createButton(ui::Handle parent, int x, int width);
};

// The registries, in load and save order; built once after all objects, never changed afterwards. The
// size of each is stated here and checked where its list is written (parameter_table.cpp).
inline constexpr std::size_t kBoolRegistrySize = 1;
inline constexpr std::size_t kCheckboxRegistrySize = 19;
inline constexpr std::size_t kIntRegistrySize = 9;
inline constexpr std::size_t kComboRegistrySize = 7;
inline constexpr std::size_t kStringRegistrySize = 29;
inline constexpr std::size_t kEditRegistrySize = 1;
extern const std::vector<Parameter<bool>*> g_boolParameters;
extern const std::vector<CheckboxParameter*> g_checkboxParameters;
extern const std::vector<Parameter<std::int32_t>*> g_intParameters;
extern const std::vector<ComboParameter<std::int32_t>*> g_comboParameters;
extern const std::vector<Parameter<std::string>*> g_stringParameters;
extern const std::vector<EditParameter*> g_editParameters;

// Every parameter of the registries, and the four outside them, back to its default value (tests; the
// file is not touched).
void gf_resetParametersToDefaults();

} // namespace qrv
