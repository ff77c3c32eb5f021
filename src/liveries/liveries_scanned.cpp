// "LiveriesScanned.xml" as read:
//
//   <root>
//     <meta>...</meta>
//     <liveries>
//       <liv airl="KLM" type="B738" cargo="true" title="Boeing 737-800 KLM Cargo" atcid="PH-BXA" />
//     </liveries>
//   </root>
//
// Every child of <liveries> is a livery whatever its name; other attributes and elements are ignored.
#include "liveries/liveries_scanned.h"

#include <array>
#include <tuple>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "foundation/durable_save.h"
#include "foundation/error.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/xml_conventions.h"
#include "liveries/livery_data.h"

namespace qrv {

namespace {

constexpr int kErrorNotFound = 51;
constexpr int kErrorNoLiveriesSection = 52;
constexpr int kErrorMissingAttribute = 999;
constexpr int kErrorNoLiveries = 533;

constexpr std::array<const char*, 3> kRequiredAttributes{"airl", "type", "title"};

std::string lf_requiredAttribute(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        throw UserErrorException(kErrorMissingAttribute,
                                 fmt::format("Missing required attribute '{}' in <{}>", name, node.name()));
    return attribute.value();
}

} // namespace

void lf_readLiveriesScanned()
{
    liveryList.clear();
    const std::string path = g_liveriesScannedPath.string();
    // Read once at every start: what saves killed in their write left beside the file goes first.
    gf_removeLeftoverSaves(g_liveriesScannedPath.parent_path());

    pugi::xml_document doc;
    if (!doc.load_file(g_liveriesScannedPath.c_str()))
        throw UserErrorException(kErrorNotFound, fmt::format("File {} not found", path));
    (void)gf_readMeta(doc, false);

    pugi::xml_node liveries;
    if (const pugi::xml_node root = doc.child("root")) {
        liveries = root.child("liveries");
        if (!liveries)
            throw UserErrorException(kErrorNoLiveriesSection,
                                     fmt::format("{} does not contain a <liveries> section", path));
    }
    for (const pugi::xml_node node : liveries.children()) {
        LiveryData livery;
        livery.airl = lf_requiredAttribute(node, kRequiredAttributes[0]);
        livery.type = lf_requiredAttribute(node, kRequiredAttributes[1]);
        livery.title = lf_requiredAttribute(node, kRequiredAttributes[2]);
        livery.atcid = node.attribute("atcid").value();
        // pugixml's reading: true when the text begins with 1, t, T, y or Y.
        livery.cargo = node.attribute("cargo").as_bool(false);
        livery.lfolderOrdinal = 0;
        liveryList.push_back(std::move(livery));
    }
    if (liveryList.empty())
        throw UserErrorException(kErrorNoLiveries, path + " does not contain liveries");
    liveryList.sort([](const LiveryData& a, const LiveryData& b) {
        return std::tie(a.airl, a.type, a.title) < std::tie(b.airl, b.type, b.title);
    });
    gf_log("{} liveries read from {}", liveryList.size(), path);
}

} // namespace qrv
