// IVAO model-matching sets: the type from the folder, the airline from the title.
#include "liveries/ivao.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "scan_fixture.h"

namespace qrv {
namespace {

using ::testing::Contains;

const std::filesystem::path kSet = std::filesystem::path(MARELBY_TEST_DATA) / "aircraft_cfg" / "ivao" / "IVAO_MTL";

class IvaoSet : public test::ScanFixture {
protected:
    // Runs one file scan the way a worker does: the caller raises g_activeWorkers before the
    // thread starts, and the scan has to lower it again on every way out.
    std::list<LiveryData> scan(const std::filesystem::path& path)
    {
        const std::int32_t before = g_activeWorkers.load();
        ++g_activeWorkers;
        // The path is captured by value, so the detached thread works on its own copy.
        std::packaged_task<std::list<LiveryData>()> task([=] { return lf_searchLiveriesinIVAOFile(3, path); });
        std::future<std::list<LiveryData>> future = task.get_future();
        std::thread(std::move(task)).detach();
        // wait() does not rethrow, so the counter is checked even when the scan failed. The
        // exception only comes out of get() below. The thread is detached, which makes the future
        // the only means of knowing that the scan has ended.
        future.wait();
        EXPECT_EQ(g_activeWorkers.load(), before) << path;
        return future.get();
    }
};

TEST_F(IvaoSet, TypeFromThePath)
{
    dbaseFixes.emplace("B7478", "B744");
    // Both kinds of slash are accepted, and the case of the set folder, the IVAO_ prefix and the
    // file name does not matter. The type itself is shortened: A320w gives A320 and T154B2 gives
    // T154.
    const std::pair<std::string, std::string> cases[] = {
        {"/lf/IVAO_MTL/IVAO_B744F/aircraft.cfg", "B744"},
        {"/lf/ivao_mtl/IVAO_GLID_KA8/AIRCRAFT.CFG", "GLID"},
        {"/lf/IVAO_MTL/ivao_A320w/Aircraft.cfg", "A320"},
        {"C:\\P3D\\IVAO_MTL\\IVAO_T154B2\\aircraft.cfg", "T154"},
        {"/lf/IVAO_MTL/IVAO_T154M/aircraft.cfg", "T154"},
        {"/lf/IVAO_MTL/IVAO_GLID_SH/aircraft.cfg", "GLID"},
        {"/lf/IVAO_MTL/IVAO_B7478/aircraft.cfg", "B744"}, // corrected by the data base
        {"/lf/IVAO_MTL/IVAO_glid_ka8/aircraft.cfg", ""},  // the table is exact in case
        {"/lf/IVAO_MTL/IVAO_B744F/sim.cfg", ""},
        {"/lf/IVAO_MTL/IVAO_B744F/deeper/aircraft.cfg", ""},
        {"/lf/IVAO_MTL/IVAO_B74-4/aircraft.cfg", ""},
        {"/lf/IVAO_MTL/IVAO_/aircraft.cfg", ""},
        {"/IVAO_MTL/IVAO_B744F/aircraft.cfg", ""}, // nothing before the set's folder
        {"/lf/IVAO_MTL/IVAO_B744F/aircraftXcfg", ""},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(lf_ivaoModelFromPath(path), type) << path;
    }
    const std::list<std::string> invalid = invalidModelCodes.snapshot();
    EXPECT_THAT(invalid, Contains("glid_ka8         in /lf/IVAO_MTL/IVAO_glid_ka8/aircraft.cfg"));
    EXPECT_THAT(invalid, Contains("                 in /lf/IVAO_MTL/IVAO_B744F/sim.cfg"));
    EXPECT_THAT(invalid, Contains("                 in /lf/IVAO_MTL/IVAO_B744F/deeper/aircraft.cfg"));
    // Seven of the fourteen paths give no type, and each leaves one report. A path that does not
    // fit the expected form is reported with a blank code, whereas glid_ka8 is named because the
    // path fits and only the type is unknown.
    EXPECT_EQ(invalid.size(), 7u);
    EXPECT_EQ(fixLines.snapshot(), std::vector<std::string>{
                                       "Model fix: B7478 found in /lf/IVAO_MTL/IVAO_B7478/aircraft.cfg changed into B744"});

    // A lower-case w at the end is cut even if nothing is left, but a capital W stays.
    EXPECT_EQ(lf_ivaoShortenedType("w"), "");
    EXPECT_EQ(lf_ivaoShortenedType("B744W"), "B744W");
    EXPECT_EQ(lf_ivaoShortenedType("GLID_L13"), "GLID");
}

TEST(IvaoTitle, AirlineAfterTheType)
{
    // The type must open the title, in either case, and the blanks after it are optional. The
    // three letters that follow come back as written, so "afr" stays in lower case. Too few
    // letters, or a hyphen among them, give no airline.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"A320 AFR", "A320", "AFR"},
        {"a320AFR Air France", "A320", "AFR"},
        {"A320 \t afr", "A320", "afr"},
        {"Airbus A320 AFR", "A320", ""},
        {"A320 AF", "A320", ""},
        {"A320 A-F", "A320", ""},
        {"B7+7 KLM", "B7+7", "KLM"}, // the type is plain text, not a pattern
        {"B777 KLM", "B7.7", ""},
        {"B7.7 KLM", "B7.7", "KLM"},
        {"A320 AFR\rx", "A320", ""},
    };
    for (const auto& [title, type, airline] : cases) {
        EXPECT_EQ(lf_ivaoAirlineInTitle(title, type), airline) << title;
    }
}

TEST_F(IvaoSet, ModelSetFiles)
{
    const std::filesystem::path b744 = kSet / "IVAO_B744F";
    const std::list<LiveryData> r = scan(b744 / "aircraft.cfg");
    // "Boeing 747 KLM" does not begin with the type, so its title yields no airline. The section
    // still becomes a KLM record through its registration, PH-BFB.
    EXPECT_EQ(r, (std::list<LiveryData>{{"KLM", "B744", "B744 KLM", "PH-BFA", 0, false},
                                        {"DLH", "B744", "b744 DLH Lufthansa Cargo", "", 0, false},
                                        {"KLM", "B744", "Boeing 747 KLM", "PH-BFB", 0, false},
                                        {"ZZZ", "B744", "B744 ZZZ generic", "", 0, false}}));
    // The ordinal given to scan() ends up in the record. The expected records above do not carry
    // the 3 and still compare equal, so the ordinal needs a check of its own.
    EXPECT_EQ(r.front().lfolderOrdinal, 3u);
    EXPECT_EQ(invalidAirlineCodes.snapshot(),
              std::list<std::string>{"XQZ          in " + (b744 / "aircraft.cfg").string() + " [fltsim.3]"});
    const std::list<std::string> incomplete = incompleteSections.snapshot();
    EXPECT_THAT(incomplete, Contains(b744.string() + " [fltsim.5] title already exists: B744 KLM"));
    EXPECT_THAT(incomplete, Contains((b744 / "texture.missing").string() + " [fltsim.6] does not exist"));
    // Exactly two entries: the section with the unknown code XQZ is reported among the airline
    // codes only, not here as well.
    EXPECT_EQ(incomplete.size(), 2u);

    // Any "[" ends a section here: [fltsim.1] loses its files to a description.
    const std::filesystem::path a320 = kSet / "IVAO_A320w";
    EXPECT_EQ(scan(a320 / "aircraft.cfg"), (std::list<LiveryData>{{"AFR", "A320", "A320 AFR", "", 0, false}}));
    // The sim line was cut off with the rest of the section, so the name checked is an empty value
    // plus ".air".
    EXPECT_THAT(incompleteSections.snapshot(), Contains((a320 / ".air").string() + " [fltsim.1] does not exist"));
}

TEST_F(IvaoSet, SectionRules)
{
    // The files named by the section are checked on disk, so they must exist for the other rules
    // to be reached. An empty "model=" stands for the folder "model.".
    const std::filesystem::path folder = makeFolder("lf/IVAO_MTL/IVAO_B744F", {"model.", "texture.klm"}, {"b744.air"});
    const std::filesystem::path path = folder / "aircraft.cfg";
    // Puts a header and valid file lines before the body, so that only the body decides the
    // outcome. The function returns a single record, and an empty airl marks a section that was
    // rejected.
    auto one = [&](std::vector<std::string> body) {
        std::vector<std::string> section{"[fltsim.0]", "model=", "sim=b744", "texture=klm"};
        section.insert(section.end(), body.begin(), body.end());
        return lf_procesIvaoFltSimSection(1, section, "B744", path, folder);
    };
    // The parking types do not set the cargo flag for these sets, not even with CARGO.
    EXPECT_EQ(one({"title=B744 KLM", "atc_parking_types=CARGO"}).cargo, false);
    EXPECT_EQ(one({"title=B744 DLH", "atc_id=PH-1;x"}).atcid, "PH-1;x"); // not cut at ";" here
    EXPECT_TRUE(one({"title=B744 EIN", "title=B744 AFR"}).airl.empty());
    EXPECT_TRUE(one({"title=B744 BAW", "atc_id=PH-2", "atc_id=PH-3"}).airl.empty());
    EXPECT_TRUE(one({"title=B744 AJA", "atc_parking_types=A", "atc_parking_types=B"}).airl.empty());
    // The same title was used in the rejected section just above, yet it is not reported as
    // existing: a rejected section does not reserve its title. The invalid registration is dropped
    // and the record is kept.
    EXPECT_EQ(one({"title=B744 AJA", "atc_id=*"}).atcid, "");
    EXPECT_TRUE(one({"title=Jumbo"}).airl.empty());
    // PH-NOA supplies no airline, so it is reported as an unknown regcode and the section is
    // rejected.
    EXPECT_TRUE(one({"title=Jumbo 2", "atc_id=PH-NOA"}).airl.empty());
    EXPECT_TRUE(one({"atc_id=PH-4"}).airl.empty());
    const std::string f = folder.string();
    // The whole list is compared in order, so it also proves that the first two calls, which gave
    // valid records, reported nothing.
    EXPECT_EQ(incompleteSections.snapshot(),
              (std::list<std::string>{
                  f + " [fltsim.0] has more than one title key",
                  f + ", [fltsim.0], has more than one atc_id key",
                  f + " [fltsim.0] has more than one atc_parking_types key",
                  "invalid atc_id=* in B744 AJA",
                  f + " [fltsim.0] misses airlinecode in title: Jumbo, and no regcode",
                  f + " [fltsim.0] misses airlinecode in title: Jumbo 2, and regcode unknown PH-NOA",
                  f + " [fltsim.0] misses title",
              }));
}

TEST_F(IvaoSet, ExceptionReachesTheFutureAndTheCountIsBack)
{
    const std::filesystem::path folder = makeFolder("lf/IVAO_MTL/IVAO_B744F", {"texture.klm"}, {"b744.air"});
    // The link points to itself, so asking for its status fails with an error instead of answering
    // "not found". That makes the scan throw where a missing folder would only be reported.
    std::filesystem::create_symlink("model.loop", folder / "model.loop");
    const std::filesystem::path cfg = folder / "aircraft.cfg";
    test::writeFileBytes(cfg, "[fltsim.0]\ntitle=B744 KLM\nmodel=loop\nsim=b744\ntexture=klm\n");
    EXPECT_THROW(scan(cfg), std::filesystem::filesystem_error);
    EXPECT_NE(log().find("! Exception in lf_searchLiveriesinIVAOFile " + cfg.string() + ": filesystem error"),
              std::string::npos);
}

TEST_F(IvaoSet, NotASetFileEndsAtOnce)
{
    // The first path fails on its file name, the second has the right form but no file behind it.
    // Both give an empty list without an exception, and scan() checks that the worker count is
    // restored each time.
    EXPECT_TRUE(scan(dir / "lf" / "IVAO_MTL" / "IVAO_B744F" / "sim.cfg").empty());
    EXPECT_TRUE(scan(dir / "lf" / "IVAO_MTL" / "IVAO_B744F" / "aircraft.cfg").empty()); // no such file
    EXPECT_NE(log().find("==> ! No text encoding detected for "), std::string::npos);
}

} // namespace
} // namespace qrv
