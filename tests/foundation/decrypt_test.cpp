/*
 * Tests the encrypted data set format from two sides: the library functions called in-process, and
 * the built dataset program run as a child process. A fixture gives each case a temporary folder
 * as current directory and an open log, so a test can compare the result, the files left behind
 * and the logged reason. Most inputs are made by encrypting seeded random bytes, then decrypted
 * whole, cut, damaged or with another key. The last test needs no folder and checks how hex key
 * text is parsed.
 */
#include "foundation/decrypt.h"

#include "foundation/log.h"
#include "marelby_config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; lf_runTool copies the list to build the child's
// environment.
extern char** environ;

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::writeFileBytes;

// Byte i of this key has the value i, which lets the DatasetKey test check parsing with a plain
// loop.
constexpr const char* kTestKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// Differs from kTestKeyHex in the first byte alone, so even a nearly right key has to be refused.
constexpr const char* kOtherKeyHex = "ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// The same n and seed give the same bytes on every run, since the standard fixes the output of
// mt19937; a failing case can be repeated.
std::string lf_randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// Encrypted size of n plain bytes: header, one chunk per 4096 bytes, and the FINAL chunk of the rest.
std::size_t lf_cipherSize(std::size_t n)
{
    // The integer division counts full chunks and the 1 adds the FINAL one: n = 4095 gives 1
    // chunk, n = 4096 gives 2 with the last one empty, and n = 0 still gives 1.
    return kDatasetHeaderBytes + n + kDatasetChunkOverheadBytes * (n / kDatasetPlainChunkBytes + 1);
}

// Runs the built tools/dataset program; returns its exit status (-1 when it could not run).
int lf_runTool(const std::vector<std::string>& args, const std::string& envKey = {})
{
    const std::string tool = std::string(MARELBY_BINARY_DIR) + "/dataset";
    if (!fs::exists(tool)) {
        ADD_FAILURE() << "the dataset tool is not built: " << tool;
        return -1;
    }
    // argStore owns the text that argv points into, so pointers are taken only after the last
    // insertion; growing the vector later could move the strings. The first entry is the program's
    // own path, as argv[0] is by convention.
    std::vector<std::string> argStore{tool};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    // An inherited key variable is dropped (24 is the length of the name with its equals sign), so
    // the shell that starts the tests can't decide which key the tool uses.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MARELBY_DATASET_KEY_HEX=", 24) != 0)
            envStore.emplace_back(*e);
    if (!envKey.empty())
        envStore.push_back("MARELBY_DATASET_KEY_HEX=" + envKey);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns an error number directly, with 0 for success, and takes the path as
    // given without searching PATH.
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal has no exit status, so it also counts as -1, which no expected
    // status equals.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class DecryptTest : public testing::Test {
protected:
    // The members are built before SetUp runs, so the temporary folder is already current when the
    // log opens, and logText finds Log.txt there.
    void SetUp() override { gf_openLog(); }
    void TearDown() override { gf_closeLogForTest(); }

    std::string logText()
    {
        gf_flushLog();
        return readFileBytes(dir_ / "Log.txt");
    }
    std::string lastLogLine()
    {
        std::string text = logText();
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        // With a single line rfind returns npos, and npos + 1 wraps to 0, so the whole text comes
        // back. The newline at the end was removed first, as otherwise the result would be empty.
        return text.substr(text.rfind('\n') + 1);
    }
    fs::path file(const char* name) const { return dir_ / name; }

    // The plain file name of one case, encrypted with the test key through the library writer.
    fs::path encrypted(const std::string& plain, const char* name = "data.enc")
    {
        writeFileBytes(file("source.xml"), plain);
        gf_streamEncrypt(file("source.xml"), file(name), key_);
        return file(name);
    }

    // Must stay above cwd_, which is initialized from its path; destruction runs in reverse, so
    // cwd_ ends before the folder object does.
    test::TempDir dir_;
    test::ScopedCwd cwd_{dir_.path()};
    const DatasetKey key_ = gf_datasetKeyFromHex(kTestKeyHex);
};

TEST_F(DecryptTest, RoundTripsThroughTheToolAtChunkEdges)
{
    // Sizes on both sides of one chunk, plus nothing at all and exactly two chunks. The tool
    // encrypts, then the library and the tool each decrypt the same file, so a format change in
    // just one of them shows up.
    for (const std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8192u}) {
        SCOPED_TRACE(n);
        const std::string plain = lf_randomBytes(n, static_cast<unsigned>(n));
        writeFileBytes(file("plain.xml"), plain);
        ASSERT_EQ(lf_runTool({"encrypt", "--key-hex", kTestKeyHex, file("plain.xml"), file("x.enc")}), 0);
        // Pins the framing: a text of 4096 * k bytes ends with an empty FINAL chunk.
        EXPECT_EQ(fs::file_size(file("x.enc")), lf_cipherSize(n));

        ASSERT_TRUE(gf_streamDecrypt(file("x.enc"), file("back.xml"), key_));
        EXPECT_EQ(readFileBytes(file("back.xml")), plain);

        ASSERT_EQ(lf_runTool({"decrypt", "--key-hex", kTestKeyHex, file("x.enc"), file("tool.xml")}), 0);
        EXPECT_EQ(readFileBytes(file("tool.xml")), plain);
    }
}

