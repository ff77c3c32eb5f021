// The livery tables: the start-up pipeline over a real "LiveriesScanned.xml", the shape and ownership
// of each table, the per-category summary with its switches, and the model lists.
#include "liveries/livery_tables.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "foundation/error.h"
#include "foundation/xml_conventions.h"
#include "livery_tables_fixture.h"

namespace qrv {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;
using test::livery;

// The two helpers serve different checks: ownedTitles compares buffer addresses, which shows who
// owns a title, while texts compares only the wording.
class LiveryTables : public test::LiveryTablesFixture {
protected:
    // Every title view of a derived table must point into a title that the airline table owns.
    static std::set<const char*> ownedTitles()
    {
        // The set holds the start address of each title, not its text. A view onto an equal string
        // in another buffer is therefore not found, and that is how a test detects a copied title.
        std::set<const char*> owned;
        for (const auto& [airline, models] : airlineTable)
            for (const auto& [model, titles] : models)
                for (const LiveryTitle& t : titles)
                    owned.insert(t.title.data());
        return owned;
    }
    static std::vector<std::string> texts(const std::vector<std::string_view>& views)
    {
        // The braces select the iterator-range constructor, since an iterator does not convert to
        // std::string. Each element is then built explicitly from its string_view.
        return {views.begin(), views.end()};
    }
};

// Seven rows, deliberately out of order: SWR stands before KLM, and the longer Swiss title before
// the shorter one. The two KLM B738 rows share a title but differ in cargo flag and registration,
// so they exercise duplicates, the pax and cargo split and in-line codes together.
constexpr const char* kScannedXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <meta>
    <info name="author" value="Marelby_P3D" />
    <info name="version" value="11.10.8" />
  </meta>
  <liveries>
    <liv airl="SWR" type="A320" title="Airbus A320 Swiss HB-IJB" atcid="HB-IJB" />
    <liv airl="KLM" type="B738" title="Boeing 737-800 KLM" atcid="PH-BXA" />
    <liv airl="KLM" type="B738" cargo="true" title="Boeing 737-800 KLM" atcid="PH-BXB" />
    <liv airl="KLM" type="B77W" cargo="true" title="Boeing 777F KLM Cargo" />
    <liv airl="SWR" type="A320" title="Airbus A320 Swiss" />
    <liv airl="ZZZ" type="A320" title="Airbus A320 white" />
    <liv airl="ZZZ" type="C172" title="Cessna 172 white" />
  </liveries>
</root>
)";

