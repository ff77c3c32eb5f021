/*
 * Checks how lists of similar models are built from type groups and installed liveries, and how
 * they are looked up afterwards. A test that needs groups fills dbaseSimilarTypes, calls install
 * to feed both modelTitles and the fake airline table, runs gf_buildSimilarModels, and then reads
 * the two result maps or the lookup functions. A lookup that finds no group result falls back to
 * one installed model of the type's category. The tables are globals that outlive a test, so the
 * fixture's destructor empties them.
 */
#include "liveries/similar_models.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dbase/dbase.h"
#include "foundation/parameter_table.h"
#include "liveries/livery_tables.h"
#include "traffic/engine/aircraft.h"

// A small fake of the livery tables: installed models and an airline table of airline -> models.
namespace qrv {

// Indexed by kPassengerTitles and kCargoTitles; within each, the keys are the installed models.
std::array<ModelTitles, 2> modelTitles;

namespace {
std::map<std::string, std::set<std::string>> g_fakeAirlineTable;
std::vector<std::string> g_fakeLightModels;
std::vector<std::string> g_fakeBuzjetModels;
std::vector<std::string> g_fakeRotorcraftModels;

// Taking the front instead of a random pick makes the expected result predictable. An empty string
// stands for "nothing installed in this category".
std::string lf_first(const std::vector<std::string>& models)
{
    return models.empty() ? std::string() : models.front();
}
} // namespace

std::string gf_randomLightModel() { return lf_first(g_fakeLightModels); }
std::string gf_randomBuzjetModel() { return lf_first(g_fakeBuzjetModels); }
std::string gf_randomRotorcraftModel() { return lf_first(g_fakeRotorcraftModels); }

// The find leaves the table as it is. A subscript would add an entry for an unknown airline, and
// gf_liveryAirlines would then list it.
bool gf_airlineHasModel(const std::string& airline, const std::string& model)
{
    const auto it = g_fakeAirlineTable.find(airline);
    return it != g_fakeAirlineTable.end() && it->second.contains(model);
}

// A key is cut to its first three characters, so "KLM" stays "KLM". Two longer keys with the same
// first three would give the same code twice, since duplicates are not removed.
std::vector<std::string> gf_liveryAirlines()
{
    std::vector<std::string> codes;
    for (const auto& [key, models] : g_fakeAirlineTable)
        codes.push_back(key.substr(0, 3));
    return codes;
}

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

class SimilarModelsTest : public testing::Test {
protected:
    SimilarModelsTest()
    {
        gf_clearDbaseForTest();
        // With RANDOM off the lists keep their order, which the ElementsAre checks rely on.
        RANDOM.value = false;
        // The sets decide the category fallback for a type without similar models. There is no set
        // for Light: a type in none of these, such as DR40, counts as Light.
        dbaseLarge = {"A318", "A319", "A320", "A321", "A20N", "B738"};
        dbaseHeavy = {"B744", "B748"};
        dbaseBuzjet = {"C56X"};
        dbaseRotorcraft = {"B407"};
    }
    ~SimilarModelsTest() override
    {
        gf_clearDbaseForTest();
        // The flag is global too, so it is left on for whatever runs next in the process.
        RANDOM.value = true;
        for (auto& table : modelTitles)
            table.clear();
        g_fakeAirlineTable.clear();
        g_fakeLightModels.clear();
        g_fakeBuzjetModels.clear();
        g_fakeRotorcraftModels.clear();
        similarModels.clear();
        airlineSimilarModels.clear();
    }