TEST_F(DecryptTest, ToolTakesTheKeyFromTheEnvironmentElseTheConfiguredKey)
{
    const std::string plain = lf_randomBytes(5000, 7);
    writeFileBytes(file("plain.xml"), plain);

    ASSERT_EQ(lf_runTool({"encrypt", file("plain.xml"), file("env.enc")}, kTestKeyHex), 0);
    ASSERT_TRUE(gf_streamDecrypt(file("env.enc"), file("env.xml"), key_));
    EXPECT_EQ(readFileBytes(file("env.xml")), plain);

    // Neither option nor variable is given here, so the tool falls back to the configured key, the
    // one the two-argument gf_streamDecrypt uses.
    ASSERT_EQ(lf_runTool({"encrypt", file("plain.xml"), file("cfg.enc")}), 0);
    ASSERT_TRUE(gf_streamDecrypt(file("cfg.enc"), file("cfg.xml")));
    EXPECT_EQ(readFileBytes(file("cfg.xml")), plain);
    // Shows that the fallback really used a different key from the test key.
    EXPECT_FALSE(gf_streamDecrypt(file("cfg.enc"), file("cfg.xml"), key_));
}

TEST_F(DecryptTest, ToolRejectsBadCommandLinesAndFailsWithoutLeavingOutput)
{
    writeFileBytes(file("plain.xml"), "abc");
    // Status 2 stands for a command line that can't be understood, status 1 for a well-formed one
    // whose work fails, such as the two-byte key "abcd" below.
    EXPECT_EQ(lf_runTool({}), 2);
    EXPECT_EQ(lf_runTool({"shred", file("plain.xml"), file("o")}), 2);
    EXPECT_EQ(lf_runTool({"encrypt", file("plain.xml")}), 2);
    EXPECT_EQ(lf_runTool({"encrypt", "--key-hex"}), 2);
    EXPECT_EQ(lf_runTool({"encrypt", "--key-hex", "abcd", file("plain.xml"), file("o")}), 1);
    EXPECT_FALSE(fs::exists(file("o")));

    encrypted("abc", "a.enc");
    EXPECT_EQ(lf_runTool({"decrypt", "--key-hex", kOtherKeyHex, file("a.enc"), file("o")}), 1);
    EXPECT_FALSE(fs::exists(file("o")));
    // A missing input must not cost an existing OUT.
    writeFileBytes(file("keep"), "keep");
    EXPECT_EQ(lf_runTool({"decrypt", "--key-hex", kTestKeyHex, file("missing.enc"), file("keep")}), 1);
    EXPECT_EQ(readFileBytes(file("keep")), "keep");
}

TEST_F(DecryptTest, WrongKeyFailsAtTheFirstChunkAndLeavesNoPlainFile)
{
    const fs::path enc = encrypted(lf_randomBytes(9000, 1));
    // An output from an earlier run is put in place, so the test proves that failure removes it
    // and not merely that none is created.
    writeFileBytes(file("plain.xml"), "stale plain text");
    EXPECT_FALSE(gf_streamDecrypt(enc, file("plain.xml"), gf_datasetKeyFromHex(kOtherKeyHex)));
    EXPECT_FALSE(fs::exists(file("plain.xml")));
    EXPECT_NE(logText().find("gf_streamDecrypt exception: Decryption failed\n"), std::string::npos);
}

