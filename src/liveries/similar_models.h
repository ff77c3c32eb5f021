// Similar installed models: for a type without an installed livery, the types of its similar-type groups
// (aircraft data base) that have one, overall and per airline. Run thread only: the queries reorder the
// stored vectors.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace qrv {

// Model -> the other models of its group that are installed, ascending.
extern std::unordered_map<std::string, std::vector<std::string>> similarModels;
// Airline -> (model the airline has no livery of -> similar models it has liveries of).
extern std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>
    airlineSimilarModels;
// Always empty: the answer when there is nothing to offer.
extern std::vector<std::string> noSimilarModels;
// The single random model of the last query that offered one; valid until the next query.
extern std::vector<std::string> oneSimilarModel;

// Builds both tables anew from the data base groups and the livery tables.
void gf_buildSimilarModels();

const std::vector<std::string>& gf_similarModels(const std::string& model);
const std::vector<std::string>& gf_airlineSimilarModels(const std::string& airl, const std::string& type);
// Any record that begins with airl and type.
template <class Ac> const std::vector<std::string>& gf_airlineSimilarModels(const Ac& ac)
{
    return gf_airlineSimilarModels(ac.airl, ac.type);
}

} // namespace qrv
