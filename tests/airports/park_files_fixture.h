// Shared by the park airport file tests: a program folder with the airport folders, an airports table of
// our own, airport files written from a few lines, and the stand-in site (tools/site) on loopback.
#pragma once

#include "airports/airport_lookup.h"
#include "airports/airports_table.h"
#include "airports/apf_state.h"
#include "airports/park_file.h"
#include "airports/state_reset.h"
#include "airports/stands.h"
#include "foundation/downloader.h"
#include "foundation/files.h"
#include "foundation/parameter_table.h"
#include "marelby_config.h"
#include "support/state_test.h"
#include "support/time_bounds.h"
#include "tools/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qrv::test {

namespace fs = std::filesystem;

// Degrees of latitude for a distance in metres along a meridian, as gf_distanceNm measures it (60 nm a
// degree).
inline double latOfMetres(double metres)
{
    return metres / 1852.0 / 60.0;
}

// The header of an airport file: with or without its copyright entry.
inline std::string apfMeta(bool copyright = true, const std::string& version = "11.10.8")
{
    return "<meta><info name=\"author\" value=\"Marelby_P3D\"/><info name=\"version\" value=\"" + version + "\"/>" +
           (copyright ? "<info name=\"copyright\" value=\"test\"/>" : "") + "<info name=\"sim\" value=\"3\"/></meta>";
}

// One `parameter` element per name and value.
inline std::string apfParameters(const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string out = "<parameters>";
    for (const auto& [name, value] : values)
        out += "<parameter name=\"" + name + "\" value=\"" + value + "\"/>";
    return out + "</parameters>";
}

inline std::string apfFile(const std::string& meta, const std::string& parameters, const std::string& parkpositions)
{
    return "<?xml version=\"1.0\"?>\n<root>" + meta + parameters + "<parkpositions>" + parkpositions +
           "</parkpositions></root>\n";
}

// A `parkpos` with the given attributes and children.
inline std::string parkpos(const std::string& id, double lat, double lon, double radius, const std::string& more = "",
                           const std::string& children = "")
{
    std::ostringstream out;
    out.precision(12);
    out << "<parkpos id=\"" << id << "\" latitude=\"" << lat << "\" longitude=\"" << lon
        << "\" heading=\"90\" radius=\"" << radius << "\" " << more << ">" << children << "</parkpos>";
    return out.str();
}

// tools/site started as a child process on a free loopback port, serving a folder.
class StandInSite {
public:
    StandInSite(const fs::path& root, const fs::path& workDir, const std::vector<std::string>& rules = {})
        : ready_(workDir / "site.ready")
    {
        std::vector<std::string> args{"/usr/bin/python3", std::string(MARELBY_SOURCE_DIR) + "/tools/site/site.py",
                                      "--root", root.string(), "--ready-file", ready_.string(), "--cert-dir",
                                      (workDir / "site-certs").string()};
        for (const auto& r : rules) {
            args.push_back("--rule");
            args.push_back(r);
        }
        child_ = std::make_unique<ChildProcess>(args, workDir / "site.log");
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<long>(gf_boundMs(0, 20000)));
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(ready_);
            std::string word;
            if (in >> word >> port_ >> word >> ca_)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port_ = 0;
    }
    bool ready() const { return port_ != 0; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/downloads/"; }
    // The program's downloads go to this site and trust its certificate.
    void use() const
    {
        gf_setDownloadBase(base());
        gf_setDownloadCaFile(ca_);
        gf_setDefaultDownloadTimeouts({std::chrono::seconds(5), std::chrono::seconds(1), 1});
    }

private:
    fs::path ready_;
    int port_ = 0;
    std::string ca_;
    std::unique_ptr<ChildProcess> child_;
};

class ParkFilesTest : public StateTest<gf_resetAirportsState> {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        gf_setDataFolder(dir / "data");
        fs::create_directories(dir / "data");
        for (const fs::path& f : {g_myThirdpartyFolder, g_myOrbxFolder, g_learnedFolder})
            fs::create_directories(dir / f);
    }
    void TearDown() override
    {
        gf_setDownloadBase("");
        gf_setDownloadCaFile("");
        gf_setDefaultDownloadTimeouts(DownloadTimeouts{});
        StateTest::TearDown();
    }

    void table(std::vector<Airport> airports)
    {
        std::sort(airports.begin(), airports.end(), [](const Airport& a, const Airport& b) { return a.icao < b.icao; });
        airportTable = std::move(airports);
        for (const Airport& a : airportTable)
            rtAirportCodes.insert(a.icao);
    }
    // The airport becomes the park airport (from the table when it is there).
    void park(const std::string& icao)
    {
        const Airport* a = gf_findAirport(icao);
        parkAirport = a != nullptr ? *a : Airport{icao, "", 47.45, 8.55, 1000.0, 0};
    }
    void write(const fs::path& relative, const std::string& text)
    {
        fs::create_directories((dir / relative).parent_path());
        writeFileBytes(dir / relative, text);
    }
    // As the park airport choice loads a file: stands and file info emptied first.
    std::string load(const std::string& path)
    {
        gf_clearStands();
        parkApfInfo = {};
        return gf_readApf(path, parkApfInfo);
    }
    bool logHas(const std::string& text) { return logText().find(text) != std::string::npos; }
    std::vector<std::string> standNames() const
    {
        std::vector<std::string> names;
        for (const Stand& s : standTable)
            names.push_back(s.name);
        return names;
    }
    std::vector<std::string> filesIn(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace qrv::test
