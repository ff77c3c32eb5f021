/*
 * Moves parameter values between the global objects and the XML file at g_parametersPath. A load
 * walks the six registries, takes over what the file holds, appends what it lacks and writes the
 * file back; without a usable file it writes a new one with defaults. A whole save builds a new
 * document from the objects, while a single save edits the elements of one key in the existing
 * file. All of these hold g_parametersMutex for the complete read, change and write, and nested
 * calls take it again. Functions ending in Locked expect the caller to hold it, and a load or
 * whole save updates the controls after releasing it.
 */
#include "foundation/parameters_file.h"

#include "foundation/durable_save.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameter_controls.h"
#include "foundation/parameter_table.h"
#include "foundation/parameters.h"
#include "foundation/version.h"
#include "foundation/xml_conventions.h"

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace qrv {

namespace {

constexpr std::int64_t kBannerWidth = 80;
constexpr const char* kBannerTitle = "parameters";
constexpr const char* kAppendFailedPrefix = "===> ";
// A text value longer than any path or list the program keeps is quoted shortened in Log.txt: a
// hand-edited parameters.xml may hold anything.
constexpr std::size_t kLongValueBytes = 1024;
constexpr std::size_t kLongValueExcerptBytes = 256;

// The limit is on the length in bytes: 1024 is still logged whole, 1025 is cut to an excerpt. The
// file itself gets the full text.
std::string lf_loggedText(const std::string& value)
{
    return value.size() > kLongValueBytes ? gf_logExcerpt(value, kLongValueExcerptBytes) : value;
}

// The title's length is taken off the width: "parameters" has 10 characters, so 80 becomes 70.
void lf_logOpeningLine()
{
    gf_log(gf_banner(kBannerWidth - static_cast<std::int64_t>(std::char_traits<char>::length(kBannerTitle)), 0,
                     true, false, kBannerTitle));
}

void lf_logClosingLine()
{
    gf_log(gf_banner(kBannerWidth, 0, false, true, ""));
}

// Used for the log and for a single save, so both show the same text.
template <typename T>
std::string lf_valueText(T v)
{
    if constexpr (std::is_same_v<T, bool>)
        return v ? "true" : "false";
    else
        return fmt::format("{}", v);
}

// Picks the append function by type at compile time. False means that the element could not be
// added.
template <typename T>
bool lf_appendValue(pugi::xml_node parameters, const std::string& key, T v)
{
    if constexpr (std::is_same_v<T, bool>)
        return gf_appendBoolParameter(parameters, key, v);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return gf_appendIntParameter(parameters, key, v);
    else
        return gf_appendStringParameter(parameters, key, lf_valueText(v));
}

// The parameters element of a loaded document, appended when missing (under root, or at the top
// level for a file without root).
pugi::xml_node lf_parametersElementForSave(pugi::xml_document& document, bool& hasRoot)
{
    // Tells the caller how to write the file afterwards: as edited when there is a root, rebuilt
    // from memory when there is none.
    pugi::xml_node root = document.child("root");
    hasRoot = static_cast<bool>(root);
    pugi::xml_node holder = hasRoot ? root : static_cast<pugi::xml_node>(document);
    pugi::xml_node parameters = holder.child("parameters");
    if (!parameters)
        parameters = holder.append_child("parameters");
    return parameters;
}

// The one save of a single parameter: every element of the key gets the value text.
void lf_saveSingle(const std::string& key, const std::string& valueText,
                   const std::function<bool(pugi::xml_node)>& appendElement, const std::function<void()>& logValue)
{
    // Spans loading, editing and writing; otherwise two threads saving different parameters could
    // each write back a document without the other's change.
    std::lock_guard lock(g_parametersMutex);
    pugi::xml_document document;
    if (!gf_loadParametersDocument(document)) {
        // With an error code, exists reports a failure instead of throwing.
        std::error_code ec;
        // Never replace a file we could not read without keeping it.
        if (std::filesystem::exists(g_parametersPath, ec))
            gf_save1GenerationOf(g_parametersPath);
        // The new file holds just this parameter. The next load finds the others missing, gives
        // them their defaults and appends them.
        pugi::xml_document fresh;
        pugi::xml_node root = fresh.append_child("root");
        pugi::xml_node parameters = root ? root.append_child("parameters") : pugi::xml_node();
        if (parameters)
            appendElement(parameters);
        logValue();
        gf_saveXmlFile(fresh, g_parametersPath);
        return;
    }
    bool hasRoot = false;
    pugi::xml_node parameters = lf_parametersElementForSave(document, hasRoot);
    bool matched = false;
    // No early exit: a key can occur more than once, as AIRP_HEIGHT is in two registries, and an
    // element left with the old value could win at the next load.
    for (pugi::xml_node p : parameters.children("parameter")) {
        if (key == p.attribute("name").as_string()) {
            gf_setOrAppendAttribute(p, "value", valueText);
            matched = true;
        }
    }
    if (!matched)
        appendElement(parameters);
    logValue();
    // Without a root the edited document is dropped and the file is rebuilt from the objects. The
    // new value must therefore already be in its object, which save() ensures by taking it from
    // there.
    if (hasRoot)
        gf_saveXmlFile(document, g_parametersPath);
    else
        gf_addRootLevelToParameters();
}

// Control updates after a load or whole save; called without the parameters lock.
void lf_showControls()
{
    // Values are read from the objects here, so a box shows the present value even if it changed
    // after the lock was released.
    for (auto* p : g_checkboxParameters)
        if (p)
            ui::setChecked(p->window, p->value.load());
    for (auto* p : g_comboParameters)
        if (p)
            gf_showComboParameter(*p);
    for (auto* p : g_editParameters)
        if (p)
            gf_showEditParameter(*p);
}

// Starts from an empty document, so anything in the old file that belongs to no registry is lost.
// With useDefaults the defaults go to the file while the objects keep their current values.
void lf_saveParametersLocked(bool useDefaults)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("root");
    // Has to come before the string loop, which reads this default for the new file.
    if (useDefaults)
        PROGRAM_VERSION.setDefaultValue(g_programVersion.toString());
    // A failed append gives a null node; then nothing is written and the file on disk stays as it
    // was.
    pugi::xml_node parameters = root ? root.append_child("parameters") : pugi::xml_node();
    if (parameters) {
        for (auto* p : g_boolParameters)
            if (p)
                p->appendTo(parameters, useDefaults);
        for (auto* p : g_checkboxParameters)
            if (p)
                p->appendTo(parameters, useDefaults);
        for (auto* p : g_intParameters)
            if (p)
                p->appendTo(parameters, useDefaults);
        for (auto* p : g_comboParameters)
            if (p)
                p->appendTo(parameters, useDefaults);
        for (auto* p : g_stringParameters)
            if (p)
                p->appendTo(parameters, useDefaults);
        for (auto* p : g_editParameters)
            if (p)
                p->appendTo(parameters, useDefaults);
        if (!gf_saveXmlFile(document, g_parametersPath))
            gf_logError("saving: {} failed", g_parametersPath.string());
    }
    lf_logClosingLine();
}

// Afterwards the object and the document both have a value: a found one goes into the object, a
// missing one sets the default and adds an element.
template <typename T>
void lf_readNumber(pugi::xml_node parameters, Parameter<T>& p)
{
    std::optional<T> found;
    // The lookup gets the node above the parameters element: the root, or the document itself in a
    // file without one.
    if constexpr (std::is_same_v<T, bool>)
        found = gf_getBoolParameter(parameters.parent(), p.name);
    else
        found = gf_getIntParameter(parameters.parent(), p.name);
    if (found) {
        if constexpr (std::is_same_v<T, bool>)
            p.value = *found;
        else
            p.value = p.clamped(*found); // in memory only: the file keeps its text
        p.logValue();
    } else {
        // Set first, because the appended element takes its value from the object.
        p.value = p.defaultValue;
        p.logValue();
        lf_appendValue<T>(parameters, p.name, p.value.load());
    }
}

// Loads and completes the file under the lock; true when a new file with defaults was written.
bool lf_readParametersLocked()
{
    // The matching closing line comes from the end of this function, or from
    // lf_saveParametersLocked when a new file is written.
    lf_logOpeningLine();
    // What saves killed in their write left beside the file (every run starts here).
    const std::filesystem::path folder = g_parametersPath.parent_path();
    // A bare file name has an empty parent path, so the current folder is named explicitly.
    gf_removeLeftoverSaves(folder.empty() ? std::filesystem::path(".") : folder);
    pugi::xml_document document;
    const bool loaded = gf_loadParametersDocument(document);
    pugi::xml_node parameters;
    if (loaded) {
        gf_log("from '{}'", g_parametersPath.string());
        parameters = gf_rootOrSelf(document).child("parameters");
    }
    // True for a file that is missing, cannot be parsed, or has no parameters element.
    if (!parameters) {
        std::error_code ec;
        // Keep the user's unusable file before it is replaced.
        if (std::filesystem::exists(g_parametersPath, ec))
            gf_save1GenerationOf(g_parametersPath);
        gf_log("{} not found, creating new with default values:", g_parametersPath.string());
        lf_saveParametersLocked(true);
        return true;
    }
    for (auto* p : g_boolParameters)
        if (p)
            lf_readNumber(parameters, *p);
    for (auto* p : g_checkboxParameters)
        if (p)
            lf_readNumber(parameters, *p);
    for (auto* p : g_intParameters)
        if (p)
            lf_readNumber(parameters, *p);
    for (auto* p : g_comboParameters)
        if (p)
            lf_readNumber(parameters, *p);
    // When nothing was found, readFrom has already put the default into the object, so value() is
    // what the new element needs.
    const auto readString = [&](Parameter<std::string>& p) {
        if (!p.readFrom(document))
            gf_appendStringParameter(parameters, p.name, p.value());
    };
    for (auto* p : g_stringParameters)
        if (p)
            readString(*p);
    for (auto* p : g_editParameters)
        if (p)
            readString(*p);
    // Writes back the elements added for missing keys; found ones keep their text, including
    // numbers clamped in memory.
    gf_saveXmlFile(document, g_parametersPath);
    lf_logClosingLine();
    return false;
}

} // namespace