TEST_F(DecryptTest, CutFilesFailAndLeaveNoPlainFile)
{
    const std::string plain = lf_randomBytes(10000, 3);  // chunks: 4096, 4096, FINAL 1808
    const std::string whole = readFileBytes(encrypted(plain));
    ASSERT_EQ(whole.size(), lf_cipherSize(plain.size()));
    struct Case { const char* what; std::size_t keep; const char* reason; };
    // A cut inside a chunk breaks its authentication tag, hence "Decryption failed". A cut between
    // chunks leaves only valid ones, and just the absent FINAL tag reveals the loss, hence
    // "Truncated data set"; a short or bare header gives the same reason.
    const Case cases[] = {
        {"inside the first chunk", kDatasetHeaderBytes + 100, "Decryption failed"},
        {"inside the final chunk", whole.size() - 1, "Decryption failed"},
        {"at a chunk boundary", kDatasetHeaderBytes + kDatasetCipherChunkBytes, "Truncated data set"},
        {"at the last chunk boundary", kDatasetHeaderBytes + 2 * kDatasetCipherChunkBytes, "Truncated data set"},
        {"right after the header", kDatasetHeaderBytes, "Truncated data set"},
        {"inside the header", 10, "Truncated data set"},
        {"empty file", 0, "Truncated data set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(file("cut.enc"), std::string_view(whole).substr(0, c.keep));
        EXPECT_FALSE(gf_streamDecrypt(file("cut.enc"), file("cut.xml"), key_));
        EXPECT_FALSE(fs::exists(file("cut.xml")));
        EXPECT_TRUE(lastLogLine().starts_with(std::string("gf_streamDecrypt exception: ") + c.reason))
            << lastLogLine();
    }
    // A damaged byte in the middle is caught as well.
    std::string damaged = whole;
    // Lands in the second chunk and flips one bit. The first chunk still decrypts, so output may
    // have begun before the error, yet no plain file may remain.
    damaged[kDatasetHeaderBytes + kDatasetCipherChunkBytes + 50] ^= 0x01;
    writeFileBytes(file("bad.enc"), damaged);
    EXPECT_FALSE(gf_streamDecrypt(file("bad.enc"), file("bad.xml"), key_));
    EXPECT_FALSE(fs::exists(file("bad.xml")));
}

TEST_F(DecryptTest, AcceptsAFullChunkTaggedFinal)
{
    // Another writer may tag the last full chunk FINAL instead of adding an empty one.
    ASSERT_GE(sodium_init(), 0);
    const std::string plain = lf_randomBytes(kDatasetPlainChunkBytes, 9);
    crypto_secretstream_xchacha20poly1305_state st;
    // Room for the header and one full cipher chunk, with no empty chunk after it; init_push fills
    // the header part and push writes the rest.
    std::string out(kDatasetHeaderBytes + kDatasetCipherChunkBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    crypto_secretstream_xchacha20poly1305_init_push(&st, bytes, key_.data());
    crypto_secretstream_xchacha20poly1305_push(&st, bytes + kDatasetHeaderBytes, nullptr,
                                               reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                               nullptr, 0, crypto_secretstream_xchacha20poly1305_TAG_FINAL);
    writeFileBytes(file("one.enc"), out);
    ASSERT_TRUE(gf_streamDecrypt(file("one.enc"), file("one.xml"), key_));
    EXPECT_EQ(readFileBytes(file("one.xml")), plain);
}

TEST_F(DecryptTest, FileErrorsAreLoggedAndReturnFalse)
{
    EXPECT_FALSE(gf_streamDecrypt(file("missing.enc"), file("m.xml"), key_));
    EXPECT_FALSE(fs::exists(file("m.xml")));
    EXPECT_NE(logText().find("gf_streamDecrypt exception: Could not open input file: " + file("missing.enc").string()),
              std::string::npos);

    const fs::path enc = encrypted("abc");
    const fs::path noFolder = file("no_such_folder") / "x.xml";
    EXPECT_FALSE(gf_streamDecrypt(enc, noFolder, key_));
    EXPECT_NE(logText().find("gf_streamDecrypt exception: Could not open output file: " + noFolder.string()),
              std::string::npos);
}

TEST(DatasetKey, HexTextIsCheckedAndNeverEchoed)
{
    // Upper and lower case digits are mixed on purpose; both must give byte i the value i.
    const DatasetKey key = gf_datasetKeyFromHex("000102030405060708090A0B0C0D0E0F101112131415161718191a1b1c1d1e1f");
    for (std::size_t i = 0; i < key.size(); ++i)
        EXPECT_EQ(key[i], i);
    // Covers empty and short text, one digit under and over the required 64, and the right length
    // with letters that aren't hex or with a space.
    const std::string bad[] = {
        "", "00", std::string(63, 'a'), std::string(65, 'a'), std::string(62, 'a') + "zz",
        std::string(62, 'a') + " a",
    };
    for (const auto& hex : bad) {
        try {
            gf_datasetKeyFromHex(hex);
            ADD_FAILURE() << "accepted: " << hex;
        } catch (const std::invalid_argument& e) {
            // The message may not quote the start of the rejected key. The shortest texts are
            // skipped, because an empty one is found in every message and "00" could occur by
            // chance.
            if (hex.size() > 4) {
                EXPECT_EQ(std::string(e.what()).find(hex.substr(0, 8)), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_NO_THROW(gf_configuredDatasetKey());
}

} // namespace
} // namespace qrv