TEST_F(LiveryTables, PipelineBuildsEveryTableOnceAndEmptiesTheList)
{
    dbaseSimilarTypes = {{"A319", "A320", "A321"}};
    test::writeFileBytes(dir / "output" / "LiveriesScanned.xml", kScannedXml);

    gf_processScannedLiveries();

    EXPECT_TRUE(g_liveriesProcessed);
    EXPECT_THAT(liveryList, IsEmpty());
    // Rows are counted, not distinct titles, so the repeated KLM title counts twice. The number
    // must outlive liveryList, which is already empty here.
    EXPECT_EQ(g_mainWindow.liveryCount.load(), 7u);

    // Airline table: sorted input, one vector per airline and model; a title listed twice stays twice.
    ASSERT_EQ(airlineTable.size(), 3u);
    const auto& klm = airlineTable.at("KLM");
    ASSERT_EQ(klm.at("B738").size(), 2u);
    EXPECT_EQ(klm.at("B738")[0].title, "Boeing 737-800 KLM");
    // Both rows tie on airline, type and title, so the order expected here is that of the file:
    // the row without the cargo attribute comes first.
    EXPECT_FALSE(klm.at("B738")[0].cargo);
    EXPECT_TRUE(klm.at("B738")[1].cargo);
    // The shorter title is a prefix of the longer one and so sorts before it, although the file
    // lists them the other way round.
    EXPECT_EQ(airlineTable.at("SWR").at("A320")[0].title, "Airbus A320 Swiss");
    EXPECT_EQ(airlineTable.at("SWR").at("A320")[1].title, "Airbus A320 Swiss HB-IJB");

    // Pax and cargo by airline: an airline is stored only under the kinds it has.
    EXPECT_THAT(texts(airlineModelTitles[kPassengerTitles].at("KLM").at("B738")), ElementsAre("Boeing 737-800 KLM"));
    EXPECT_THAT(texts(airlineModelTitles[kCargoTitles].at("KLM").at("B77W")), ElementsAre("Boeing 777F KLM Cargo"));
    // The only KLM B77W row is cargo, so the model must be absent from the pax side rather than
    // present with an empty list.
    EXPECT_FALSE(airlineModelTitles[kPassengerTitles].at("KLM").contains("B77W"));
    EXPECT_FALSE(airlineModelTitles[kCargoTitles].contains("SWR"));

    // By model over all airlines.
    EXPECT_THAT(texts(modelTitles[kPassengerTitles].at("A320")),
                UnorderedElementsAre("Airbus A320 Swiss", "Airbus A320 Swiss HB-IJB", "Airbus A320 white"));
    EXPECT_FALSE(modelTitles[kPassengerTitles].contains("B77W"));
    // The two cargo models are B738 and B77W. B738 also has a pax livery and therefore appears in
    // both tables.
    EXPECT_EQ(modelTitles[kCargoTitles].size(), 2u);

    // Addresses are compared from here on: the model and registration tables hold views into
    // airlineTable, so changing or freeing a title there would leave them dangling.
    const auto owned = ownedTitles();
    for (const auto& table : modelTitles)
        for (const auto& [model, views] : table)
            for (const auto view : views)
                EXPECT_TRUE(owned.contains(view.data())) << view;
    for (const auto& [reg, view] : regcodeTitles)
        EXPECT_TRUE(owned.contains(view.data())) << reg;
    EXPECT_EQ(regcodeTitles.at("HB-IJB"), "Airbus A320 Swiss HB-IJB");
    // Two in-line codes for one title are both kept (no clash).
    EXPECT_EQ(regcodeTitles.at("PH-BXA"), "Boeing 737-800 KLM");
    EXPECT_EQ(regcodeTitles.at("PH-BXB"), "Boeing 737-800 KLM");

    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("7 liveries read from output/LiveriesScanned.xml\n"));
    EXPECT_THAT(text, HasSubstr("\n3 registration codes\n"));
    EXPECT_THAT(text, HasSubstr("\n3 airlines, 3 pax aircraft models and 2 cargo aircraft models\n"));
    // The 4 pax liveries are three for A320 and one for B738; the cargo one is the second B738
    // row. B738 is listed once despite having both kinds, and A319 and A321 are left out although
    // the Large list names them.
    EXPECT_THAT(text, HasSubstr("\nCategory Large: 4 pax liveries and 1 cargo liverie\n  A320,B738\n"));
    EXPECT_THAT(text, HasSubstr("\nCategory Heavy: 0 pax liveries and 1 cargo liverie\n  B77W\n"));
    EXPECT_THAT(text, HasSubstr("\nCategory Light: 1 pax liverie\n  C172\n"));
    // A320 and C172 are the two models with a ZZZ row in the file.
    EXPECT_THAT(text, HasSubstr("\n2 models have a generic livery\n  A320,C172\n"));
    EXPECT_THAT(lightModels, ElementsAre("C172"));

    // A second start-up of the process keeps everything.
    const auto before = ownedTitles();
    // The stray row shows that a skipped run still empties the list but adds nothing to the
    // tables. Comparing addresses afterwards also proves that the titles were not rebuilt in new
    // buffers.
    liveryList.push_back(livery("AAA", "B738", "left over"));
    gf_processScannedLiveries();
    EXPECT_THAT(log(), HasSubstr("Processing scanned liveries skipped; already done in previous start-up\n"));
    EXPECT_THAT(liveryList, IsEmpty());
    EXPECT_EQ(ownedTitles(), before);
    EXPECT_EQ(regcodeTitles.size(), 3u);
}

TEST_F(LiveryTables, ReaderErrorsPassThroughTheStartUp)
{
    // The temporary folder holds no scanned file, so reading fails. The exception must reach the
    // caller with the processed flag still false and no airline stored.
    EXPECT_THROW(gf_processScannedLiveries(), UserErrorException);
    EXPECT_FALSE(g_liveriesProcessed);
    EXPECT_THAT(airlineTable, IsEmpty());
}

