#include "airports/learned_save.h"

#include "airports/airport_file.h"
#include "airports/apf_state.h"
#include "airports/learned_files.h"
#include "airports/quality_factors.h"
#include "airports/stands.h"
#include "foundation/durable_save.h"
#include "foundation/helpers.h"
#include "foundation/log.h"
#include "foundation/sim_code.h"
#include "foundation/time_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace qrv {

namespace fs = std::filesystem;

namespace {

// Options withdrawn by the static parking search (id 0) are in use, not forgotten: numbered again
// 1, 2, 3, ... they are written like every other.
void lf_numberOptionsAgain()
{
    for (StandDetail& detail : standDetails) {
        std::int32_t id = 0;
        for (StandOption& o : detail.options)
            o.id = ++id;
    }
}

std::vector<FullStand> lf_standsToSave()
{
    std::vector<FullStand> stands;
    for (std::size_t i = 0; i < standTable.size(); ++i) {
        FullStand s{standTable[i], gf_standDetail(i)};
        if (!g_handmade) {
            std::erase_if(s.detail.options, [](const StandOption& o) { return o.fromApf == 1; });
            const StandDetail& d = s.detail;
            if (!d.manual && d.options.empty() && !d.radiusChanged && !d.cargoChanged)
                continue;
        }
        stands.push_back(std::move(s));
    }
    return stands;
}

} // namespace

void lf_saveParkAirportFile()
{
    // A load that found no usable stand ("no stands found") has nothing to write: an empty file would
    // take the place of what the airport's learned file holds.
    if (standTable.empty()) {
        gf_log("{} no stands of {}, its learned file is left as it is", gf_utcClockText(),
               parkAirport.icao);
        g_standUpdates = 0;
        return;
    }
    lf_numberOptionsAgain();
    AirportFileData data;
    data.icao = parkAirport.icao;
    data.name = parkApfInfo.name;
    data.publisher = parkApfInfo.publisher;
    data.spare = 0;
    data.qfReal = 0;
    data.qfSoft = 0;
    data.altitudeFt = parkApfInfo.altitudeFt;
    data.stands = lf_standsToSave();
    data.params = g_airportOwnParams ? *g_airportOwnParams : gf_airportParamsNow();
    if (g_handmade) {
        const std::uint64_t factors = gf_qualityFactors();
        data.qfReal = gf_qfReal(factors);
        data.qfSoft = gf_qfSoft(factors);
    }

    const fs::path path = gf_learnedFilePath(data.icao, data.publisher);
    const fs::path folder = path.parent_path();
    if (folder.parent_path().filename() == "thirdparty" && !fs::exists(folder))
        fs::create_directories(folder); // raises for a folder that cannot be made
    // A save killed in its write left its temporary file here; the folder is cleared as the others are.
    gf_removeLeftoverSaves(folder);

    if (gf_writeAirportFile(data, path, kApfLearned, g_metaSimNumber))
        gf_log("{}{} '{}' saved with {} update{}", gf_utcClockText(), g_handmade ? " handmade" : "",
               path.string(), g_standUpdates, gf_plural(static_cast<unsigned long long>(g_standUpdates)));
    else
        gf_log("{} saving '{}' did not succeed", gf_utcClockText(), path.string());
    g_standUpdates = 0;
}

} // namespace qrv
