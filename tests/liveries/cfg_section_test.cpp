// One [fltsim.N] section to at most one livery record.
#include "liveries/cfg_section.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "scan_fixture.h"

namespace qrv {
namespace {

using Lines = std::vector<std::string>;

class FltsimSection : public test::ScanFixture {
protected:
    std::filesystem::path folder;
    std::filesystem::path file;

    void SetUp() override
    {
        ScanFixture::SetUp();
        folder = makeFolder("lf/B738", {"model.", "texture.klm"}, {"b738.air"});
        file = folder / "aircraft.cfg";
    }
    // The section's lines after its header, with the livery's files already named.
    std::list<LiveryData> run(Lines body, const std::string& fileType = "B738", bool withFiles = true)
    {
        Lines section{"[fltsim.0]"};
        section.insert(section.end(), body.begin(), body.end());
        if (withFiles) {
            section.insert(section.end(), {"model=", "sim=b738", "texture=klm"});
        }
        return lf_procesFltSimSection(1, section, fileType, file, folder);
    }
    std::list<std::string> incomplete() { return incompleteSections.snapshot(); }
    std::string f() const { return folder.string(); }
};

TEST_F(FltsimSection, FullSection)
{
    Lines section{"[fltsim.3]",
                  "title=Boeing 737-800 KLM",
                  "atc_parking_codes=KLMC",
                  "atc_parking_types=gate_heavy, cargo",
                  "atc_id=PH-BXA;note",
                  "model=",
                  "sim=b738",
                  "texture=klm"};
    const std::list<LiveryData> result = lf_procesFltSimSection(4, section, "B738", file, folder);
    ASSERT_EQ(result.size(), 1u);
    const LiveryData& r = result.front();
    EXPECT_EQ(r.airl, "KLM");
    EXPECT_EQ(r.type, "B738");
    EXPECT_EQ(r.title, "Boeing 737-800 KLM");
    EXPECT_EQ(r.atcid, "PH-BXA");
    EXPECT_EQ(r.lfolderOrdinal, 4u);
    EXPECT_TRUE(r.cargo);
    EXPECT_TRUE(incomplete().empty());
    EXPECT_TRUE(invalidAirlineCodes.lines.empty());
}

TEST_F(FltsimSection, DuplicateKeys)
{
    EXPECT_TRUE(run({"title=A", "atc_parking_codes=KLM", "title = B"}).empty());
    EXPECT_EQ(incomplete(), std::list<std::string>{f() + " [fltsim.0] has more than one title key"});

    // A second sim line is ignored (so is a second model or texture line), a commented title is no title line.
    EXPECT_EQ(run({"title=C", "atc_parking_codes=KLM", "sim=b738", "sim=other", "model=", "texture=klm", "//title=Foo"},
                  "B738", false)
                  .size(),
              1u);

    // The presence test sees a commented key once an airline is set...
    EXPECT_TRUE(run({"title=D", "atc_parking_codes=KLM", "//atc_parking_codes=KLM"}).empty());
    // ...unless it is a trailing comment, which is dropped before the lines are looked at.
    Lines trailing{"[fltsim.0]", "title=E", "atc_parking_codes=KLM", "model=", "sim=b738", "texture=klm",
                   "//atc_parking_codes=DLH", "", "//x"};
    EXPECT_EQ(lf_procesFltSimSection(1, trailing, "B738", file, folder).size(), 1u);
    EXPECT_EQ(trailing.size(), 6u);
    Lines stops{"[fltsim.0]", "title=F", "atc_parking_codes=KLM", "//atc_parking_codes=DLH", "/"};
    EXPECT_TRUE(lf_procesFltSimSection(1, stops, "B738", file, folder).empty());
    EXPECT_EQ(stops.size(), 5u);

    EXPECT_TRUE(run({"title=G", "atc_parking_codes=KLM", "atc_parking_types=GATE", "atc_parking_types=RAMP"}).empty());
    EXPECT_TRUE(run({"title=H", "atc_parking_codes=KLM", "atc_id=PH-1", "atc_id=PH-2"}).empty());
    // Only the exact "atc_id=" is seen as a second key.
    EXPECT_EQ(run({"title=I", "atc_parking_codes=KLM", "atc_id=PH-3", "atc_id = PH-4"}).front().atcid, "PH-3");

    const std::string h = " [fltsim.0]";
    EXPECT_EQ(incomplete(), (std::list<std::string>{
                                f() + h + " has more than one title key",
                                f() + h + " has more than one atc_parking_codes key",
                                f() + h + " has more than one atc_parking_codes key",
                                f() + h + " has more than one atc_parking_types key",
                                f() + ", [fltsim.0], has more than one atc_id key",
                            }));
    // "model=" sets nothing, so a later model line still counts.
    EXPECT_TRUE(run({"title=C2", "atc_parking_codes=KLM", "model=", "model=other", "sim=b738", "texture=klm"}, "B738",
                    false)
                    .empty());
    EXPECT_EQ(incomplete().back(), (folder / "model.other").string() + " or related path does not exist: [fltsim.0]");
}

TEST_F(FltsimSection, AirlineCodes)
{
    // RFO is dropped without a word.
    EXPECT_TRUE(run({"title=A", "atc_parking_codes=RFO"}).empty());
    EXPECT_TRUE(incomplete().empty());
    EXPECT_TRUE(invalidAirlineCodes.lines.empty());

    // An unknown code is reported; the section falls back to the registration in the title.
    std::list<LiveryData> r = run({"title=Cessna G-ABC", "atc_parking_codes= XYZ ,KLM"}, "C172");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.front().airl, "PVT");
    EXPECT_EQ(r.front().atcid, "G-ABC");
    EXPECT_EQ(invalidAirlineCodes.snapshot(),
              std::list<std::string>{"XYZ          in " + file.string() + " [fltsim.0]"});
    EXPECT_EQ(incomplete(),
              std::list<std::string>{file.string() + " [fltsim.0] icao_airline is missing, or it has invalid info "});

