// The traffic reader: one position report per UDP datagram, filtered and queued for the tick.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

private:
    mutable std::mutex publishedMutex_; // innermost, held only to copy the values below
    LatLon referencePosition_;
    std::optional<double> parkElevationFt_;
    ParkAirportView parkAirport_;
};

extern TrafficReader g_trafficReader;

} // namespace qrv
