// The identifiers of the program's simulator traffic: requests, data definitions, system events, client
// events and the notification group. All are chosen by the program; the simulator returns them.
#pragma once

#include <cstdint>

namespace qrv {

// Requests.
inline constexpr std::uint32_t kReqRangeAircraft = 101; // definition 404 by type within a radius
inline constexpr std::uint32_t kReqStaticData = 102;    // definition 405 of a newly created aircraft
inline constexpr std::uint32_t kReqReleaseControl = 103;
inline constexpr std::uint32_t kReqCreate = 104;
inline constexpr std::uint32_t kReqRemove = 105;
inline constexpr std::uint32_t kReqUserTitle = 106;    // definition 407
inline constexpr std::uint32_t kReqUserModel = 107;    // definition 408
inline constexpr std::uint32_t kReqUserOnGround = 108; // definition 409, every second
inline constexpr std::uint32_t kReqUserAcData = 109;   // definition 403
inline constexpr std::uint32_t kReqFlightPlan = 110;
inline constexpr std::uint32_t kReqAddedObject = 111; // definition 404 of an added object no range answer showed

// Data definitions.
inline constexpr std::uint32_t kDefControls = 401;    // spoilers, two throttles (24 bytes)
inline constexpr std::uint32_t kDefPosition = 402;    // a position update (64 bytes)
inline constexpr std::uint32_t kDefUserAcData = 403;  // UserAcData (96 bytes)
inline constexpr std::uint32_t kDefRange = 404;       // range data of one aircraft (56 bytes)
inline constexpr std::uint32_t kDefStaticData = 405;  // static CG and pitch (16 bytes)
inline constexpr std::uint32_t kDefUserTitle = 407;   // TITLE, variable length
inline constexpr std::uint32_t kDefUserModel = 408;   // ATC MODEL, 32 bytes
inline constexpr std::uint32_t kDefUserOnGround = 409; // SIM ON GROUND, 8 bytes

inline constexpr std::uint32_t kRangeDataSize = 56;
inline constexpr std::uint32_t kStaticDataSize = 16;
inline constexpr std::uint32_t kOnGroundDataSize = 8;
inline constexpr std::uint32_t kPositionDataSize = 64;
inline constexpr std::uint32_t kControlsDataSize = 24;

// System events.
inline constexpr std::uint32_t kEvSim = 201;
inline constexpr std::uint32_t kEvObjectAdded = 202;
inline constexpr std::uint32_t kEvObjectRemoved = 203;
inline constexpr std::uint32_t kEvFrame = 204;
inline constexpr std::uint32_t kEvPositionChanged = 205;
inline constexpr std::uint32_t kEvFlightLoaded = 206;

// Client events.
inline constexpr std::uint32_t kEvBeaconLights = 207;
inline constexpr std::uint32_t kEvNavLights = 208;
inline constexpr std::uint32_t kEvTaxiLights = 209;
inline constexpr std::uint32_t kEvStrobes = 210;
inline constexpr std::uint32_t kEvLandingLights = 211;
inline constexpr std::uint32_t kEvCabinLights = 212;
inline constexpr std::uint32_t kEvLogoLights = 213;
inline constexpr std::uint32_t kEvAllLightsToggle = 214;
inline constexpr std::uint32_t kEvFreezeLatLon = 215;
inline constexpr std::uint32_t kEvFreezeAltitude = 216;
inline constexpr std::uint32_t kEvFreezeAttitude = 217;
inline constexpr std::uint32_t kEvFlaps = 218;
inline constexpr std::uint32_t kEvSpoilers = 219;
inline constexpr std::uint32_t kEvGear = 220;
inline constexpr std::uint32_t kEvEngineAutoStart = 221; // the only one outside the group
inline constexpr std::uint32_t kEvEngineAutoShutdown = 222;
inline constexpr std::uint32_t kEvThrottle = 223;

// The notification group of every client event, at the simulator's highest priority.
inline constexpr std::uint32_t kGroupAi = 301;
inline constexpr std::uint32_t kGroupPriorityHighest = 1;

} // namespace qrv