    // A later atc_parking_codes line may still set it; four letters ending in X or C are cut.
    r = run({"title=B", "atc_parking_codes=XYZ", "atc_parking_codes=DLHX"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.front().airl, "DLH");
    EXPECT_EQ(run({"title=C", "atc_parking_codes=KLMx"}, "C172").front().airl, "PVT"); // lower-case x stays

    // An empty first item is reported as an empty code.
    EXPECT_EQ(run({"title=D", "atc_parking_codes=,KLM"}, "C172").front().airl, "PVT");
    EXPECT_EQ(invalidAirlineCodes.snapshot().back(), "             in " + file.string() + " [fltsim.0]");
}

TEST_F(FltsimSection, Registrations)
{
    const std::pair<std::string, std::string> invalid[] = {
        {"atc_id=ABCDEFGHIJKLM", "ABCDEFGHIJKLM"}, {"atc_id=*", "*"}, {"atc_id=N1,,N2", "N1,,N2"},
        {"atc_id=N1, ", "N1,"},                   {"atc_id=;x", ""}, // cut to nothing
    };
    for (const auto& [line, value] : invalid) {
        lf_clearScanCollections();
        const std::list<LiveryData> r = run({"title=T", "atc_parking_codes=KLM", line});
        ASSERT_EQ(r.size(), 1u) << line;
        EXPECT_EQ(r.front().atcid, "");
        EXPECT_EQ(incomplete(), std::list<std::string>{"invalid atc_id=" + value + " in: T"}) << line;
    }
    // Several registrations are valid and leave none, so a later atc_id line counts.
    EXPECT_EQ(run({"title=U", "atc_parking_codes=KLM", "atc_id=N1,N2", "atc_id=PH-BXA"}).front().atcid, "PH-BXA");
    EXPECT_EQ(run({"title=V", "atc_parking_codes=KLM", "atc_id=ABCDEFGHIJKL"}).front().atcid, "ABCDEFGHIJKL");
    // The title as far as it was read.
    run({"atc_id=*", "title=W", "atc_parking_codes=KLM"});
    EXPECT_EQ(incomplete().back(), "invalid atc_id=* in: ");
    // The generic airline carries no registration.
    EXPECT_EQ(run({"title=X", "atc_parking_codes=ZZZ", "atc_id=PH-BXA"}).front().atcid, "");

    std::string reg = "kept";
    EXPECT_FALSE(lf_validAtcId("", reg));
    EXPECT_FALSE(lf_validAtcId(" ", reg));
    EXPECT_TRUE(lf_validAtcId("  ", reg));
    EXPECT_EQ(reg, "  ");
}

TEST_F(FltsimSection, NoAirlineFallbacks)
{
    const std::string h = " [fltsim.0]";
    EXPECT_TRUE(run({"title=Jumbo"}, "B744").empty());
    EXPECT_EQ(incomplete().back(), "'" + f() + "' '[fltsim.0]' has no airline and no regcode info");
    EXPECT_TRUE(run({"title=Jumbo two", "atc_id=PH-XXX"}, "B744").empty());
    EXPECT_EQ(incomplete().back(), "'" + f() + "' '[fltsim.0]' has no airline and regcode not in dbase");
    // A data base entry without an airline is no help either.
    EXPECT_TRUE(run({"title=Jumbo three", "atc_id=PH-NOA"}, "B744").empty());
    EXPECT_EQ(incomplete().back(), "'" + f() + "' '[fltsim.0]' has no airline and regcode not in dbase");

    std::list<LiveryData> r = run({"title=Jumbo four", "atc_id=PHBFB"}, "B744");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.front().airl, "KLM");
    EXPECT_EQ(r.front().atcid, "PHBFB");
    r = run({"title=Small one", "atc_id=PH-XXX"}, "C172");
    EXPECT_EQ(r.front().airl, "PVT");
    EXPECT_EQ(r.front().atcid, "PH-XXX");
    r = run({"title=Small two"}, "C172");
    EXPECT_EQ(r.front().airl, "PVT");
    EXPECT_EQ(r.front().atcid, "");
}

TEST_F(FltsimSection, FilesTitlesAndSkips)
{
    const std::string h = " [fltsim.0]";
    const std::string missing = (folder / "model.").string() + " or related path does not exist: [fltsim.0]";
    EXPECT_TRUE(run({"title=A", "atc_parking_codes=KLM", "texture=dlh"}, "B738", false).empty());
    EXPECT_EQ(incomplete().back(), missing); // names the model folder whichever test failed
    EXPECT_TRUE(run({"title=A", "atc_parking_codes=KLM", "model=", "texture=klm", "sim=b737"}, "B738", false).empty());
    EXPECT_EQ(incomplete().back(), missing);
    // An absolute sim value stays inside the aircraft folder.
    EXPECT_EQ(run({"title=A2", "atc_parking_codes=KLM", "model=", "texture=klm", "sim=/b738"}, "B738", false).size(),
              1u);

    EXPECT_TRUE(run({"atc_parking_codes=KLM"}).empty());
    EXPECT_EQ(incomplete().back(), f() + h + " misses title");

    dontUseTitles = {"Skipped"};
    const std::size_t before = incomplete().size();
    EXPECT_TRUE(run({"title=Skipped", "atc_parking_codes=KLM"}).empty());
    EXPECT_EQ(incomplete().size(), before);

    EXPECT_EQ(run({"title=Twice", "atc_parking_codes=KLM"}).size(), 1u);
    EXPECT_TRUE(run({"title=Twice", "atc_parking_codes=DLH"}).empty());
    EXPECT_EQ(incomplete().back(), f() + h + " title 'Twice' already exists");
}

TEST_F(FltsimSection, FileSystemErrorIsLoggedAndPassedOn)
{
    // A link loop cannot be queried: that is not "not found".
    std::filesystem::create_symlink("model.loop", folder / "model.loop");
    EXPECT_THROW(run({"title=A", "atc_parking_codes=KLM", "model=loop", "sim=b738", "texture=klm"}, "B738", false),
                 std::filesystem::filesystem_error);
    EXPECT_NE(log().find("Exception in lf_procesFltSimSection: filesystem error: status: "), std::string::npos)
        << log();
}

} // namespace
} // namespace qrv

namespace qrv {
namespace {

TEST(SectionPathCache, WhileItLivesEachPathIsAskedOnce)
{
    test::TempDir dir;
    const std::filesystem::path model = dir.path() / "model.x";
    std::filesystem::create_directory(model);
    {
        const SectionPathCache cache;
        EXPECT_TRUE(lf_isDirectory(model));
        EXPECT_FALSE(lf_isRegularFile(dir.path() / "b738.air"));
        // The file system changes, the file's sections keep the first answers.
        std::filesystem::remove(model);
        test::writeFileBytes(dir.path() / "b738.air", "");
        EXPECT_TRUE(lf_isDirectory(model));
        EXPECT_FALSE(lf_isRegularFile(dir.path() / "b738.air"));
        {
            // A cache of its own for a nested scope, the outer one back afterwards.
            const SectionPathCache inner;
            EXPECT_FALSE(lf_isDirectory(model));
        }
        EXPECT_TRUE(lf_isDirectory(model));
    }
    EXPECT_FALSE(lf_isDirectory(model));
    EXPECT_TRUE(lf_isRegularFile(dir.path() / "b738.air"));
}

} // namespace
} // namespace qrv