    // Installs liveries: airline -> models; passenger models unless cargo.
    void install(const std::string& airline, const std::vector<std::string>& models, bool cargo = false)
    {
        for (const auto& m : models) {
            // The bare subscript inserts the model with an empty entry. The key alone makes it
            // count as installed.
            modelTitles[cargo ? kCargoTitles : kPassengerTitles][m];
            g_fakeAirlineTable[airline].insert(m);
        }
    }
};

// The two fields are enough for gf_airlineSimilarModels to accept it, so no full aircraft has to
// be set up.
struct AcStub {
    std::string airl;
    std::string type;
};

TEST_F(SimilarModelsTest, OneGroupWithTwoInstalledModels)
{
    dbaseSimilarTypes = {{"A319", "A320", "A321"}, {"B738"}, {"B744", "B748"}};
    install("KLM", {"A320"});
    install("DLH", {"A321"}, true); // a cargo livery makes a model installed as well
    install("SWR", {"B738"});
    gf_buildSimilarModels();

    EXPECT_EQ(similarModels.size(), 3u);
    // A type need not be installed to get a list: the A319 is not, and is offered both installed
    // members of its group. An installed type is left out of its own list.
    EXPECT_THAT(similarModels.at("A319"), ElementsAre("A320", "A321"));
    EXPECT_THAT(similarModels.at("A320"), ElementsAre("A321"));
    EXPECT_THAT(similarModels.at("A321"), ElementsAre("A320"));
    EXPECT_FALSE(similarModels.contains("B738")); // a group of one
    EXPECT_FALSE(similarModels.contains("B744")); // no installed model

    // KLM has the A320 only: offered for the A319 and the A321, nothing for its own model.
    ASSERT_TRUE(airlineSimilarModels.contains("KLM"));
    EXPECT_EQ(airlineSimilarModels.at("KLM").size(), 2u);
    EXPECT_THAT(airlineSimilarModels.at("KLM").at("A319"), ElementsAre("A320"));
    EXPECT_THAT(airlineSimilarModels.at("KLM").at("A321"), ElementsAre("A320"));
    EXPECT_FALSE(airlineSimilarModels.contains("SWR")); // nothing similar to offer

    EXPECT_THAT(gf_airlineSimilarModels(AcStub{"KLM", "A319"}), ElementsAre("A320"));
    EXPECT_THAT(gf_airlineSimilarModels(AcStub{"KLM", "A320"}), IsEmpty());
    EXPECT_THAT(gf_airlineSimilarModels(AcStub{"XXX", "A319"}), IsEmpty());
    // Comparing addresses shows that an unknown airline gets the shared empty list itself and not
    // just another empty one.
    EXPECT_EQ(&gf_airlineSimilarModels("XXX", "A319"), &noSimilarModels);
}

TEST_F(SimilarModelsTest, AModelInSeveralGroupsTakesTheLineThatSortsFirst)
{
    dbaseSimilarTypes = {{"A318", "A319", "A320", "A321"}, {"A20N", "A320"}};
    install("EDW", {"A320", "A20N", "A319"});
    gf_buildSimilarModels();

    // "A320,A20N" sorts before "A320,A319": the neo group wins for the A320.
    EXPECT_THAT(similarModels.at("A320"), ElementsAre("A20N"));
    EXPECT_THAT(similarModels.at("A20N"), ElementsAre("A320"));
    // The A318 is only in the first group, so the A20N does not reach it through the A320: groups
    // are not merged.
    EXPECT_THAT(similarModels.at("A318"), ElementsAre("A319", "A320"));
    EXPECT_THAT(similarModels.at("A321"), ElementsAre("A319", "A320"));
    EXPECT_THAT(similarModels.at("A319"), ElementsAre("A320"));
}

TEST_F(SimilarModelsTest, RebuildForgetsModelsNoLongerInstalled)
{
    dbaseSimilarTypes = {{"A319", "A320", "A321"}};
    install("KLM", {"A320"});
    gf_buildSimilarModels();
    ASSERT_TRUE(similarModels.contains("A319"));

    // Both tables have to be emptied by hand, because install only adds. Otherwise the A320 would
    // still count as installed at the second build.
    modelTitles[kPassengerTitles].clear();
    g_fakeAirlineTable.clear();
    install("KLM", {"A321"});
    gf_buildSimilarModels();
    EXPECT_THAT(similarModels.at("A319"), ElementsAre("A321"));
    EXPECT_THAT(similarModels.at("A320"), ElementsAre("A321"));
    // The A321 is now the only installed model of its group, so it has no alternative to offer
    // itself.
    EXPECT_FALSE(similarModels.contains("A321"));
    EXPECT_FALSE(airlineSimilarModels.at("KLM").contains("A321"));
}

TEST_F(SimilarModelsTest, CategoryFallbackWithoutAGroup)
{
    gf_buildSimilarModels();
    // Filled after the build on purpose: the fallback asks for a model at lookup time and stores
    // nothing beforehand.
    g_fakeLightModels = {"C172", "P28A"};
    g_fakeBuzjetModels = {"C56X"};

    // The result refers to one shared object that a later lookup can refill, so its content is
    // checked before the next call.
    const auto& light = gf_similarModels("DR40"); // a type no set lists is Light
    EXPECT_EQ(&light, &oneSimilarModel);
    EXPECT_THAT(light, ElementsAre("C172"));
    EXPECT_THAT(gf_similarModels("CL60"), ElementsAre("C172")); // not in the buzjet set: Light
    EXPECT_THAT(gf_similarModels("C56X"), ElementsAre("C56X"));
    EXPECT_EQ(&gf_similarModels("B407"), &noSimilarModels); // no rotorcraft installed
    EXPECT_EQ(&gf_similarModels("B744"), &noSimilarModels); // Heavy: never a random model
    EXPECT_EQ(&gf_similarModels("A320"), &noSimilarModels); // Large
    EXPECT_TRUE(noSimilarModels.empty());

    g_fakeLightModels.clear();
    EXPECT_EQ(&gf_similarModels("DR40"), &noSimilarModels);
}

TEST_F(SimilarModelsTest, ShuffleOnlyWithRandom)
{
    dbaseSimilarTypes = {{"A318", "A319", "A320", "A321"}};
    install("KLM", {"A319", "A320", "A321"});
    gf_buildSimilarModels();

    for (int i = 0; i < 5; ++i)
        EXPECT_THAT(gf_similarModels("A318"), ElementsAre("A319", "A320", "A321"));

    RANDOM.value = true;
    bool reordered = false;
    // Three models have six orders, so a fair shuffle returns the sorted one in about one of six
    // calls. Fifty tries make a chance failure practically impossible, and the loop stops at the
    // first different order.
    for (int i = 0; i < 50 && !reordered; ++i) {
        const auto& models = gf_similarModels("A318");
        EXPECT_THAT(models, UnorderedElementsAre("A319", "A320", "A321"));
        reordered = models != std::vector<std::string>{"A319", "A320", "A321"};
    }
    EXPECT_TRUE(reordered);
    EXPECT_THAT(gf_airlineSimilarModels("KLM", "A318"), UnorderedElementsAre("A319", "A320", "A321"));
}

} // namespace
} // namespace qrv