pugi::xml_parse_result gf_loadParametersDocument(pugi::xml_document& document)
{
    return document.load_file(g_parametersPath.c_str(), pugi::parse_default, pugi::encoding_auto);
}

bool gf_readParameters()
{
    bool created = false;
    {
        // The inner block ends the lock before the controls are updated.
        std::lock_guard lock(g_parametersMutex);
        created = lf_readParametersLocked();
    }
    lf_showControls();
    return created;
}

void gf_saveParameters(bool useDefaults)
{
    {
        std::lock_guard lock(g_parametersMutex);
        lf_saveParametersLocked(useDefaults);
    }
    lf_showControls();
}

// Wraps nothing in place: the whole file is written anew from the values in memory. lf_saveSingle
// calls it with the lock already held.
void gf_addRootLevelToParameters()
{
    std::lock_guard lock(g_parametersMutex);
    gf_log("\nPlacing a root level around a new parameters.xml to make it 100% xml compliance\n");
    // The new file replaces the old one only once it is complete (no removal first).
    lf_saveParametersLocked(false);
}

template <typename T>
std::string Parameter<T>::valueText() const
{
    return lf_valueText(value.load());
}

template <typename T>
void Parameter<T>::logValue() const
{
    gf_logUnlessStopping("{}={}", name, valueText());
}

