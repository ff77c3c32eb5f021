// The neighbour links of a loaded stand table: the same lists as comparing every pair, on real-sized
// aprons (also across 180 degrees of longitude and next to a pole), and bounded lists and work for a file
// that piles its stands on one spot or brings a hundred thousand of them.
#include "airports/park_file.h"
#include "airports/stand_fixture.h"

#include <gmock/gmock.h>

#include <random>

namespace qrv {
namespace {

using test::StandSpec;
using testing::HasSubstr;

// Every ordered pair, as the links are defined: radius A + radius B > 1.1 x distance; a list holds the
// first 64 in table order.
std::vector<std::vector<std::int32_t>> lf_allPairs()
{
    std::vector<std::vector<std::int32_t>> lists(standTable.size());
    for (std::size_t i = 0; i < standTable.size(); ++i)
        for (std::size_t j = 0; j < standTable.size() && lists[i].size() < 64; ++j) {
            const Stand& a = standTable[i];
            const Stand& b = standTable[j];
            if (i != j && a.radius + b.radius > 1.1 * gf_distanceNm({a.lat, a.lon}, {b.lat, b.lon}))
                lists[i].push_back(static_cast<std::int32_t>(b.id));
        }
    return lists;
}

std::vector<std::vector<std::int32_t>> lf_links()
{
    std::vector<std::vector<std::int32_t>> lists;
    for (const Stand& s : standTable)
        lists.push_back(s.neighbours);
    return lists;
}

// Stands scattered over an apron of about a kilometre, radii of 5 to 60 m and a few of 500 m.
std::vector<StandSpec> lf_apron(LatLon centre, int count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> bearing(0.0, 360.0), metres(0.0, 600.0), radius(5.0, 60.0);
    std::vector<StandSpec> specs;
    for (int i = 0; i < count; ++i)
        specs.push_back({"S" + std::to_string(i), test::metresFrom(centre, bearing(gen), metres(gen)),
                         i % 97 == 0 ? 500.0 : radius(gen)});
    return specs;
}

class LinkNeighboursTest : public test::AirportsTest {};

TEST_F(LinkNeighboursTest, TheListsAreThoseOfEveryPair)
{
    struct Case { const char* name; LatLon centre; };
    const Case cases[] = {
        {"Zurich", test::kApron},
        {"across 180 degrees", {-16.69, 179.999}},
        {"next to the north pole", {89.995, 20.0}},
        {"on the equator at 0", {0.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::loadStands(lf_apron(c.centre, 1500, 7));
        gf_linkNeighbours();
        const auto expected = lf_allPairs();
        const auto links = lf_links();
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(links[i], expected[i]) << "stand " << i + 1;
        std::size_t linked = 0;
        for (const auto& l : expected)
            linked += l.size();
        EXPECT_GT(linked, 1500u); // the case does test something
    }
    // Two stands of 20 m: touching at 36 m, apart at 37 m.
    test::loadStands({{"A", test::kApron}, {"B", test::metresFrom(test::kApron, 90.0, 36.0)},
                      {"C", test::metresFrom(test::kApron, 90.0, 73.0)}});
    gf_linkNeighbours();
    EXPECT_EQ(lf_links(), (std::vector<std::vector<std::int32_t>>{{2}, {1}, {}}));
}

TEST_F(LinkNeighboursTest, StandsPiledOnOneSpotGetBoundedListsInTableOrder)
{
    std::vector<StandSpec> pile;
    for (int i = 0; i < 20000; ++i)
        pile.push_back({"P" + std::to_string(i), test::kApron, 30.0});
    pile.push_back({"far", test::metresFrom(test::kApron, 0.0, 5000.0), 30.0});
    test::loadStands(pile);
    gf_linkNeighbours();
    std::vector<std::int32_t> first64;
    for (std::int32_t id = 2; id <= 65; ++id)
        first64.push_back(id);
    EXPECT_EQ(standTable[0].neighbours, first64);
    EXPECT_EQ(standTable[19999].neighbours.size(), 64u);
    EXPECT_TRUE(standTable[20000].neighbours.empty());
    EXPECT_THAT(logText(), HasSubstr("==> 20000 stands lie among more stands than are linked (at most 64 neighbours"));
}

TEST_F(LinkNeighboursTest, AHundredThousandStandsAreLinkedAsEveryPairWouldBe)
{
    // A grid of 316 x 316 stands 50 m apart with radii of 30 m: each touches the four beside it.
    std::vector<StandSpec> specs;
    for (int row = 0; row < 316; ++row) {
        const LatLon start = test::metresFrom(test::kApron, 0.0, row * 50.0);
        for (int col = 0; col < 316; ++col)
            specs.push_back({"G" + std::to_string(specs.size()), test::metresFrom(start, 90.0, col * 50.0), 30.0});
    }
    test::loadStands(specs);
    gf_linkNeighbours();
    const auto at = [](int row, int col) { return row * 316 + col; };
    EXPECT_EQ(standTable[at(0, 0)].neighbours, (std::vector<std::int32_t>{at(0, 1) + 1, at(1, 0) + 1}));
    EXPECT_EQ(standTable[at(100, 100)].neighbours,
              (std::vector<std::int32_t>{at(99, 100) + 1, at(100, 99) + 1, at(100, 101) + 1, at(101, 100) + 1}));
    std::size_t links = 0;
    for (const Stand& s : standTable)
        links += s.neighbours.size();
    EXPECT_EQ(links, 4u * 316u * 315u);
    EXPECT_THAT(logText(), testing::Not(HasSubstr("lie among more stands")));
}

} // namespace
} // namespace qrv
