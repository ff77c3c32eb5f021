#include "foundation/xml_conventions.h"

#include "foundation/log.h"
#include "foundation/time_texts.h"
#include "foundation/version.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace qrv {

namespace {

pugi::xml_node lf_findParameter(const pugi::xml_node& node, const std::string& key)
{
    const pugi::xml_node parameters = gf_rootOrSelf(node).child("parameters");
    if (!parameters)
        return {};
    for (const pugi::xml_node p : parameters.children("parameter"))
        if (key == p.attribute("name").as_string())
            return p;
    return {};
}

std::string lf_name(std::string_view name)
{
    return std::string(name);
}

template <typename Value>
bool lf_appendParameter(pugi::xml_node parameters, const std::string& key, const Value& valueText)
{
    pugi::xml_node p = parameters.append_child("parameter");
    if (!p)
        return false;
    if (!gf_appendAttribute(p, "name", key))
        return false;
    return gf_appendAttribute(p, "value", valueText);
}

} // namespace

pugi::xml_node gf_rootOrSelf(const pugi::xml_node& node)
{
    const pugi::xml_node root = node.child("root");
    return root ? root : node;
}

std::optional<bool> gf_getBoolParameter(const pugi::xml_node& node, const std::string& key)
{
    const pugi::xml_node p = lf_findParameter(node, key);
    if (!p)
        return std::nullopt;
    return p.attribute("value").as_bool(false);
}

std::optional<int> gf_getIntParameter(const pugi::xml_node& node, const std::string& key)
{
    const pugi::xml_node p = lf_findParameter(node, key);
    if (!p)
        return std::nullopt;
    return p.attribute("value").as_int(0);
}

std::optional<std::string> gf_getStringParameter(const pugi::xml_node& node, const std::string& key)
{
    const pugi::xml_node p = lf_findParameter(node, key);
    if (!p)
        return std::nullopt;
    return std::string(p.attribute("value").as_string());
}

bool gf_appendBoolParameter(pugi::xml_node parameters, const std::string& key, bool value)
{
    return lf_appendParameter(parameters, key, std::string(value ? "true" : "false"));
}

bool gf_appendIntParameter(pugi::xml_node parameters, const std::string& key, int value)
{
    return lf_appendParameter(parameters, key, fmt::format("{}", value));
}

bool gf_appendStringParameter(pugi::xml_node parameters, const std::string& key, const std::string& value)
{
    return lf_appendParameter(parameters, key, value);
}

bool gf_appendAttribute(pugi::xml_node node, std::string_view name, const std::string& value)
{
    pugi::xml_attribute a = node.append_attribute(lf_name(name).c_str());
    return a && a.set_value(value.c_str());
}

bool gf_appendAttributeView(pugi::xml_node node, std::string_view name, std::string_view value)
{
    return gf_appendAttribute(node, name, std::string(value));
}

bool gf_setOrAppendAttribute(pugi::xml_node node, std::string_view name, const std::string& value)
{
    const std::string n = lf_name(name);
    pugi::xml_attribute a = node.attribute(n.c_str());
    if (!a)
        a = node.append_attribute(n.c_str());
    if (!a)
        return false;
    a.set_value(value.c_str());
    return true;
}

bool gf_writeMeta(pugi::xml_document& document, const XmlMeta& meta)
{
    pugi::xml_node root = document.child("root");
    if (!root)
        root = document.append_child("root");
    if (!root)
        return false;
    pugi::xml_node header = root.append_child("meta");
    if (!header)
        return false;

    const std::pair<const char*, std::string> entries[] = {
        {"author", kProgramName},
        {"version", meta.version},
        {"date", gf_dateText()},
        {"copyright", kXmlNotice},
    };
    bool allWritten = true;
    for (const auto& [name, value] : entries) {
        pugi::xml_node info = header.append_child("info");
        const bool ok = info && gf_appendAttributeView(info, "name", name) && gf_appendAttribute(info, "value", value);
        allWritten = allWritten && ok;
    }
    pugi::xml_node sim = header.append_child("info");
    if (!sim || !gf_appendAttributeView(sim, "name", "sim") ||
        !gf_appendAttribute(sim, "value", fmt::format("{}", meta.sim)))
        return false;
    return allWritten;
}

std::optional<XmlMeta> gf_readMeta(const pugi::xml_node& node, bool acceptWithoutSim)
{
    const pugi::xml_node header = gf_rootOrSelf(node).child("meta");
    if (!header)
        return std::nullopt;
    XmlMeta meta;
    bool seenAuthor = false, seenVersion = false, seenDate = false, seenNotice = false;
    bool seenSim = false, seenP3d = false, seenMsfs = false;
    for (const pugi::xml_node info : header.children("info")) {
        const std::string name = info.attribute("name").as_string();
        const pugi::xml_attribute value = info.attribute("value");
        const auto take = [&](bool& seen, std::string& into) {
            if (!seen) {
                seen = true;
                into = value.as_string();
            }
        };
        if (name == "author") {
            take(seenAuthor, meta.author);
        } else if (name == "version") {
            take(seenVersion, meta.version);
        } else if (name == "date") {
            take(seenDate, meta.date);
        } else if (name == "P3D") {
            take(seenP3d, meta.P3D);
        } else if (name == "MSFS") {
            take(seenMsfs, meta.MSFS);
        } else if (name == "sim") {
            if (!seenSim) {
                seenSim = true;
                meta.sim = value.as_int(0);
            }
        } else if (name == "copyright") {
            if (!seenNotice) {
                seenNotice = true;
                if (std::strlen(value.as_string()) == 0) {
                    gf_logError("no copyright info in the file?");
                    return std::nullopt;
                }
            }
        }
    }
    if (!seenNotice)
        return std::nullopt;
    if (acceptWithoutSim || seenP3d || seenMsfs || seenSim)
        return meta;
    return std::nullopt;
}

bool gf_saveXmlFile(pugi::xml_document& document, const std::filesystem::path& path)
{
    pugi::xml_node declaration;
    for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_declaration) {
            declaration = n;
            break;
        }
    if (!declaration)
        declaration = document.prepend_child(pugi::node_declaration);
    // XML wants version first and encoding right after it (before standalone).
    if (!declaration.attribute("version"))
        declaration.prepend_attribute("version");
    if (!declaration.attribute("encoding"))
        declaration.insert_attribute_after("encoding", declaration.attribute("version"));
    declaration.attribute("version").set_value("1.0");
    declaration.attribute("encoding").set_value("UTF-8");

    // A name of its own per save, so that saves of different files or threads never share one.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = path;
    temporary += fmt::format(".{}.{}.tmp", ::getpid(), counter.fetch_add(1));
    const bool written =
        document.save_file(temporary.c_str(), "  ", pugi::format_indent, pugi::encoding_utf8);
    std::error_code ec;
    if (!written) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace qrv