template <typename T>
void Parameter<T>::appendTo(pugi::xml_node parameters, bool useDefaults)
{
    // On failure the log shows the current value, which with useDefaults may differ from the one
    // that was to be written.
    const T v = useDefaults ? defaultValue : value.load();
    if (!lf_appendValue<T>(parameters, name, v))
        gf_logUnlessStopping("{}adding xml parameter {} with {} failed!", kAppendFailedPrefix, name,
                             valueText());
    logValue();
}

template <typename T>
void Parameter<T>::save()
{
    // One copy serves the file and the log, so they agree even if another thread changes the value
    // meanwhile.
    const T v = value.load();
    lf_saveSingle(
        name, lf_valueText(v), [&](pugi::xml_node parameters) { return lf_appendValue<T>(parameters, name, v); },
        [&] { gf_logUnlessStopping("{}={}", name, lf_valueText(v)); });
}

// The header declares these extern, so this is where the code is generated. They must follow the
// member definitions above to include them.
template class Parameter<bool>;
template class Parameter<std::int32_t>;

// Returns whether the key was found, so the caller knows to append it even though the object now
// has its default.
bool Parameter<std::string>::readFrom(const pugi::xml_node& document)
{
    std::lock_guard lock(g_parametersMutex);
    const auto found = gf_getStringParameter(document, name);
    value_ = found ? *found : defaultValue_;
    logValue();
    return found.has_value();
}

void Parameter<std::string>::appendTo(pugi::xml_node parameters, bool useDefaults)
{
    std::lock_guard lock(g_parametersMutex);
    if (!gf_appendStringParameter(parameters, name, useDefaults ? defaultValue_ : value_))
        gf_logUnlessStopping("{}adding xml parameter {} with {} failed!", kAppendFailedPrefix, name,
                             lf_loggedText(value_));
    logValue();
}

void Parameter<std::string>::logValue() const
{
    // value() takes the lock itself, so this works whether or not the caller holds it.
    gf_logUnlessStopping("{}=\"{}\"", name, lf_loggedText(value()));
}

void Parameter<std::string>::save()
{
    // Keeps the value unchanged from the copy to the log line, which reads it again.
    std::lock_guard lock(g_parametersMutex);
    const std::string v = value_;
    lf_saveSingle(
        name, v, [&](pugi::xml_node parameters) { return gf_appendStringParameter(parameters, name, v); },
        [&] { logValue(); });
}

void Parameter<std::string>::setAndSave(std::string v)
{
    // Covers both steps, so another thread cannot set a different value between the assignment and
    // the save.
    std::lock_guard lock(g_parametersMutex);
    value_ = std::move(v);
    save();
}

} // namespace qrv
