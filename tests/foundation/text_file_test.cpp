// Charset detection, reading every supported encoding as UTF-8 lines, splitting and the conversions.
#include "foundation/text_encoding.h"
#include "foundation/text_file.h"

#include "foundation/window_state.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qrv {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

// Real aircraft files from the shared test data; the macro must expand to a string that names
// their folder.
const std::filesystem::path kCfgFolder = std::filesystem::path(MARELBY_SHARED_DATA) / "aircraft-cfg";

std::vector<std::string> lf_split(std::string_view text)
{
    std::vector<std::string> lines;
    gf_splitLines(text, lines);
    return lines;
}

std::string lf_statusText()
{
    std::lock_guard lock(g_mainWindow.statusMutex);
    return g_mainWindow.statusText;
}

// UTF-8 text as UTF-16 bytes in the given order, with or without a byte-order mark.
std::string lf_utf16Bytes(const std::string& utf8, bool bigEndian, bool bom)
{
    std::string out;
    // Writes one 16-bit unit in the chosen byte order. The mark 0xFEFF becomes FF FE with the low
    // byte first and FE FF with the high byte first.
    const auto put = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    if (bom)
        put(0xFEFF);
    for (const wchar_t c : utf8_to_wide(utf8)) {
        const auto cp = static_cast<char32_t>(c);
        // Characters beyond 16 bits need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper bits give 0x3D and so D83D, its lower ten bits give 0x200 and so DE00.
        if (cp >= 0x10000) {
            put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return out;
}

TEST(SplitLines, LineEndsAndEmptyLines)
{
    struct Case { std::string text; std::vector<std::string> lines; };
    // A line feed ends a line and does not open a new one, so "a\nb\n" has two lines and the empty
    // text has none. One carriage return is dropped before a line feed or at the end of the text:
    // "a\r\r\n" keeps the first of its two, and the one inside "a\rb" stays. A leading byte-order
    // mark is not part of the first line.
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\r\n", {"a\r"}},
        {"", {}},
        {"a\rb\r\nc\r", {"a\rb", "c"}},
        {"\xEF\xBB\xBFx\r\ny", {"x", "y"}},
        {"\xEF\xBB\xBF", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lf_split(c.text), c.lines) << c.text;
}

TEST(DetectCharset, MarksZeroPatternsAndStrictUtf8)
{
    struct Case { std::string bytes; Charset expected; };
    // Texts with zero bytes are given with a length, because a literal alone would end at the
    // first zero. Without a mark the place of the zeros decides: second in the pair as in "A\0" is
    // Unicode, first as in "\0A" is big endian. Two zeros fit both orders and come out as Unicode,
    // while "\0\0AB" fits neither, since its second pair has no zero.
    const Case cases[] = {
        {"\xEF\xBB\xBFhello", Charset::UTF8_with_BOM},
        {"\xFF\xFEh\0", Charset::Unicode},
        {std::string("\xFE\xFF\0h", 4), Charset::Unicode_big_endian},
        {std::string("A\0", 2), Charset::Unicode},
        {std::string("\0A\0B", 4), Charset::Unicode_big_endian},
        {std::string("\0\0", 2), Charset::Unicode},
        {std::string("\0\0AB", 4), Charset::UTF8_without_BOM},
        {"", Charset::UTF8_without_BOM},
        {"plain ascii\n", Charset::UTF8_without_BOM},
        {"\xE9", Charset::ANSI},
        {"\xC3\xA9", Charset::UTF8_without_BOM},
        {"\xC0\x80", Charset::ANSI},
        {"\xED\xA0\x80", Charset::UTF8_without_BOM}, // surrogates are not tested
        {"ab\xE0\x9F\x80", Charset::ANSI},           // over-long three-byte form
        {"ab\xF0\x8F\x80\x80", Charset::ANSI},
        {"ab\xF4\x90\x80\x80", Charset::ANSI},      // beyond U+10FFFF
        {"ab\xF5\x80\x80\x80", Charset::ANSI},
        {"ab\x80", Charset::ANSI},                   // continuation byte as a lead byte
        {"ab\xC3", Charset::ANSI},                   // cut by the end of the file
        {"ab\xE2\x82\xAC", Charset::UTF8_without_BOM},
        {"ab\xF0\x9F\x98\x80", Charset::UTF8_without_BOM},
    };
    TempDir dir;
    int i = 0;
    for (const auto& c : cases) {
        const auto p = dir / ("f" + std::to_string(i++));
        writeFileBytes(p, c.bytes);
        // The counter has already moved on when the file name was built, hence the minus one in
        // the message.
        EXPECT_EQ(gf_detectCharset(p), c.expected) << "case " << i - 1;
    }
    // A file that cannot be opened has a result of its own and is not mistaken for an empty file,
    // which counts as UTF-8.
    EXPECT_EQ(gf_detectCharset(dir / "missing"), Charset::none_found);
}

TEST(DetectCharset, OnlyTheFirst4096BytesAreSampled)
{
    TempDir dir;
    // A two-byte sequence cut by the sample limit (the file goes on): still UTF-8.
    writeFileBytes(dir / "cut", std::string(4095, 'a') + "\xC3\xA9" + "tail");
    // The lead byte C3 is the last of the 4096 bytes sampled and its continuation lies just
    // outside. The same cut at the real end of a file, as in the "ab\xC3" case above, makes the
    // file ANSI.
    EXPECT_EQ(gf_detectCharset(dir / "cut"), Charset::UTF8_without_BOM);
    // An ANSI byte after the sample is not seen.
    writeFileBytes(dir / "late", std::string(4096, 'a') + "\xE9");
    EXPECT_EQ(gf_detectCharset(dir / "late"), Charset::UTF8_without_BOM);
    writeFileBytes(dir / "early", std::string(4095, 'a') + "\xE9");
    // Here E9 is the last sampled byte and also the last of the file. It opens a three-byte
    // sequence that nothing can complete, so the cut cannot be put down to the sample limit.
    EXPECT_EQ(gf_detectCharset(dir / "early"), Charset::ANSI);
}

TEST(CharsetName, TableAndOutOfRange)
{
    EXPECT_EQ(gf_charsetName(Charset::ANSI), "ANSI");
    EXPECT_EQ(gf_charsetName(Charset::Unicode_big_endian), "Unicode_big_endian");
    EXPECT_EQ(gf_charsetName(Charset::none_found), "none_found");
    // A value outside the table, on either side, must throw and not index past its ends.
    EXPECT_THROW(gf_charsetName(static_cast<Charset>(6)), std::out_of_range);
    EXPECT_THROW(gf_charsetName(static_cast<Charset>(-1)), std::out_of_range);
}

TEST(ReadLinesAsUtf8, RealFilesInEveryEncoding)
{
    const auto latin1 = kCfgFolder / "03-jodel-dr1050-tabs-latin1" / "aircraft.cfg";
    const auto utf8 = kCfgFolder / "02-bae146-200-msfs" / "aircraft.cfg";
    const auto ascii = kCfgFolder / "01-a318-fsx-parking-codes" / "aircraft.cfg";

    std::vector<std::string> lines;
    // Detection is asserted before reading, because the lines below are read with that charset
    // named outright.
    ASSERT_EQ(gf_detectCharset(latin1), Charset::ANSI);
    ASSERT_TRUE(gf_readLinesAsUtf8(Charset::ANSI, latin1, lines));
    EXPECT_EQ(lines.size(), 530u);
    // The Latin-1 bytes E0 and E9 must arrive as the two-byte UTF-8 forms C3 A0 and C3 A9.
    EXPECT_NE(lines[31].find("Avion \xC3\xA0 h\xC3\xA9lice"), std::string::npos) << lines[31];

    ASSERT_EQ(gf_detectCharset(ascii), Charset::UTF8_without_BOM);
    // Reads into the vector that still holds the previous file, so the count also shows that old
    // lines are replaced and not added to.
    ASSERT_TRUE(gf_readLinesAsUtf8(Charset::UTF8_without_BOM, ascii, lines));
    EXPECT_EQ(lines.size(), 1614u);

    ASSERT_EQ(gf_detectCharset(utf8), Charset::UTF8_without_BOM);
    std::vector<std::string> reference;
    ASSERT_TRUE(gf_readLinesAsUtf8(Charset::UTF8_without_BOM, utf8, reference));
    EXPECT_EQ(reference.back(), "isUserSelectable = 1 ;") << "last line without a line end";
    bool curly = false;
    // The typographic quotes are three bytes each in UTF-8; finding them intact shows that the
    // text was not converted a second time from a code page.
    for (const auto& l : reference)
        curly = curly || l.find("\xE2\x80\x98Whisper Jet\xE2\x80\x99") != std::string::npos;
    EXPECT_TRUE(curly);

    // The same text saved with a mark and as UTF-16 in both orders, with and without a mark.
    const std::string text = readFileBytes(utf8);
    struct Variant { const char* name; std::string bytes; Charset charset; };
    // All five must give the same lines as the unmarked UTF-8 file, so neither a mark nor the byte
    // order may show in the result. The two UTF-16 files without a mark can be recognised only by
    // where their zero bytes fall.
    const Variant variants[] = {
        {"utf8bom", "\xEF\xBB\xBF" + text, Charset::UTF8_with_BOM},
        {"le-bom", lf_utf16Bytes(text, false, true), Charset::Unicode},
        {"be-bom", lf_utf16Bytes(text, true, true), Charset::Unicode_big_endian},
        {"le", lf_utf16Bytes(text, false, false), Charset::Unicode},
        {"be", lf_utf16Bytes(text, true, false), Charset::Unicode_big_endian},
    };
    TempDir dir;
    for (const auto& v : variants) {
        const auto p = dir / v.name;
        writeFileBytes(p, v.bytes);
        EXPECT_EQ(gf_detectCharset(p), v.charset) << v.name;
        ASSERT_TRUE(gf_readLinesAsUtf8(gf_detectCharset(p), p, lines)) << v.name;
        EXPECT_EQ(lines, reference) << v.name;
    }
}

TEST(ReadLinesAsUtf8, DoubleMarkAndMissingFile)
{
    TempDir dir;
    // Both marks must disappear, although a single one is enough to name the charset. The stale
    // entry shows that the vector is emptied before it is filled, and the missing file below
    // empties it as well.
    writeFileBytes(dir / "two", "\xEF\xBB\xBF\xEF\xBB\xBFone\ntwo");
    std::vector<std::string> lines{"stale"};
    ASSERT_TRUE(gf_readLinesAsUtf8(Charset::UTF8_with_BOM, dir / "two", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(gf_readLinesAsUtf8(Charset::ANSI, dir / "missing", lines));
    EXPECT_TRUE(lines.empty());
}

TEST(ReadLinesAsUtf8, FailuresGoToTheStatusLine)
{
    // A pending error would block the status line, and the messages expected below would never
    // appear there.
    gf_clearError();
    TempDir dir;
    const auto p = dir / "f.cfg";
    std::vector<std::string> lines;

    writeFileBytes(p, "x");
    EXPECT_FALSE(gf_readLinesAsUtf8(Charset::none_found, p, lines));
    EXPECT_EQ(lf_statusText(), "Read failed for '" + p.string() + "': file " + p.string() +
                                   " has unknown charset: none_found");

    // After the mark come five minus two, that is three bytes: one whole unit and half of another.
    // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part
    // of the escape before it.
    writeFileBytes(p, std::string("\xFF\xFE" "a\0b", 5));
    EXPECT_FALSE(gf_readLinesAsUtf8(Charset::Unicode, p, lines));
    EXPECT_TRUE(lines.empty());
    // Searching backwards from position 0 can match just at the start, so this checks the prefix
    // and leaves the wording of the reason open.
    EXPECT_EQ(lf_statusText().rfind("Read failed for '" + p.string() + "': ", 0), 0u) << lf_statusText();

    // With the low byte first, 00 D8 is the unit D800. The unit after it is a plain 'a' and not a
    // low surrogate, so the pair cannot be completed.
    writeFileBytes(p, std::string("\xFF\xFE\x00\xD8" "a\0", 6)); // unpaired high surrogate
    EXPECT_FALSE(gf_readLinesAsUtf8(Charset::Unicode, p, lines));
    EXPECT_EQ(lf_statusText(), "Read failed for '" + p.string() + "': wide_to_utf8: invalid UTF-16");

    // An empty file has no mark and no units, yet it is a successful read without lines.
    writeFileBytes(p, "");
    EXPECT_TRUE(gf_readLinesAsUtf8(Charset::Unicode, p, lines));
    EXPECT_TRUE(lines.empty());
    gf_clearStatus();
}

TEST(TextFile, ReadLinesAndWriters)
{
    TempDir dir;
    // Starts with an old line to show that a failed open clears the lines too and does not leave
    // those of an earlier file.
    TextFile file{dir / "missing.txt", {"old"}};
    const auto missing = file.readLines(10);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, "open_failed");
    EXPECT_TRUE(file.lines.empty());

    ASSERT_TRUE(gf_writeLines({"a", "", "c"}, dir / "w.txt"));
    // Each line gets a line feed, the empty one and the last one included, so reading the file
    // back gives the same three lines.
    EXPECT_EQ(readFileBytes(dir / "w.txt"), "a\n\nc\n");
    ASSERT_TRUE(gf_writeTextFile("one\ntwo", dir / "t.txt"));
    // The text had no final line feed and the writer added one.
    EXPECT_EQ(readFileBytes(dir / "t.txt"), "one\ntwo\n");
    // The writer does not create missing folders; it reports the failure through its result.
    EXPECT_FALSE(gf_writeTextFile("x", dir / "no-such-folder" / "t.txt"));

    file.path = dir / "w.txt";
    const auto read = file.readLines(100);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::vector<std::string>(read.lines.begin(), read.lines.end()),
              (std::vector<std::string>{"a", "", "c"}));
    // The argument of readLines is the number of lines to make room for. It does not limit or pad
    // the result, which is still three lines long.
    EXPECT_GE(file.lines.capacity(), 100u);

    // A folder opens like a file here but has no lines; nothing may blow up on its reported size.
    file.path = dir.path();
    // A folder counts as read, with no lines, whereas the missing file above was a failure.
    EXPECT_TRUE(file.readLines(0));
    EXPECT_TRUE(file.lines.empty());
    std::vector<std::string> lines;
    EXPECT_TRUE(gf_readLinesAsUtf8(Charset::ANSI, dir.path(), lines));
    EXPECT_TRUE(lines.empty());
}

TEST(LinesAsUtf8, ReplaceTheLinesThereAndReadLateCodePageLines)
{
    using Lines = std::vector<std::string>;
    // As long as the detection sample, so the E9 placed after it is a byte that detection would
    // not have seen.
    const std::string wide(4096, 'a');
    struct Case { Charset charset; std::string text; Lines lines; };
    // Code page bytes are decided line by line: after the long line, "caf\xE9" is converted, while
    // the following line is valid UTF-8 and stays as it is. UTF8_with_BOM is accepted whether or
    // not the text really starts with a mark.
    const Case cases[] = {
        {Charset::UTF8_without_BOM, "a\r\nb", {"a", "b"}},
        {Charset::UTF8_without_BOM, wide + "\ncaf\xE9\n\xC3\xA9t\xC3\xA9\r\n", {wide, "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
        {Charset::UTF8_with_BOM, "\xEF\xBB\xBFx\n\xE9", {"x", "\xC3\xA9"}},
        {Charset::UTF8_with_BOM, "x\n\xE9", {"x", "\xC3\xA9"}},
        {Charset::UTF8_without_BOM, "", {}},
        {Charset::ANSI, "\xE9\n\n", {"\xC3\xA9", ""}},
        {Charset::UTF8_without_BOM, "1\n2\n3\n4\n5\n6", {"1", "2", "3", "4", "5", "6"}},
    };
    // One vector for every read, as the livery scan keeps its lines from file to file.
    Lines lines{"stale", "stale too, and longer than the lines that follow"};
    // The order of the cases matters, since the vector carries over. The empty text must clear the
    // three-line and two-line results before it, and the six lines at the end must make it grow
    // again.
    for (const Case& c : cases) {
        ASSERT_TRUE(gf_linesAsUtf8(c.charset, c.text, "f", lines));
        // The message is cut to 20 bytes, because one text begins with 4096 letters.
        EXPECT_EQ(lines, c.lines) << c.text.substr(0, 20);
    }
}

TEST(ReadFileBytes, EveryByteAsTheStreamReadersReadThem)
{
    TempDir dir;
    std::string big(200000, '\0');
    // Mixes line feeds with nearly all byte values, zeros included. Index 13 gives a carriage
    // return and index 14, a multiple of 7, a line feed, so line ends of both kinds occur.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 7 == 0 ? '\n' : i % 251);
    const std::string cases[] = {"", "no final line end", "a\r\nb\r\n\r\n", "\xEF\xBB\xBFx\ny", big};
    std::string content = "stale";
    std::error_code ec;
    for (const std::string& bytes : cases) {
        const auto p = dir / "f";
        writeFileBytes(p, bytes);
        ASSERT_TRUE(gf_readFileBytes(p, content, ec));
        EXPECT_FALSE(ec);
        EXPECT_EQ(content, bytes);
        std::vector<std::string> lines;
        std::vector<std::string> streamLines;
        // The same file is also read through a stream. Splitting the bytes in memory and reading
        // line by line have to agree, whatever the line ends, the mark or the last line look like.
        std::ifstream in(p, std::ios::binary);
        gf_readAllLines(in, streamLines);
        gf_splitLines(content, lines);
        EXPECT_EQ(lines, streamLines) << bytes.size();
    }
    for (const auto& entry : std::filesystem::directory_iterator(kCfgFolder)) {
        const auto p = entry.path() / "aircraft.cfg";
        // Entries that are plain files have no aircraft.cfg below them and are passed over.
        if (!entry.is_directory())
            continue;
        ASSERT_TRUE(gf_readFileBytes(p, content)) << p;
        EXPECT_EQ(content, readFileBytes(p)) << p;
    }

    // A file that tells no size gives nothing, as a stream finds it; a folder opens and gives nothing.
    ASSERT_TRUE(gf_readFileBytes("/proc/self/status", content, ec));
    // The Linux process file reports a size of zero although reading it would give text. The empty
    // result shows that the reported size decides how much is read.
    EXPECT_EQ(content, "");
    content = "stale";
    ASSERT_TRUE(gf_readFileBytes(dir.path(), content, ec));
    EXPECT_EQ(content, "");
    content = "stale";
    // Failure also clears the content, so a caller that overlooks the result does not go on with
    // the bytes of the file before.
    EXPECT_FALSE(gf_readFileBytes(dir / "missing", content, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(content, "");
}

TEST(Utf16Stream, SizesAndMarks)
{
    std::vector<std::string> lines;
    // One byte is less than a single UTF-16 unit, so the read throws. The file reader above turns
    // such a failure into false and a status text.
    std::istringstream one(std::string("\xFF", 1));
    EXPECT_THROW(gf_readUtf16Lines(one, lines), std::runtime_error);
    std::istringstream bigNoMark(std::string("\0h\0i", 4));
    // The stream has no mark, so the byte order has to come from the argument.
    gf_readUtf16Lines(bigNoMark, lines, Charset::Unicode_big_endian);
    EXPECT_EQ(lines, std::vector<std::string>{"hi"});
}

TEST(Conversions, StrictBothWays)
{
    EXPECT_EQ(wide_to_utf8(L"h\u00E9\u20AC"), "h\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(utf8_to_wide("h\xC3\xA9\xF0\x9F\x98\x80"), std::wstring(L"h\u00E9\U0001F600"));
    EXPECT_EQ(wide_to_utf8(L""), "");
    EXPECT_EQ(utf8_to_wide(""), L"");
    // The pair joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in UTF-8.
    EXPECT_EQ(gf_utf16ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");

    // A high surrogate alone, a low one alone, a high one followed by a letter, and a value just
    // past U+10FFFF. The last needs a wchar_t of more than 16 bits.
    for (const std::wstring& bad : {std::wstring(1, wchar_t(0xD800)), std::wstring(1, wchar_t(0xDC00)),
                                   std::wstring{wchar_t(0xD800), L'a'}, std::wstring(1, wchar_t(0x110000))})
        EXPECT_THROW(
            {
                try {
                    wide_to_utf8(bad);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "wide_to_utf8: invalid UTF-16");
                    // Thrown again after its text was checked, because EXPECT_THROW has to see the
                    // exception leave the block.
                    throw;
                }
            },
            std::runtime_error);
    // This conversion is stricter than the charset detection: the encoded surrogate ED A0 80 is
    // rejected here, though a file holding it is still detected as UTF-8.
    for (const std::string bad : {"\xE9", "\xC0\x80", "\xED\xA0\x80", "\xC3", "\xF4\x90\x80\x80", "a\x80"})
        EXPECT_THROW(
            {
                try {
                    utf8_to_wide(bad);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "utf8_to_wide: invalid UTF-8");
                    throw;
                }
            },
            std::runtime_error);
}

TEST(Conversions, AnsiIsCodePage1252)
{
    EXPECT_EQ(gf_ansiToUtf8(""), "");
    EXPECT_EQ(gf_ansiToUtf8("caf\xE9"), "caf\xC3\xA9");
    // Byte 80 tells the code page from Latin-1: it is the euro sign here and a control character
    // there.
    EXPECT_EQ(gf_ansiToUtf8("\x80"), "\xE2\x82\xAC");
    // Code page 1252 assigns no character to 81; it passes through as U+0081 and is neither
    // dropped nor an error.
    EXPECT_EQ(gf_ansiToUtf8("\x81"), "\xC2\x81");
    // 9F becomes U+0178, far from its byte value, while FF keeps its value as U+00FF.
    EXPECT_EQ(gf_ansiToUtf8("\x9F\xFF"), "\xC5\xB8\xC3\xBF");
}

} // namespace
} // namespace qrv
