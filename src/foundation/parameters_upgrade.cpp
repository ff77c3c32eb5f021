/*
 * Brings the stored parameters up to date at the start of a run: it loads them, compares the
 * version kept among them with the running one and, after an upgrade, strips obsolete keys from
 * the XML file and leftover files from the current folder. gf_setupParameters drives the steps and
 * takes a true result of gf_upgradeParameters as the demand for a default file. Nested calls lock
 * g_parametersMutex again on the same thread, so it has to be a recursive mutex.
 */
#include "foundation/parameters_upgrade.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "foundation/parameters_file.h"
#include "foundation/xml_conventions.h"
#include "platform/os/os.h"

#include <fmt/format.h>

#include <filesystem>
#include <vector>

namespace qrv {

namespace {

constexpr const char* kLearnOfflineFolder = "TO_BE_LEARNED_OFFLINE";
constexpr const char* kVersionsJson = "versions.json";
constexpr std::size_t kAirportFileStemLength = 4;

void lf_switchOn(CheckboxParameter& p)
{
    p.value = true;
    p.save();
    ui::setChecked(p.window, true);
}

// What versions before this one left in the program's folder (the current folder).
void lf_removeObsoleteFiles()
{
    namespace fs = std::filesystem;
    if (fs::exists(kLearnOfflineFolder))
        fs::remove_all(kLearnOfflineFolder);
    if (fs::exists(kVersionsJson))
        fs::remove(kVersionsJson);
    const fs::path here = fs::current_path();
    gf_log(here.string());
    std::vector<fs::path> doomed;
    for (const fs::directory_entry& entry : fs::directory_iterator(here)) {
        const fs::path& p = entry.path();
        // A name such as "EDDF.xml" matches, while "parameters.xml" has a stem of ten characters
        // and stays. The paths are collected first because it is unspecified whether a running
        // directory iterator notices deletions.
        if (entry.is_regular_file() && p.extension() == ".xml" && p.stem().native().size() == kAirportFileStemLength)
            doomed.push_back(p);
    }
    for (const auto& p : doomed)
        fs::remove(p);
    if (fs::exists(g_airportsP3dXmlPath))
        fs::remove(g_airportsP3dXmlPath);
    if (fs::exists(g_newVersionFolder))
        fs::remove_all(g_newVersionFolder);
}

} // namespace

bool gf_removeParameter(std::string_view name)
{
    std::lock_guard lock(g_parametersMutex);
    pugi::xml_document document;
    if (!gf_loadParametersDocument(document))
        return false;
    pugi::xml_node parameters = gf_rootOrSelf(document).child("parameters");
    if (!parameters)
        return false;
    for (pugi::xml_node p : parameters.children("parameter")) {
        if (name == p.attribute("name").as_string()) {
            // The loop must end here, as p no longer refers to a live node to step on from. The
            // file is rewritten only when a key was found.
            parameters.remove_child(p);
            gf_logUnlessStopping("Parameter '{}' removed", name);
            gf_saveXmlFile(document, g_parametersPath);
            return true;
        }
    }
    return false;
}

bool gf_removeParameter(const NamedItem& item)
{
    return gf_removeParameter(std::string_view(item.name));
}

bool gf_upgradeParameters()
{
    const std::string running = g_programVersion.toString();
    std::lock_guard lock(g_parametersMutex);
    // A value still at its default means no earlier run stored its version, so there is nothing to
    // compare or convert.
    if (PROGRAM_VERSION.value() == PROGRAM_VERSION.defaultValue()) {
        PROGRAM_VERSION.setAndSave(running);
        return false;
    }
    const VersionData stored(PROGRAM_VERSION.value());
    // A downgrade is stored too, but only an older stored version goes on to the conversion below.
    if (stored != g_programVersion)
        PROGRAM_VERSION.setAndSave(running);
    if (!(g_programVersion > stored))
        return false;
    gf_log("This is a version update from {} -> {}", stored.toString(), running);
    // A stored 11.0.1 returns here with its keys untouched, whereas 11.0.2 itself is still
    // converted.
    if (stored < kOldestConvertibleVersion)
        return true;
    for (const std::string_view key : kObsoleteParameterKeys)
        gf_removeParameter(key);
    lf_removeObsoleteFiles();
    return false;
}

void gf_setupParameters()
{
    // A file just created holds nothing to convert, so both scans are switched on and the version
    // step is skipped.
    if (gf_readParameters()) {
        lf_switchOn(SCAN_LIVERIES);
        lf_switchOn(SCAN_AIRPORTS);
        return;
    }
    if (!gf_upgradeParameters())
        return;
    gf_log("\nYour previous version was too old to convert the old text box parameters to the newdropbox values.");
    gf_log("{} re-starts with default parameter values ...\n", kProgramName);
    {
        std::lock_guard lock(g_parametersMutex);
        // The user's old file is kept as parameters0.xml; the new one replaces it once complete.
        gf_save1GenerationOf(g_parametersPath);
    }
    gf_saveParameters(true);
}

} // namespace qrv
