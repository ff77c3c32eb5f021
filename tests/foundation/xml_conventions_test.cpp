// The parameters block, the meta header and the one way to save a document.
#include "foundation/xml_conventions.h"

#include "foundation/time_texts.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <climits>

namespace qrv {
namespace {

// Parses with the library's default flags, which drop an XML declaration. A bad text is reported
// with EXPECT because ASSERT cannot be used in a function that returns a value.
pugi::xml_document lf_parse(const char* text)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text)) << text;
    return doc;
}

// The getters return an optional, and the difference between an empty one and a zero value matters
// here. A parameter that exists but has no value reads as false, 0 or the empty text, while a
// missing one gives nullopt. Comparing with false or 0 therefore also proves that the parameter
// was found.
TEST(XmlParameters, FirstElementWinsAndValueTexts)
{
    const auto doc = lf_parse(R"(<root><parameters>
        <parameter name="NOVALUE" />
        <parameter name="NOVALUE" value="7" />
        <parameter name="HEX" value="0x10" />
        <parameter name="TEXT" value="abc" />
        <parameter name="BIG" value="99999999999" />
        <parameter name="NEG" value="-12" />
        <parameter name="YES" value="Yes" />
        <parameter name="ONE" value="1" />
        <parameter name="NO" value="no" />
        <parameter name="S" value=" spaced " />
        <parameter value="nameless" />
    </parameters></root>)");
    EXPECT_EQ(gf_getBoolParameter(doc, "NOVALUE"), false);
    // The second NOVALUE holds 7, so 0 shows that the search stops at the first matching name even
    // when that element has no value.
    EXPECT_EQ(gf_getIntParameter(doc, "NOVALUE"), 0);
    EXPECT_EQ(gf_getStringParameter(doc, "NOVALUE"), "");
    EXPECT_EQ(gf_getIntParameter(doc, "HEX"), 16);
    EXPECT_EQ(gf_getIntParameter(doc, "TEXT"), 0);
    // A number too large for an int is held at the limit instead of wrapping.
    EXPECT_EQ(gf_getIntParameter(doc, "BIG"), INT_MAX);
    EXPECT_EQ(gf_getIntParameter(doc, "NEG"), -12);
    EXPECT_EQ(gf_getBoolParameter(doc, "YES"), true);
    EXPECT_EQ(gf_getBoolParameter(doc, "ONE"), true);
    EXPECT_EQ(gf_getBoolParameter(doc, "NO"), false);
    EXPECT_EQ(gf_getStringParameter(doc, "S"), " spaced ");
    EXPECT_EQ(gf_getStringParameter(doc, ""), "nameless") << "a missing name counts as the empty text";
    EXPECT_EQ(gf_getIntParameter(doc, "MISSING"), std::nullopt);
    EXPECT_EQ(gf_getIntParameter(doc, "novalue"), std::nullopt) << "keys are case-sensitive";

    const auto top = lf_parse(R"(<parameters><parameter name="A" value="3" /></parameters>)");
    EXPECT_EQ(gf_getIntParameter(top, "A"), 3) << "a document without root";
    // A document with no parameters block gives the same empty result as a block without the key.
    const auto none = lf_parse("<root><other /></root>");
    EXPECT_EQ(gf_getBoolParameter(none, "A"), std::nullopt);
}

TEST(XmlParameters, AppendersWriteNameThenValue)
{
    pugi::xml_document doc;
    auto parameters = doc.append_child("root").append_child("parameters");
    ASSERT_TRUE(gf_appendBoolParameter(parameters, "B", true));
    ASSERT_TRUE(gf_appendIntParameter(parameters, "I", -5));
    ASSERT_TRUE(gf_appendStringParameter(parameters, "S", "x y"));
    std::vector<std::string> seen;
    // Reads the names of the first and last attributes rather than looking them up, so that a
    // swapped order shows in the text: a correct element gives "name=B,value=true".
    for (auto p : parameters.children("parameter"))
        seen.push_back(std::string(p.first_attribute().name()) + "=" + p.attribute("name").value() + "," +
                       p.last_attribute().name() + "=" + p.attribute("value").value());
    EXPECT_EQ(seen, (std::vector<std::string>{"name=B,value=true", "name=I,value=-5", "name=S,value=x y"}));
    // A default-constructed node is a null handle; the appenders report it by returning false.
    EXPECT_FALSE(gf_appendIntParameter(pugi::xml_node(), "X", 1));

    auto node = doc.child("root");
    EXPECT_TRUE(gf_setOrAppendAttribute(node, "a", "1"));
    EXPECT_TRUE(gf_setOrAppendAttribute(node, "a", "2"));
    EXPECT_EQ(std::string(node.attribute("a").value()), "2");
    // Setting the same name twice must overwrite the value in place; a second attribute of that
    // name would make the XML malformed.
    EXPECT_EQ(std::distance(node.attributes_begin(), node.attributes_end()), 1);
    EXPECT_FALSE(gf_appendAttributeView(pugi::xml_node(), "a", "b"));
}

