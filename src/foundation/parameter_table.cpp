// The parameter objects and the registries. Everything here is built during static initialisation,
// in the order of definition: the objects first, then the registries.
#include "foundation/parameter_table.h"

#include "foundation/parameter_controls.h"

#include <iterator>
#include <tuple>

namespace qrv {

// A plain Parameter has no Control base, so this setting has no box of its own to create or
// refresh.
Parameter<bool> RANDOM{"RANDOM", true};

// After the key and default come the child id and the row's top y. Entries with the same y share a
// row and are kept apart by the x given to createCheckbox: TESSARO and LIGHT_AIRCRAFT both have y
// 203, so both boxes start at y 205.
CheckboxParameter TESSARO{"TESSARO", false, 32774, 203};
CheckboxParameter COLLISION_USER_AIR{"COLLISION_USER_AIR", true, 32833, 287};
CheckboxParameter COLLISION_USER_GND{"COLLISION_USER_GND", true, 32834, 287};
CheckboxParameter COLLISION_LIVE_PARKED_GND{"COLLISION_LIVE_PARKED_GND", false, 32835, 287};
CheckboxParameter ALWAYS_ON_TOP{"ALWAYS_ON_TOP", false, 32771, 147};
CheckboxParameter SCAN_LIVERIES{"SCAN_LIVERIES", true, 32798, 147};
CheckboxParameter LIG_PRIORITIZE{"LIG_PRIORITIZE", true, 32800, 147};
CheckboxParameter AIRBORNE_ONLY{"AIRBORNE_ONLY", false, 32821, 231};
CheckboxParameter SCAN_AIRPORTS{"SCAN_AIRPORTS", true, 32802, 175};
CheckboxParameter LIGHT_AIRCRAFT{"LIGHT_AIRCRAFT", true, 32809, 203};
CheckboxParameter HELICOPTERS{"HELICOPTERS", true, 32810, 203};
CheckboxParameter HIGH_PERF_AIRCRAFT{"HIGH_PERF_AIRCRAFT", true, 32811, 203};
CheckboxParameter NAV_LIGHTS_WHILE_PARKED{"NAV_LIGHTS_WHILE_PARKED", true, 32776, 175};
CheckboxParameter AUTO_RANGE{"AUTO_RANGE", true, 32819, 231};
CheckboxParameter STRAIGHT_PBS_ONLY{"STRAIGHT_PBS_ONLY", false, 32855, 315};
CheckboxParameter PARK_SOFT{"PARK_SOFT", false, 32852, 371};
CheckboxParameter WEEK{"WEEK", false, 32853, 371};
CheckboxParameter INITIAL_LOAD_ONLY{"INITIAL_LOAD_ONLY", false, 32851, 371};
CheckboxParameter GUID_CHANGES{"GUID_CHANGES", true, 32773, 203};

// Default, then inclusive minimum and maximum. A load clamps to them: 150 in the file becomes 100
// here, and -7 becomes -1.
Parameter<std::int32_t> CUSTOM_PARKING_PERCENTAGE{"CUSTOM_PARKING_PERCENTAGE", -1, -1, 100};
Parameter<std::int32_t> MAIN_WINDOW_X{"MAIN_WINDOW_X", 400, -30000, 30000};
Parameter<std::int32_t> MAIN_WINDOW_Y{"MAIN_WINDOW_Y", 20, -30000, 30000};
// The colon belongs to the key. Saving one parameter compares the whole name, so without the colon
// a save would append a new element beside the one in an existing file.
Parameter<std::int32_t> LAST_EPOCH_TIME{"LAST_EPOCH_TIME:", 0, 0, 2147483647};
Parameter<std::int32_t> HOLDING_THRESHOLD_METERS{"HOLDING_THRESHOLD_METERS", 250, 10, 4000};
Parameter<std::int32_t> MAX_HOLDING_MINUTES{"MAX_HOLDING_MINUTES", 20, 1, 60};
Parameter<std::int32_t> MAX_FIT{"MAX_FIT", 47, 0, 47};
Parameter<std::int32_t> P3D_VERSION{"P3D_VERSION", 5, 5, 6};

// The bounds are the first and last entries of the choice table, so a table must be ascending and
// not empty. A loaded RANGE of 150 becomes 100, while 7 lies within 2..100 and stays, and
// fillCombo then finds no entry to select.
ComboParameter<std::int32_t> MATCHING_DEPTH{"MATCHING_DEPTH", 4, kMatchingDepthValues, 32808, 203};
ComboParameter<std::int32_t> RANGE{"RANGE", kDefaultRangeNm, kRangeValues, 32818, 231};
ComboParameter<std::int32_t> AR_ABOVE_HEIGHT{"AR_ABOVE_HEIGHT", 48000, kArAboveHeightValues, 32820, 231};
ComboParameter<std::int32_t> MAX_PARK_SEL{"MAX_PARK_SEL", 500, kMaxParkLiveValues, 32848, 315};
ComboParameter<std::int32_t> MAX_LIVE_SEL{"MAX_LIVE_SEL", 500, kMaxParkLiveValues, 32849, 315};
ComboParameter<std::int32_t> AIRP_RANGE{"AIRP_RANGE", 20, kAirpRangeValues, 32840, 343};
ComboParameter<std::int32_t> AIRP_HEIGHT{"AIRP_HEIGHT", 18000, kAirpHeightValues, 32841, 343};

Parameter<std::string> PROGRAM_VERSION{"PROGRAM_VERSION", ""};
Parameter<std::string> SIM_INSTALL_PATH{"SIM_INSTALL_PATH", ""};
// Kept as text, so a load takes it as written, with no clamping.
Parameter<std::string> PORT_NUMBER{"PORT_NUMBER", "10747"};
// The elements are built in place from the braces because a NamedItem cannot be copied. Keep index
// and key number equal: lfolder[3] holds "lfolder3".
std::array<Parameter<std::string>, 10> lfolder{{
    {"lfolder0", ""}, {"lfolder1", ""}, {"lfolder2", ""}, {"lfolder3", ""}, {"lfolder4", ""},
    {"lfolder5", ""}, {"lfolder6", ""}, {"lfolder7", ""}, {"lfolder8", ""}, {"lfolder9", ""},
}};
std::array<Parameter<std::string>, 10> afolder{{
    {"afolder0", ""}, {"afolder1", ""}, {"afolder2", ""}, {"afolder3", ""}, {"afolder4", ""},
    {"afolder5", ""}, {"afolder6", ""}, {"afolder7", ""}, {"afolder8", ""}, {"afolder9", ""},
}};
Parameter<std::string> AIG_VERSION{"AIG_VERSION", ""};
Parameter<std::string> DBASE_VERSION{"DBASE_VERSION", ""};
Parameter<std::string> AIRPORTS_VERSION{"AIRPORTS_VERSION", ""};
Parameter<std::string> LIV_SCAN_VERSION{"LIV_SCAN_VERSION", ""};
Parameter<std::string> ADDONS_SCAN_VERSION{"ADDONS_SCAN_VERSION", ""};
EditParameter DESTINATION{"DESTINATION", "", 32839, 343};

EditParameter BLOCK_CALLSIGN{"BLOCK_CALLSIGN", "", 32828, 259};

// The loops over the registries miss the objects that are in none, so gf_resetParametersToDefaults
// names them one by one; a further one must be added there too.
ComboParameter<std::int32_t> parking_percentage{"parking_percentage", 30, kParkingPercentageValues, 32850, 371};
// For float neither fillCombo nor save is instantiated, so a call to either from another file
// would not link.
ComboParameter<float> MAX_FIT_FL{"MAX_FIT_FL", 24.0f, kMaxFitHoursValues, 32854, 371};
EditParameter ALL_INSTALL_PATH{"ALL_INSTALL_PATH", "", 32788, 119};
StringComboParameter CALLSIGN_2_OBJECTID{"CALLSIGN_2_OBJECTID", "", 32831, 259};

// Label, child id, top y. A button is 20 high and an edit box 16, so y 257 beside an edit box at y
// 259 puts both centres at 267. The buttons at 313, 341 and 369 are likewise 2 above their rows at
// 315, 343 and 371.
ButtonItem g_tbloButton{"tblo", 32804, 175};
ButtonItem g_unblockButton{"Unblock", 32829, 257};
ButtonItem g_csToOidButton{"cs->oid:", 32830, 257};
ButtonItem g_blockButton{"Block", 32832, 257};
ButtonItem g_nowButton{"Now", 32847, 313};
ButtonItem g_rereadButton{"Re-read", 32838, 341};
ButtonItem g_flushStaticButton{"Flush static", 32857, 369};

namespace {
// A registry from its list, which must hold as many entries as the registry's stated size.
template <std::size_t Size, typename T, std::size_t N>
std::vector<T*> lf_registry(T* const (&entries)[N])
{
    // Size is given by the caller and N is counted from the braces, so adding a parameter without
    // raising its constant in parameters.h stops the build. A duplicate entry is not noticed.
    static_assert(N == Size, "the list does not hold the registry's stated number of parameters");
    return std::vector<T*>(entries, entries + N);
}
} // namespace

const std::vector<Parameter<bool>*> g_boolParameters = lf_registry<kBoolRegistrySize, Parameter<bool>>({&RANDOM});

const std::vector<CheckboxParameter*> g_checkboxParameters = lf_registry<kCheckboxRegistrySize, CheckboxParameter>({
    &TESSARO,       &COLLISION_USER_AIR, &COLLISION_USER_GND, &COLLISION_LIVE_PARKED_GND,
    &ALWAYS_ON_TOP, &SCAN_LIVERIES,      &LIG_PRIORITIZE,     &AIRBORNE_ONLY,
    &SCAN_AIRPORTS, &LIGHT_AIRCRAFT,     &HELICOPTERS,        &HIGH_PERF_AIRCRAFT,
    &NAV_LIGHTS_WHILE_PARKED, &AUTO_RANGE, &STRAIGHT_PBS_ONLY, &PARK_SOFT,
    &WEEK,          &INITIAL_LOAD_ONLY,  &GUID_CHANGES,
});

// The element type is spelled out because the list mixes types: &AIRP_HEIGHT is a ComboParameter
// pointer converted to its Parameter base. Since it is in the combo registry as well, a load reads
// it twice and a whole save appends it twice, with the same bounds and value source.
const std::vector<Parameter<std::int32_t>*> g_intParameters = lf_registry<kIntRegistrySize, Parameter<std::int32_t>>({
    &CUSTOM_PARKING_PERCENTAGE, &MAIN_WINDOW_X, &MAIN_WINDOW_Y, &AIRP_HEIGHT, &LAST_EPOCH_TIME,
    &HOLDING_THRESHOLD_METERS,  &MAX_HOLDING_MINUTES, &MAX_FIT, &P3D_VERSION,
});

const std::vector<ComboParameter<std::int32_t>*> g_comboParameters =
    lf_registry<kComboRegistrySize, ComboParameter<std::int32_t>>({
        &MATCHING_DEPTH, &RANGE, &AR_ABOVE_HEIGHT, &MAX_PARK_SEL, &MAX_LIVE_SEL, &AIRP_RANGE, &AIRP_HEIGHT,
    });

namespace {
// Joins the single strings and the two folder arrays into one list, which a single braced list for
// lf_registry could not do without naming all twenty array elements.
std::vector<Parameter<std::string>*> lf_stringRegistry()
{
    Parameter<std::string>* const head[] = {&PROGRAM_VERSION, &SIM_INSTALL_PATH, &PORT_NUMBER};
    // DESTINATION is converted to its string base here, so it is loaded and saved as a string and
    // is not among the boxes that lf_showControls walks.
    Parameter<std::string>* const tail[] = {&AIG_VERSION,      &DBASE_VERSION,       &AIRPORTS_VERSION,
                                            &LIV_SCAN_VERSION, &ADDONS_SCAN_VERSION, &DESTINATION};
    // The sizes come from the types, so this is checked at compile time: 3 + 10 + 10 + 6 = 29.
    static_assert(std::size(head) + std::tuple_size_v<decltype(lfolder)> + std::tuple_size_v<decltype(afolder)> +
                          std::size(tail) ==
                      kStringRegistrySize,
                  "the list does not hold the registry's stated number of parameters");
    std::vector<Parameter<std::string>*> list(std::begin(head), std::end(head));
    // By reference, so that the address stored is that of the global element.
    for (auto& p : lfolder)
        list.push_back(&p);
    for (auto& p : afolder)
        list.push_back(&p);
    list.insert(list.end(), std::begin(tail), std::end(tail));
    return list;
}

constexpr const char* kDataFolderName = "Marelby_P3D";
} // namespace

const std::vector<Parameter<std::string>*> g_stringParameters = lf_stringRegistry();

const std::vector<EditParameter*> g_editParameters = lf_registry<kEditRegistrySize, EditParameter>({&BLOCK_CALLSIGN});

// Changes the objects in memory; controls keep what they show until something refreshes them.
void gf_resetParametersToDefaults()
{
    // Held across all loops so that no load or save sees a half-reset set. setValue and
    // defaultValue lock again, which needs the recursive mutex.
    std::lock_guard lock(g_parametersMutex);
    for (auto* p : g_boolParameters)
        p->value = p->defaultValue;
    for (auto* p : g_checkboxParameters)
        p->value = p->defaultValue;
    for (auto* p : g_intParameters)
        p->value = p->defaultValue;
    for (auto* p : g_comboParameters)
        p->value = p->defaultValue;
    // String defaults are read through the accessor because they can change: after a save with
    // defaults, PROGRAM_VERSION goes back to the running version, not to the empty text it was
    // built with.
    for (auto* p : g_stringParameters)
        p->setValue(p->defaultValue());
    for (auto* p : g_editParameters)
        p->setValue(p->defaultValue());
    parking_percentage.value = parking_percentage.defaultValue;
    MAX_FIT_FL.value = MAX_FIT_FL.defaultValue;
    ALL_INSTALL_PATH.setValue(ALL_INSTALL_PATH.defaultValue());
    CALLSIGN_2_OBJECTID.setValue(CALLSIGN_2_OBJECTID.defaultValue());
}

namespace {
// Must stay above the paths below, which are built from it in order of definition. The call runs
// before main, and so does its error line when no folder is found.
const std::filesystem::path g_appData = gf_appDataPath();
} // namespace

// With an empty g_appData the join gives a relative path, so the data folder would then lie under
// the current folder.
std::filesystem::path g_dataFolder = g_appData / kDataFolderName;
std::filesystem::path g_parametersPath = g_dataFolder / "parameters.xml";
std::filesystem::path g_insideSystemsFolder = g_appData / "InsideSystems";

// Moves the two paths together so they cannot disagree; g_insideSystemsFolder stays where it was.
void gf_setDataFolder(const std::filesystem::path& folder)
{
    // Loads and saves hold this lock from start to end, so the path cannot change in the middle of
    // one.
    std::lock_guard lock(g_parametersMutex);
    g_dataFolder = folder;
    g_parametersPath = folder / "parameters.xml";
}

} // namespace qrv
