// "LiveriesScanned.xml": the scan's result kept between runs.
//
//   <liveries>
//     <liv airl="KLM" type="B738" cargo="true" title="Boeing 737-800 KLM Cargo" atcid="PH-BXA" />
//   </liveries>
#include "liveries/livery_data.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/sim_code.h"
#include "foundation/version.h"
#include "foundation/xml_conventions.h"

namespace qrv {

// Builds the XML document in memory from liveryList in list order and hands it to gf_saveXmlFile
// once it is complete. An empty list returns before anything is written, so an earlier file stays
// and the reader never meets a file without liveries, which it refuses.
bool lf_writeLiveriesScanned()
{
    if (liveryList.empty()) {
        return false;
    }
    pugi::xml_document doc;
    XmlMeta meta;
    meta.version = fmt::format("{}.{}.{}", g_programVersion.major, g_programVersion.minor, g_programVersion.patch);
    meta.sim = g_metaSimNumber;
    gf_writeMeta(doc, meta);
    // The root is looked up after gf_writeMeta and not created here; without one the function
    // gives up before the save.
    pugi::xml_node root = doc.child("root");
    if (!root) {
        return false;
    }
    pugi::xml_node liveries = root.append_child("liveries");
    for (const LiveryData& livery : liveryList) {
        pugi::xml_node liv = liveries.append_child("liv");
        gf_appendAttribute(liv, "airl", livery.airl);
        gf_appendAttribute(liv, "type", livery.type);
        // Cargo and atcid are written only when set: the reader takes a missing cargo as false and
        // a missing atcid as "".
        if (livery.cargo) {
            gf_appendAttribute(liv, "cargo", "true");
        }
        gf_appendAttribute(liv, "title", livery.title);
        if (!livery.atcid.empty()) {
            gf_appendAttribute(liv, "atcid", livery.atcid);
        }
    }
    if (!gf_saveXmlFile(doc, g_liveriesScannedPath)) {
        gf_logError("Failed to save {} liveries in {}", liveryList.size(), g_liveriesScannedPath.string());
        return false;
    }
    gf_log("{} liveries in {}", liveryList.size(), g_liveriesScannedPath.string());
    return true;
}

} // namespace qrv
