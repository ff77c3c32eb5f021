// Saves that are always the old or the new complete file, the clean-up of interrupted saves, and texts
// written as valid UTF-8 whatever bytes reached them.
#include "foundation/durable_save.h"

#include "foundation/text_encoding.h"
#include "foundation/text_file.h"
#include "foundation/xml_conventions.h"
#include "support/log_capture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qrv {
namespace {

namespace fs = std::filesystem;

// Returns every entry, so comparing the whole list also catches a stray temporary file.
std::vector<std::string> lf_names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order. Sorting is by byte value, so "Log.txt" comes before
    // "data.xml" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that surely runs no more: a child that has ended and been waited for.
pid_t lf_endedPid()
{
    const pid_t child = ::fork();
    // _exit skips the exit handlers and leaves the buffers copied from the parent unwritten.
    if (child == 0)
        ::_exit(0);
    // Until waitpid collects the child it remains a zombie, and its id would still count as a
    // running process.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(DurableSave, ReplacesTheFileAndLeavesNothingBeside)
{
    // LogCapture opens its Log.txt in this same folder, which is why that name shows up in the
    // listing below.
    test::LogCapture log;
    const fs::path file = log.folder() / "data.xml";
    test::writeFileBytes(file, "old");
    std::string error;
    ASSERT_TRUE(gf_replaceFileDurably(file, "new content", error)) << error;
    EXPECT_EQ(test::readFileBytes(file), "new content");
    EXPECT_EQ(lf_names(log.folder()), (std::vector<std::string>{"Log.txt", "data.xml"}));

    // A folder that does not exist: the reason, and nothing written.
    EXPECT_FALSE(gf_replaceFileDurably(log.folder() / "missing" / "data.xml", "x", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(DurableSave, LeftoversOfEndedProcessesAreRemovedOthersStay)
{
    test::LogCapture log;
    const fs::path& folder = log.folder();
    const pid_t ended = lf_endedPid();
    // The name joins the target file, a process id, a number and "tmp" with dots. The process id
    // decides whether the file may go.
    const std::string dead = fmt::format("parameters.xml.{}.7.tmp", ended);
    // This process is still running, so a file with its id could be a save in progress.
    const std::string own = fmt::format("parameters.xml.{}.0.tmp", ::getpid());
    const std::string running = "parameters.xml.1.3.tmp"; // pid 1 always runs
    // Near misses of the pattern: no id and number, only one of the two, an empty target name, or
    // letters where the last number belongs. Two of them carry the ended id, so it is the shape of
    // the name alone that keeps them.
    const std::vector<std::string> notSaves = {
        "notes.tmp",     "a.b.tmp", "x.12.tmp", fmt::format(".{}.1.tmp", ended), fmt::format("a.{}.x.tmp", ended),
        "parameters.xml"};
    for (const auto& name : notSaves)
        test::writeFileBytes(folder / name, "keep");
    for (const auto& name : {dead, own, running})
        test::writeFileBytes(folder / name, "partial");
    // The name fits the pattern in full, but it is a folder. The count of 1 below shows that it is
    // not taken for a leftover.
    fs::create_directory(folder / fmt::format("sub.{}.1.tmp", ended));

    EXPECT_EQ(gf_removeLeftoverSaves(folder), 1);
    EXPECT_FALSE(fs::exists(folder / dead));
    for (const auto& name : notSaves)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / own));
    EXPECT_TRUE(fs::exists(folder / running));
    // One removal gives one line; the entries that stay are passed over silently.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fmt::format("Removed {}, left by an interrupted save", (folder / dead).string()));
    EXPECT_EQ(gf_removeLeftoverSaves(folder / "missing"), 0);
}

// The disk fills up while the save writes (a file size limit: writes beyond it fail as on a full disk).
TEST(DurableSave, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    test::LogCapture log;
    const fs::path file = log.folder() / "LiveriesScanned.xml";
    test::writeFileBytes(file, "<root><old /></root>\n");
    // Each element takes at least 31 bytes, as in <liv title="Livery number 0" />, so 20000 of
    // them need more than 600,000 bytes, far beyond the 65,536 allowed below.
    pugi::xml_document big;
    auto root = big.append_child("root");
    for (int i = 0; i < 20000; ++i)
        root.append_child("liv").append_attribute("title").set_value(fmt::format("Livery number {}", i).c_str());

    // In a child: the limit and the signal it raises stay out of the test process.
    gf_flushLog(); // else the child writes the log's buffered lines once more
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Once ignored, the write returns an error instead,
        // and that is the path to be tested.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 65,536 bytes per file. The child exits with 0 when
        // gf_saveXmlFile returns false, so 0 is the wanted result.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(gf_saveXmlFile(big, file) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case its exit status would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report the failure";
    EXPECT_EQ(test::readFileBytes(file), "<root><old /></root>\n");
    // The partly written temporary file must be gone as well.
    EXPECT_EQ(lf_names(log.folder()), (std::vector<std::string>{"LiveriesScanned.xml", "Log.txt"}));
    // The child left through _exit, which flushes no stream buffers, so the line must have reached
    // the file during the save itself.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The system's own reason follows "write: " and is
    // not compared.
    EXPECT_EQ(lines[0].rfind(fmt::format("==> Saving {} failed: write: ", file.string()), 0), 0u) << lines[0];
}

TEST(ValidUtf8, BytesOfAnOldCodePageAreReadAsCodePage1252)
{
    EXPECT_TRUE(gf_isValidUtf8(""));
    EXPECT_TRUE(gf_isValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    // In order: a lead byte alone, an overlong form of zero, the surrogate U+D800, U+110000 just
    // above the last code point, a sequence cut short, and a byte that UTF-8 never uses.
    for (const char* bad : {"\xE9", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"})
        EXPECT_FALSE(gf_isValidUtf8(bad)) << bad;
    // Valid sequences stay and only the stray bytes are converted: E9 becomes C3 A9, the pair C3
    // A9 is kept, and 80, the euro sign in code page 1252, becomes E2 82 AC.
    EXPECT_EQ(gf_toValidUtf8("Caf\xE9 \xC3\xA9 \x80"), "Caf\xC3\xA9 \xC3\xA9 \xE2\x82\xAC");
    // A cut-off sequence is converted byte by byte: E2 gives U+00E2 and 82 gives U+201A, five
    // bytes in all.
    EXPECT_EQ(gf_toValidUtf8("\xE2\x82"), "\xC3\xA2\xE2\x80\x9A");
}

// A file that looks like UTF-8 in the detector's sample but has bytes of code page 1252 further on.
TEST(ValidUtf8, ACodePage1252FileWhoseFirstAccentLiesBeyondTheSampleIsReadCorrectly)
{
    test::LogCapture log;
    const fs::path file = log.folder() / "aircraft.cfg";
    std::string text = "[fltsim.0]\r\n";
    // Leaves at least 100 bytes of ASCII beyond the sample, so the accents that follow cannot
    // influence the detector.
    while (text.size() < kCharsetSampleBytes + 100)
        text += "; a long comment that fills the sample of the detector with plain ASCII\r\n";
    // The literal is split because a hex escape takes in every hex digit after it: "\xE7e" would
    // be read as one number too large for a char.
    text += "title=Airbus A320 Air Fran\xE7"
            "e\r\nui_variation=\xC3\xA9t\xC3\xA9\r\n";
    test::writeFileBytes(file, text);
    ASSERT_EQ(gf_detectCharset(file), Charset::UTF8_without_BOM);
    std::vector<std::string> lines;
    ASSERT_TRUE(gf_readLinesAsUtf8(Charset::UTF8_without_BOM, file, lines));
    ASSERT_GE(lines.size(), 2u);
    // The choice is made line by line: this line is converted, while the next one, already valid,
    // must not be encoded twice.
    EXPECT_EQ(lines[lines.size() - 2], "title=Airbus A320 Air Fran\xC3\xA7"
                                       "e");
    EXPECT_EQ(lines.back(), "ui_variation=\xC3\xA9t\xC3\xA9") << "a line that is UTF-8 stays";
}

TEST(ValidUtf8, WrittenTextAndXmlFilesAreValidWhateverReachedThem)
{
    test::LogCapture log;
    const fs::path lines = log.folder() / "report.txt";
    ASSERT_TRUE(gf_writeLines({"Fran\xE7"
                               "e",
                               "ok \xC3\xA9"},
                              lines));
    EXPECT_EQ(test::readFileBytes(lines), "Fran\xC3\xA7"
                                          "e\nok \xC3\xA9\n");

    pugi::xml_document doc;
    auto liv = doc.append_child("root").append_child("liv");
    // XML 1.0 permits neither the control character 01 nor U+FFFF (EF BF BF). Each is expected
    // back as U+FFFD, the replacement character (EF BF BD).
    gf_appendAttribute(liv, "title",
                       "Fran\xE7"
                       "e\x01 \xEF\xBF\xBF end");
    // Set through pugixml directly, so only the save can still replace 1F. The tab is allowed in
    // XML and must survive.
    liv.append_child(pugi::node_pcdata).set_value("tab\tok\x1F");
    const fs::path xml = log.folder() / "out.xml";
    ASSERT_TRUE(gf_saveXmlFile(doc, xml));
    const std::string saved = test::readFileBytes(xml);
    EXPECT_TRUE(gf_isValidUtf8(saved));
    EXPECT_EQ(saved.find("&#"), std::string::npos) << "XML 1.0 has no reference for control characters";
    // Loading the file again proves that a parser accepts it and gives the replaced characters
    // back.
    pugi::xml_document back;
    ASSERT_TRUE(back.load_file(xml.c_str()));
    EXPECT_STREQ(back.child("root").child("liv").attribute("title").value(), "Fran\xC3\xA7"
                                                                             "e\xEF\xBF\xBD \xEF\xBF\xBD end");
    EXPECT_STREQ(back.child("root").child("liv").text().get(), "tab\tok\xEF\xBF\xBD");
}

} // namespace
} // namespace qrv
