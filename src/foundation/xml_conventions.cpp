/*
 * Reads and builds the parameter and header elements of XML documents and turns a document into
 * the bytes of a file. Readers find their elements through gf_rootOrSelf(), so they take a
 * document as well as its root element, and they report an absent one as nullopt. The functions
 * that append parameters and attributes do not look for an earlier one of that name. Both ways of
 * saving first run lf_prepareForSave(), which changes the document itself, so file and text come
 * out alike.
 */
#include "foundation/xml_conventions.h"

#include "foundation/log.h"
#include "foundation/time_texts.h"
#include "foundation/version.h"

#include <fmt/format.h>

#include "foundation/durable_save.h"
#include "foundation/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace qrv {

namespace {

// Looks only into the first parameters element, and the first parameter with the name wins. A null
// node comes back when the block or the name is absent, which the getters turn into nullopt.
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

// Appends even when the key is already there; as lf_findParameter() takes the first match, the new
// value would then stay unread. On false the element may remain without its value.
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

// pugixml's output straight into the file being saved.
struct DurableWriter : pugi::xml_writer {
    DurableFile& file;
    explicit DurableWriter(DurableFile& target) : file(target) { }
    void write(const void* data, std::size_t size) override
    {
        file.write(std::string_view(static_cast<const char*>(data), size));
    }
};

// XML 1.0 allows of the control characters only tab, LF and CR, not even as a reference.
bool lf_isXmlChar(std::string_view text, std::size_t i)
{
    // Compared as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative and
    // count as a control character.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20)
        return b == '\t' || b == '\n' || b == '\r';
    // U+FFFE and U+FFFF
    return !(b == 0xEF && text.size() - i >= 3 && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
             (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE);
}

// The text as a well-formed XML reader takes it: valid UTF-8 (bytes of an old code page read as such),
// characters XML does not allow replaced by U+FFFD. Nothing when the text is fine as it is.
std::optional<std::string> lf_wellFormedText(std::string_view text)
{
    bool fine = gf_isValidUtf8(text);
    for (std::size_t i = 0; fine && i < text.size(); ++i)
        fine = lf_isXmlChar(text, i);
    if (fine)
        return std::nullopt;
    const std::string valid = gf_toValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (lf_isXmlChar(valid, i)) {
            out.push_back(valid[i]);
        } else {
            out += "\xEF\xBF\xBD";
            // A refused byte from 0x20 up can only be the 0xEF of a three-byte sequence. With the
            // loop's own step this passes all three bytes, while a control character takes one.
            if (static_cast<unsigned char>(valid[i]) >= 0x20)
                i += 2; // the rest of U+FFFE or U+FFFF
        }
    }
    return out;
}

// Sets only what lf_wellFormedText() changed. An element's text is a child node of its own, so the
// walk brings it here separately.
void lf_makeWellFormed(pugi::xml_node node)
{
    if (auto name = lf_wellFormedText(node.name()))
        node.set_name(name->c_str());
    if (auto value = lf_wellFormedText(node.value()))
        node.set_value(value->c_str());
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (auto name = lf_wellFormedText(a.name()))
            a.set_name(name->c_str());
        if (auto value = lf_wellFormedText(a.value()))
            a.set_value(value->c_str());
    }
}

// Every name and text of the document, so that the file is well-formed for any XML reader whatever bytes
// reached the document. A walk without recursion: a loaded document may be nested arbitrarily deep.
void lf_makeTextsWellFormed(pugi::xml_document& document)
{
    pugi::xml_node node = document.first_child();
    while (node) {
        lf_makeWellFormed(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs until a node has a next sibling or lies at the top level. In a root with meta and
        // then parameters, the last info climbs to meta and goes on to parameters; after the last
        // top-level node, next_sibling() is null and ends the walk.
        while (node && !node.next_sibling() && node.parent() != document)
            node = node.parent();
        node = node.next_sibling();
    }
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
    // pugixml judges by the first character: 1, t, T, y or Y is true. A parameter without a value
    // gives false, not nullopt.
    return p.attribute("value").as_bool(false);
}

std::optional<int> gf_getIntParameter(const pugi::xml_node& node, const std::string& key)
{
    const pugi::xml_node p = lf_findParameter(node, key);
    if (!p)
        return std::nullopt;
    // Text that does not start with a number reads as 0, as does a missing value; nullopt is kept
    // for an absent parameter.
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

// Does not look for an attribute of that name, and XML allows a name once per element;
// gf_setOrAppendAttribute() serves where it may exist. The value ends at its first NUL, being
// passed as a C string. A null node gives false.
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

// Takes only version and sim from meta; author, date and notice are filled in here. A second call
// would append a second header, while gf_readMeta() reads the first.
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
    // Flags rather than empty texts mark what was seen, so a first info with an empty value still
    // keeps out a later one of that name.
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
            // Only the first notice counts, and it need not equal kXmlNotice; an empty one rejects
            // the whole header at once.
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
    // One simulator entry is enough, whatever its value: a header with only P3D passes and leaves
    // sim at -1.
    if (acceptWithoutSim || seenP3d || seenMsfs || seenSim)
        return meta;
    return std::nullopt;
}

namespace {
// The declaration as every saved file has it, and texts that XML allows.
void lf_prepareForSave(pugi::xml_document& document)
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
    // Overwrites loaded values too: a document declared as ISO-8859-1 must now say UTF-8, because
    // that is how it is written.
    declaration.attribute("version").set_value("1.0");
    declaration.attribute("encoding").set_value("UTF-8");

    lf_makeTextsWellFormed(document);
}
} // namespace

bool gf_saveXmlFile(pugi::xml_document& document, const std::filesystem::path& path)
{
    lf_prepareForSave(document);
    DurableFile file(path);
    DurableWriter writer{file};
    document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    std::string error;
    // DurableWriter::write() returns nothing to pugixml, so the outcome of the save is taken from
    // commit().
    if (!file.commit(error)) {
        gf_reportFailedSave(path, error);
        return false;
    }
    return true;
}

void gf_appendXmlAttributeValue(std::string& out, std::string_view value)
{
    // A document holds a value as a C string.
    value = value.substr(0, value.find('\0'));
    // Printable ASCII is well-formed as it is.
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80;
    });
    // The view below may point into this string, so it has to live until the last append.
    const std::optional<std::string> wellFormed = ascii ? std::nullopt : lf_wellFormedText(value);
    const std::string_view text = wellFormed ? std::string_view(*wellFormed) : value;
    // Start of the stretch not yet copied. For A&B the stop at index 1 appends A, sets run to 2
    // and adds the reference; the append after the loop brings B.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b != '&' && b != '<' && b != '"')
            continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (b) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: // tab, line feed, carriage return: the others became U+FFFD
            out += "&#";
            // Two digits are enough, as only 9, 10 and 13 get here: a tab gives 09. Written raw,
            // these characters would reach an XML reader as blanks.
            out += static_cast<char>('0' + b / 10);
            out += static_cast<char>('0' + b % 10);
            out += ';';
            break;
        }
    }
    // When the last character was replaced, run equals the size and substr() gives an empty view.
    out.append(text.substr(run));
}

std::string gf_xmlFileText(pugi::xml_document& document)
{
    lf_prepareForSave(document);
    std::ostringstream out;
    // Indent, flags and encoding have to match those in gf_saveXmlFile(), or the text would differ
    // from the saved file.
    document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return std::move(out).str();
}

} // namespace qrv
