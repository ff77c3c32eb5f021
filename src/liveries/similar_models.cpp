/*
 * Works out which installed models can take the place of another, from the similar-type groups of
 * the data base. gf_buildSimilarModels reads those groups and the livery tables, so both must be
 * filled before it runs; it fills one map over all liveries and from that a second one per
 * airline. The two queries look up these maps and shuffle the stored list in place before
 * returning a reference to it. A model without an entry may instead get a random model of its
 * category, held in one shared vector.
 */
#include "liveries/similar_models.h"

#include <set>

#include <fmt/format.h>

#include "dbase/dbase.h"
#include "dbase/dbase_queries.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "liveries/livery_tables.h"

namespace qrv {

std::unordered_map<std::string, std::vector<std::string>> similarModels;
std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> airlineSimilarModels;
std::vector<std::string> noSimilarModels;
std::vector<std::string> oneSimilarModel;

namespace {

// One title is enough, passenger or cargo.
bool lf_isInstalled(const std::string& model)
{
    return modelTitles[kPassengerTitles].contains(model) || modelTitles[kCargoTitles].contains(model);
}

} // namespace

void gf_buildSimilarModels()
{
    similarModels.clear();
    airlineSimilarModels.clear();

    // One line per group member: the member, then every other installed member of the group.
    std::set<std::string> lines;
    for (const auto& group : dbaseSimilarTypes) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            // The member itself need not be installed. A group A320, A319, A321 with the last two
            // installed gives "A320,A319,A321", "A319,A321" and "A321,A319".
            std::string line = group[i];
            bool any = false;
            for (std::size_t j = 0; j < group.size(); ++j) {
                if (j == i || !lf_isInstalled(group[j]))
                    continue;
                line += ',';
                line += group[j];
                any = true;
            }
            if (any)
                lines.insert(std::move(line));
        }
    }
    // A model in several groups keeps the group whose line sorts first.
    for (const auto& line : lines) {
        auto items = gf_splitToVector(line);
        std::string key = std::move(items.front());
        items.erase(items.begin());
        // try_emplace leaves an existing key alone, so of "A320,A319" and "A320,A319,A321" the
        // first stays: a prefix sorts before the longer line.
        similarModels.try_emplace(std::move(key), std::move(items));
    }

    for (const auto& airline : gf_liveryAirlines()) {
        std::unordered_map<std::string, std::vector<std::string>> models;
        for (const auto& [model, similar] : similarModels) {
            // An airline with its own livery of the model needs no substitute.
            if (gf_airlineHasModel(airline, model))
                continue;
            std::vector<std::string> owned;
            for (const auto& s : similar)
                if (gf_airlineHasModel(airline, s))
                    owned.push_back(s);
            if (!owned.empty())
                models.emplace(model, std::move(owned));
        }
        if (!models.empty())
            airlineSimilarModels.try_emplace(airline, std::move(models));
    }

    gf_log("{} similar model definitions", similarModels.size());
}

const std::vector<std::string>& gf_similarModels(const std::string& model)
{
    if (const auto it = similarModels.find(model); it != similarModels.end()) {
        gf_shuffle(it->second);
        return it->second;
    }
    std::string pick;
    // Only these three categories have a random fallback; a model of another category gets the
    // empty list.
    switch (gf_aircraftCategory(model)) {
    case AcCategory::Light:
        pick = gf_randomLightModel();
        break;
    case AcCategory::Buzjets:
        pick = gf_randomBuzjetModel();
        break;
    case AcCategory::Rotorcraft:
        pick = gf_randomRotorcraftModel();
        break;
    default:
        return noSimilarModels;
    }
    if (pick.empty())
        return noSimilarModels;
    // The vector is reused, so a reference returned earlier now shows the new pick.
    oneSimilarModel.clear();
    oneSimilarModel.push_back(std::move(pick));
    return oneSimilarModel;
}

// Unlike gf_similarModels this has no random fallback: an unknown airline or type gives the empty
// list.
const std::vector<std::string>& gf_airlineSimilarModels(const std::string& airl, const std::string& type)
{
    const auto airline = airlineSimilarModels.find(airl);
    if (airline == airlineSimilarModels.end())
        return noSimilarModels;
    const auto models = airline->second.find(type);
    if (models == airline->second.end())
        return noSimilarModels;
    gf_shuffle(models->second);
    return models->second;
}

} // namespace qrv
