// Conventions of the program's own XML files, on pugixml:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <root>                                   (optional: readers also look at the top level)
//     <meta>                                 (header of airport files and scan results)
//       <info name="author" value="Marelby_P3D" />
//       ...
//     </meta>
//     <parameters>
//       <parameter name="RANGE" value="40" /> (readers take the first element of a name)
//     </parameters>
//   </root>
#pragma once

#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace qrv {

struct XmlMeta {
    std::string author;
    std::string version;
    std::string date;
    std::string P3D;
    std::string MSFS;
    int sim = -1; // -1: no "sim" info; 0: one without a value
};

// The notice line written as the header's fourth info.
inline constexpr const char* kXmlNotice = "(c) Marelby_P3D developers, for use with Marelby_P3D only";

std::optional<bool> gf_getBoolParameter(const pugi::xml_node& node, const std::string& key);
std::optional<int> gf_getIntParameter(const pugi::xml_node& node, const std::string& key);
std::optional<std::string> gf_getStringParameter(const pugi::xml_node& node, const std::string& key);

bool gf_appendBoolParameter(pugi::xml_node parameters, const std::string& key, bool value);
bool gf_appendIntParameter(pugi::xml_node parameters, const std::string& key, int value);
bool gf_appendStringParameter(pugi::xml_node parameters, const std::string& key, const std::string& value);

bool gf_appendAttribute(pugi::xml_node node, std::string_view name, const std::string& value);
bool gf_appendAttributeView(pugi::xml_node node, std::string_view name, std::string_view value);
bool gf_setOrAppendAttribute(pugi::xml_node node, std::string_view name, const std::string& value);

bool gf_writeMeta(pugi::xml_document& document, const XmlMeta& meta);
std::optional<XmlMeta> gf_readMeta(const pugi::xml_node& node, bool acceptWithoutSim);

// Ensures the declaration (version "1.0", encoding "UTF-8") and writes the document indented by two
// blanks, UTF-8 without a byte-order mark. The file is written completely under a temporary name in
// the same folder first and then replaces the old one, so a failed save leaves the old file intact.
bool gf_saveXmlFile(pugi::xml_document& document, const std::filesystem::path& path);
// The bytes gf_saveXmlFile would write.
std::string gf_xmlFileText(pugi::xml_document& document);
// Appends the value as those bytes give an attribute's value: up to its first NUL (a document holds
// C strings), made well-formed as the save makes every text, with "&", "<", '"' and the control
// characters written as references. For texts written without a document.
void gf_appendXmlAttributeValue(std::string& out, std::string_view value);

// The child `root` when there is one, else the node itself.
pugi::xml_node gf_rootOrSelf(const pugi::xml_node& node);

} // namespace qrv