TEST(XmlMetaHeader, WrittenAndReadBack)
{
    pugi::xml_document doc;
    XmlMeta meta;
    meta.version = "3.2.1";
    meta.sim = 3;
    ASSERT_TRUE(gf_writeMeta(doc, meta)) << "creates root";
    // The writer appends a header on each call and does not replace the one already there, hence
    // the two meta elements counted below. The first call also had to create the root element.
    ASSERT_TRUE(gf_writeMeta(doc, meta));
    auto root = doc.child("root");
    ASSERT_TRUE(root);
    EXPECT_EQ(std::distance(root.children("meta").begin(), root.children("meta").end()), 2);
    std::vector<std::string> names;
    for (auto info : root.child("meta").children("info"))
        names.push_back(info.attribute("name").value());
    EXPECT_EQ(names, (std::vector<std::string>{"author", "version", "date", "copyright", "sim"}));

    const auto read = gf_readMeta(doc, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->author, "Marelby_P3D");
    EXPECT_EQ(read->version, "3.2.1");
    EXPECT_EQ(read->date, gf_dateText());
    EXPECT_EQ(read->sim, 3);
    EXPECT_EQ(read->P3D, "");
}

TEST(XmlMetaHeader, ReaderCases)
{
    test::LogCapture log;
    struct Case { const char* xml; bool acceptWithoutSim; bool found; int sim; bool logsNotice; };
    const Case cases[] = {
        // notice after sim: still read
        {R"(<meta><info name="sim" value="3"/><info name="copyright" value="c"/></meta>)", false, true, 3, false},
        // first notice empty: none, with the error line
        {R"(<meta><info name="copyright" value=""/><info name="copyright" value="c"/><info name="sim" value="1"/></meta>)",
         false, false, 0, true},
        // a later empty notice is ignored
        {R"(<root><meta><info name="copyright" value="c"/><info name="copyright"/><info name="P3D" value="5"/></meta></root>)",
         false, true, -1, false},
        // notice but no sim, P3D or MSFS
        {R"(<meta><info name="copyright" value="c"/></meta>)", false, false, -1, false},
        {R"(<meta><info name="copyright" value="c"/></meta>)", true, true, -1, false},
        // no notice at all
        {R"(<meta><info name="sim" value="3"/></meta>)", true, false, 3, false},
        // sim without a value reads 0
        {R"(<meta><info name="copyright" value="c"/><info name="sim"/></meta>)", false, true, 0, false},
        {R"(<other/>)", true, false, -1, false},
    };
    for (const auto& c : cases) {
        // The capture keeps the lines of all earlier cases, so each case is judged by how much the
        // count grows. An empty first notice adds one line, whereas a header with no notice at all
        // is refused silently.
        const auto before = log.lines().size();
        const auto doc = lf_parse(c.xml);
        const auto meta = gf_readMeta(doc, c.acceptWithoutSim);
        EXPECT_EQ(meta.has_value(), c.found) << c.xml;
        // The sim column is compared only when a header was returned; in the other rows its number
        // has no effect.
        if (meta) {
            EXPECT_EQ(meta->sim, c.sim) << c.xml;
        }
        const auto lines = log.lines();
        EXPECT_EQ(lines.size() - before, c.logsNotice ? 1u : 0u) << c.xml;
        if (c.logsNotice) {
            EXPECT_EQ(lines.back(), "==> no copyright info in the file?");
        }
    }
    // MSFS alone is enough to accept the header without sim, and of two entries with the same name
    // the first is kept.
    const auto first = lf_parse(R"(<meta><info name="copyright" value="c"/><info name="MSFS" value="a"/>
                                    <info name="MSFS" value="b"/></meta>)");
    EXPECT_EQ(gf_readMeta(first, false)->MSFS, "a");
}

TEST(SaveXmlFile, DeclarationIndentAndReplace)
{
    test::TempDir dir;
    const auto path = dir / "out.xml";

    pugi::xml_document doc;
    doc.append_child("root").append_child("parameters").append_child("parameter").append_attribute("name") = "A";
    ASSERT_TRUE(gf_saveXmlFile(doc, path));
    // The comparison is byte for byte, so it fixes the added declaration, the two-space indent,
    // the blank before "/>" and the final line break.
    EXPECT_EQ(test::readFileBytes(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<root>\n"
                                         "  <parameters>\n"
                                         "    <parameter name=\"A\" />\n"
                                         "  </parameters>\n"
                                         "</root>\n");

    pugi::xml_document partial;
    // parse_declaration keeps the declaration as a node, which parse_default alone would drop.
    // Saving must then complete that node: encoding goes between version and standalone, the order
    // XML requires, and standalone keeps its value.
    ASSERT_TRUE(partial.load_string(R"(<?xml version="1.0" standalone="yes"?><root/>)",
                                    pugi::parse_default | pugi::parse_declaration));
    ASSERT_TRUE(gf_saveXmlFile(partial, path));
    EXPECT_EQ(test::readFileBytes(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<root />\n");

    // A save that cannot be written leaves the old file and no temporary file behind.
    const auto before = test::readFileBytes(path);
    std::filesystem::create_directory(dir / "sub");
    // Two different failures: here the target is an existing directory, which a file cannot
    // replace, and in the next call the parent folder does not exist.
    EXPECT_FALSE(gf_saveXmlFile(doc, dir / "sub"));
    EXPECT_FALSE(gf_saveXmlFile(doc, dir / "missing" / "x.xml"));
    EXPECT_EQ(test::readFileBytes(path), before);
    std::size_t entries = 0;
    // The iterator does not descend into sub. A temporary file left beside the targets by the
    // failed save would raise the count to 3.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2u) << "out.xml and sub only";
}

} // namespace
} // namespace qrv
