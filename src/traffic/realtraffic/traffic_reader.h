// The traffic reader: one position report per UDP datagram, filtered and queued for the tick.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/geodesy.h"
#include "traffic/realtraffic/udp_reader.h"

namespace qrv {

// What the reader knows of the park airport: published by the park-airport code as one unit.
struct ParkAirportView {
    bool set = false;      // a park airport is chosen
    LatLon position;
    double elevationFt = 0.0;
};

class TrafficReader : public UdpReader {
public:
    TrafficReader();
    ~TrafficReader() override;
    void processLine() override;
    void onStopped() override;
    // Reads the fields of the current datagram into a record and queues it; never throws.
    void processLineSub();

    // Values of the run thread, each group published and read as one unit.
    void setReferencePosition(const LatLon& position);
    LatLon referencePosition() const;
    // The park airport elevation once the park airport's file has been read; none when left or reset.
    void setParkElevation(std::optional<double> elevationFt);
    std::optional<double> parkElevation() const;
    void setParkAirport(const ParkAirportView& view);
    ParkAirportView parkAirport() const;

    // Seconds since 1970 of the latest datagram, 0 before the first.
    double latestDataTime() const;

    std::unordered_set<std::string> callsigns; // every access under g_trafficMutex
    std::vector<std::string_view> fields;      // the fields of the current datagram
    std::atomic<bool> collectCallsigns{false};
    // Set by gf_resetReaders: the reader's thread forgets the aircraft's altitudes before its next datagram.
    std::atomic<bool> forgetAltitudes{false};

    // What the ground rule remembers of one aircraft, on the reader's thread only.
    struct AltitudeTrack {
        // Data time and altitude of its last reports in the air, oldest first (a ring: no allocation).
        std::array<std::pair<double, double>, 16> recent{};
        std::size_t first = 0;
        std::size_t count = 0;
        double lastTime = 0.0;
        bool lastAirborne = false;
        bool cameDown = false; // came down to the field from the air: a descent no longer keeps it flying

        const std::pair<double, double>& at(std::size_t i) const { return recent[(first + i) % recent.size()]; }
        void dropOldest()
        {
            first = (first + 1) % recent.size();
            --count;
        }
        void add(double t, double alt)
        {
            if (count == recent.size()) dropOldest();
            recent[(first + count) % recent.size()] = {t, alt};
            ++count;
        }
    };
    // The aircraft's track as of a report at data time t (a new one after a long silence).
    AltitudeTrack& altitudeTrack(std::uint32_t hexid, double t);
    std::size_t trackedAircraft() const { return altitudeTracks_.size(); }

private:
    std::unordered_map<std::uint32_t, AltitudeTrack> altitudeTracks_;
    std::uint32_t reportsSinceSweep_ = 0;
    mutable std::mutex publishedMutex_; // innermost, held only to copy the values below
    LatLon referencePosition_;
    std::optional<double> parkElevationFt_;
    ParkAirportView parkAirport_;
};

extern TrafficReader g_trafficReader;

} // namespace qrv