TEST_F(LiveryTables, NothingInstalledSwitchesTheOptionalCategoriesOffAndSavesThem)
{
    HELICOPTERS.value = false; // already off: not saved again, still disabled
    install({});
    // Going through all enum values up to kAcCategoryCount gives each category its own line in the
    // log, including those without a switch.
    for (std::uint32_t c = 0; c < kAcCategoryCount; ++c)
        lf_summarizeCategory(static_cast<AcCategory>(c));
    lf_logGenericModels();

    EXPECT_THAT(airlineTable, IsEmpty());
    EXPECT_THAT(modelTitles[kPassengerTitles], IsEmpty());
    const std::string text = log();
    for (const char* name : {"Light", "Buzjets", "Large", "Heavy", "HighPerf", "Rotorcraft"})
        EXPECT_THAT(text, HasSubstr(fmt::format("Category {}: No livery found\n", name)));
    EXPECT_THAT(text, HasSubstr("LIGHT_AIRCRAFT temporarily switched off because you do not have light aircraft "
                                "installed\n"));
    EXPECT_THAT(text, HasSubstr("HIGH_PERF_AIRCRAFT temporarily switched off because you do not have High Perf "
                                "aircraft installed\n"));
    EXPECT_THAT(text, Not(HasSubstr("HELICOPTERS temporarily")));
    EXPECT_THAT(text, HasSubstr("No generic liveries\n"));
    EXPECT_FALSE(LIGHT_AIRCRAFT.value.load());
    EXPECT_FALSE(HIGH_PERF_AIRCRAFT.value.load());
    for (const CheckboxParameter* p : {&LIGHT_AIRCRAFT, &HIGH_PERF_AIRCRAFT, &HELICOPTERS})
        EXPECT_FALSE(checkboxEnabled(*p)) << p->name;
    EXPECT_FALSE(ui::isChecked(ui::controlById(window, LIGHT_AIRCRAFT.id)));
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(g_parametersPath.c_str()));
    EXPECT_EQ(gf_getBoolParameter(saved, "LIGHT_AIRCRAFT"), false);
    EXPECT_EQ(gf_getBoolParameter(saved, "HIGH_PERF_AIRCRAFT"), false);
    // An absent entry reads as nullopt, which differs from a stored false. It proves that a switch
    // which was already off is not written to the file.
    EXPECT_EQ(gf_getBoolParameter(saved, "HELICOPTERS"), std::nullopt);
}

TEST_F(LiveryTables, CategoryWithLiveriesIsEnabledButKeepsItsValue)
{
    LIGHT_AIRCRAFT.value = false;
    // Both the value and the check box start off, so the test can tell them apart: finding a light
    // aircraft makes the box usable again but must not turn the user's choice back on.
    ui::enable(ui::controlById(window, LIGHT_AIRCRAFT.id), false);
    install({livery("PVT", "C172", "Cessna 172 N123")});
    lf_summarizeCategory(AcCategory::Light);
    EXPECT_TRUE(checkboxEnabled(LIGHT_AIRCRAFT));
    EXPECT_FALSE(LIGHT_AIRCRAFT.value.load());
    EXPECT_THAT(log(), HasSubstr("Category Light: 1 pax liverie\n"));
}

TEST_F(LiveryTables, CategoryLineForms)
{
    install({livery("KLM", "B744", "Boeing 747 KLM Cargo 1", "", true),
             livery("KLM", "B744", "Boeing 747 KLM Cargo 2", "", true), livery("SWR", "C56X", "Citation 1"),
             livery("SWR", "C56X", "Citation 2")});
    lf_summarizeCategory(AcCategory::Heavy);
    lf_summarizeCategory(AcCategory::Buzjets);
    const std::string text = log();
    // A zero pax count is still printed when there is cargo, whereas the Buzjets line below drops
    // the cargo part entirely. Only a count of 1 takes the singular form.
    EXPECT_THAT(text, HasSubstr("Category Heavy: 0 pax liveries and 2 cargo liveries\n"));
    EXPECT_THAT(text, HasSubstr("Category Buzjets: 2 pax liveries\n  C56X\n"));
    EXPECT_THAT(buzjetModels, ElementsAre("C56X"));
}

