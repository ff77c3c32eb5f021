// Every setting and push button of the program as one global object, named after its key in
// "parameters.xml" (the numbered folder keys "lfolder0".."lfolder9" and "afolder0".."afolder9" are the
// arrays lfolder and afolder), the value tables of the combo boxes, and the folder and file names fixed
// at start.
//
// Registry order (the order of the elements in a new "parameters.xml"):
//   1 bools: RANDOM
//   2 check boxes: TESSARO .. GUID_CHANGES
//   3 ints: CUSTOM_PARKING_PERCENTAGE .. P3D_VERSION (AIRP_HEIGHT is also combo 7)
//   4 combos: MATCHING_DEPTH .. AIRP_HEIGHT
//   5 strings: PROGRAM_VERSION .. DESTINATION (DESTINATION is an edit parameter)
//   6 edit boxes: BLOCK_CALLSIGN
// In no registry: parking_percentage, MAX_FIT_FL, ALL_INSTALL_PATH, CALLSIGN_2_OBJECTID.
#pragma once

#include "foundation/parameters.h"

#include <array>
#include <cstdint>
#include <filesystem>

namespace qrv {

// Registry 1
extern Parameter<bool> RANDOM;

// Registry 2
extern CheckboxParameter TESSARO;
extern CheckboxParameter COLLISION_USER_AIR;
extern CheckboxParameter COLLISION_USER_GND;
extern CheckboxParameter COLLISION_LIVE_PARKED_GND;
extern CheckboxParameter ALWAYS_ON_TOP;
extern CheckboxParameter SCAN_LIVERIES;
extern CheckboxParameter LIG_PRIORITIZE;
extern CheckboxParameter AIRBORNE_ONLY;
extern CheckboxParameter SCAN_AIRPORTS;
extern CheckboxParameter LIGHT_AIRCRAFT;
extern CheckboxParameter HELICOPTERS;
extern CheckboxParameter HIGH_PERF_AIRCRAFT;
extern CheckboxParameter NAV_LIGHTS_WHILE_PARKED;
extern CheckboxParameter AUTO_RANGE;
extern CheckboxParameter STRAIGHT_PBS_ONLY;
extern CheckboxParameter PARK_SOFT;
extern CheckboxParameter WEEK;
extern CheckboxParameter INITIAL_LOAD_ONLY;
extern CheckboxParameter GUID_CHANGES;

// Registry 3 (AIRP_HEIGHT below, with the combos)
extern Parameter<std::int32_t> CUSTOM_PARKING_PERCENTAGE; // -1: no custom percentage
extern Parameter<std::int32_t> MAIN_WINDOW_X;
extern Parameter<std::int32_t> MAIN_WINDOW_Y;
extern Parameter<std::int32_t> LAST_EPOCH_TIME; // key "LAST_EPOCH_TIME:"
extern Parameter<std::int32_t> HOLDING_THRESHOLD_METERS;
extern Parameter<std::int32_t> MAX_HOLDING_MINUTES;
extern Parameter<std::int32_t> MAX_FIT; // half-hour slots
extern Parameter<std::int32_t> P3D_VERSION;

// Registry 4
extern ComboParameter<std::int32_t> MATCHING_DEPTH;
extern ComboParameter<std::int32_t> RANGE; // nm
extern ComboParameter<std::int32_t> AR_ABOVE_HEIGHT; // ft
extern ComboParameter<std::int32_t> MAX_PARK_SEL;
extern ComboParameter<std::int32_t> MAX_LIVE_SEL;
extern ComboParameter<std::int32_t> AIRP_RANGE;  // nm
extern ComboParameter<std::int32_t> AIRP_HEIGHT; // ft

// Registry 5
extern Parameter<std::string> PROGRAM_VERSION;
extern Parameter<std::string> SIM_INSTALL_PATH;
extern Parameter<std::string> PORT_NUMBER;
extern std::array<Parameter<std::string>, 10> lfolder; // "lfolder0".."lfolder9"
extern std::array<Parameter<std::string>, 10> afolder; // "afolder0".."afolder9"
extern Parameter<std::string> AIG_VERSION;
extern Parameter<std::string> DBASE_VERSION;
extern Parameter<std::string> AIRPORTS_VERSION;
extern Parameter<std::string> LIV_SCAN_VERSION;
extern Parameter<std::string> ADDONS_SCAN_VERSION;
extern EditParameter DESTINATION;

// Registry 6
extern EditParameter BLOCK_CALLSIGN;

// In no registry: never read from or written to "parameters.xml".
extern ComboParameter<std::int32_t> parking_percentage;
extern ComboParameter<float> MAX_FIT_FL; // hours
extern EditParameter ALL_INSTALL_PATH;   // its text is stored in SIM_INSTALL_PATH
extern StringComboParameter CALLSIGN_2_OBJECTID;

// Push buttons (the name is the label).
extern ButtonItem g_tbloButton;        // "tblo"
extern ButtonItem g_unblockButton;     // "Unblock"
extern ButtonItem g_csToOidButton;     // "cs->oid:"
extern ButtonItem g_blockButton;       // "Block"
extern ButtonItem g_nowButton;         // "Now"
extern ButtonItem g_rereadButton;      // "Re-read"
extern ButtonItem g_flushStaticButton; // "Flush static"

// Allowed values of the combo boxes.
inline const std::vector<std::int32_t> kMatchingDepthValues{1, 2, 3, 4};
inline const std::vector<std::int32_t> kRangeValues{2, 3, 4, 5, 6, 8, 10, 12, 14, 16,
                                                     18, 20, 25, 30, 35, 40, 50, 65, 80, 100};
inline const std::vector<std::int32_t> kArAboveHeightValues{18000, 21000, 24000, 27000, 30000, 33000,
                                                             36000, 39000, 42000, 45000, 48000};
inline const std::vector<std::int32_t> kMaxParkLiveValues{0, 10, 25, 50, 75, 100, 500};
inline const std::vector<std::int32_t> kAirpRangeValues{5, 10, 15, 20, 25, 30};
inline const std::vector<std::int32_t> kAirpHeightValues{2000,  4000,  6000,  8000,  10000, 12000,
                                                          14000, 16000, 18000, 36000, 48000};
inline const std::vector<std::int32_t> kParkingPercentageValues{0,  5,  10, 15, 20, 25, 30, 35, 40, 45, 50,
                                                                 55, 60, 65, 70, 75, 80, 85, 90, 95, 100};
inline const std::vector<float> kMaxFitHoursValues{0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f,
                                                    4.0f, 4.5f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f,
                                                    10.0f, 12.0f, 15.0f, 18.0f, 21.0f, 24.0f};

// The default traffic radius, for run-time values derived from RANGE during static initialisation
// of other files (the radius in nm as a double, and times kMetresPerNm in metres).
inline constexpr std::int32_t kDefaultRangeNm = 40;

// The user's data folder (application data folder + "Marelby_P3D") and "parameters.xml" in it. Set
// during static initialisation; gf_setDataFolder moves both (tests, before any other thread runs).
extern std::filesystem::path g_dataFolder;
extern std::filesystem::path g_parametersPath;
void gf_setDataFolder(const std::filesystem::path& folder);

// Names relative to the program's folder (the current folder).
inline const std::filesystem::path g_docsFolder{"docs"};
inline const std::filesystem::path g_manualPath = g_docsFolder / "Manual.pdf";
inline const std::filesystem::path g_outputInfoFolder = std::filesystem::path("output") / "info";
inline const std::filesystem::path g_outputErrorsFolder = std::filesystem::path("output") / "errors";
inline const std::filesystem::path g_tbloZipPath{"tblo.zip"};
inline const std::filesystem::path g_aigRegcodesXmlPath = std::filesystem::path("input") / "AIG-regcodes.xml";
inline const std::filesystem::path g_myRegcodesFolder = std::filesystem::path("input") / "my_regcodes";
inline const std::filesystem::path g_airportsP3dXmlPath = std::filesystem::path("input") / "airports_p3d.xml";
inline const std::filesystem::path g_learnedStockFolder = std::filesystem::path("airports") / "learned" / "stock";
inline const std::filesystem::path g_learnedSimaddonFolder =
    std::filesystem::path("airports") / "learned" / "simaddon";
inline const std::filesystem::path g_learnedThirdpartyFolder =
    std::filesystem::path("airports") / "learned" / "thirdparty";
inline const std::filesystem::path g_myParkAirportsPath = std::filesystem::path("airports") / "my_park_airports.txt";
// Under the application data folder: where the traffic application's files are searched.
extern std::filesystem::path g_insideSystemsFolder;

} // namespace qrv