TEST_F(LiveryTables, ModelListsTwentyToALine)
{
    std::vector<std::string> models;
    // 41 models make two full lines of twenty and a last line with one. The list of exactly twenty
    // below checks that a full line is not followed by an empty one.
    for (int i = 0; i < 41; ++i)
        models.push_back(fmt::format("M{:02}", i));
    lf_logModelList(true, false, false, models);
    std::vector<std::string> twenty(models.begin(), models.begin() + 20);
    lf_logModelList(false, false, false, twenty);

    const std::string line1 = "  M00,M01,M02,M03,M04,M05,M06,M07,M08,M09,M10,M11,M12,M13,M14,M15,M16,M17,M18,M19\n";
    const std::string line2 = "  M20,M21,M22,M23,M24,M25,M26,M27,M28,M29,M30,M31,M32,M33,M34,M35,M36,M37,M38,M39\n";
    EXPECT_THAT(log(), EndsWith("\n" + line1 + line2 + "  M40\n" + line1));
    // The first flag stores the list in lightModels. The second call has all flags false, so it
    // only logs and leaves the 41 entries in place.
    EXPECT_EQ(lightModels.size(), 41u);
    EXPECT_THAT(buzjetModels, IsEmpty());
}

TEST_F(LiveryTables, RandomModelOfACategory)
{
    // No rotorcraft has been stored yet, and an empty list must give an empty string instead of an
    // element access.
    EXPECT_EQ(gf_randomRotorcraftModel(), "");
    install({livery("PVT", "DR40", "Robin"), livery("PVT", "C172", "Cessna"), livery("PVT", "PA28", "Piper")});
    lf_summarizeCategory(AcCategory::Light);
    EXPECT_THAT(lightModels, ElementsAre("C172", "DR40", "PA28"));
    // With RANDOM off the pick is the first model of the sorted list, so C172 is returned although
    // DR40 was passed in first.
    EXPECT_EQ(gf_randomLightModel(), "C172");
    RANDOM.value = true;
    std::set<std::string> seen;
    // If the three models are equally likely, the chance of missing a given one in 200 draws is
    // (2/3)^200, below 1 in 10^35, so the test does not fail by bad luck.
    for (int i = 0; i < 200; ++i)
        seen.insert(gf_randomLightModel());
    EXPECT_EQ(seen, (std::set<std::string>{"C172", "DR40", "PA28"}));
}

TEST_F(LiveryTables, AirlinesModelsAndTitleViews)
{
    install({livery("KLMX", "B738", "Boeing 737-800 KLM"), livery("AB", "A320", "Airbus A320 AB"),
             livery("SWR", "A320", "Airbus A320 AB")});
    // Codes are cut to three characters here, so KLMX appears as KLM and AB stays as it is. The
    // model lookup below needs the full key, which is why KLM finds nothing there.
    EXPECT_THAT(gf_liveryAirlines(), UnorderedElementsAre("KLM", "AB", "SWR"));
    EXPECT_TRUE(gf_airlineHasModel("KLMX", "B738"));
    EXPECT_FALSE(gf_airlineHasModel("KLM", "B738"));
    EXPECT_FALSE(gf_airlineHasModel("AB", "B738"));

    const std::string_view view = lf_liveryTitleView("Airbus A320 AB");
    EXPECT_EQ(view, "Airbus A320 AB");
    // Two airlines carry this title, each with its own entry; the view may point into either of
    // them.
    EXPECT_TRUE(ownedTitles().contains(view.data()));
    // The lookup wants the whole title, so a mere prefix gives an empty view.
    EXPECT_TRUE(lf_liveryTitleView("Airbus A320").empty());

    // From this call on the view taken above must not be read, because the title it points into is
    // gone.
    gf_clearLiveryTables();
    EXPECT_THAT(airlineTable, IsEmpty());
    EXPECT_THAT(modelTitles[kPassengerTitles], IsEmpty());
    EXPECT_THAT(airlineModelTitles[kPassengerTitles], IsEmpty());
    EXPECT_TRUE(lf_liveryTitleView("Airbus A320 AB").empty());
}

TEST_F(LiveryTables, ReserveActsOnceAndKeepsContents)
{
    lightModels = {"C172"};
    gf_reserveLiveryTables();
    // The checks use "at least" because std::vector may allocate more than was asked for.
    EXPECT_GE(specialLiveries.capacity(), 4096u);
    EXPECT_GE(lightModels.capacity(), 64u);
    EXPECT_GE(buzjetModels.capacity(), 128u);
    EXPECT_GE(rotorcraftModels.capacity(), 32u);
    EXPECT_THAT(lightModels, ElementsAre("C172"));
}

} // namespace
} // namespace qrv
