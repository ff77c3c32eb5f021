// The traffic reader's instance, its published values and its thread.
#include "traffic/realtraffic/traffic_reader.h"

#include "foundation/log.h"
#include "foundation/rt_state.h"
#include "foundation/window_state.h"
#include "traffic/realtraffic/reader_thread.h"

namespace qrv {

// Holds the global traffic reader and the values other code publishes for it. The setters replace
// a whole value and the getters return a copy, both under publishedMutex_, so position and
// elevation of one airport can't be mixed. The thread body passes this reader to the common
// lf_runReaderThread, which drives the socket, the receive loop and the exit steps.
TrafficReader g_trafficReader;

TrafficReader::TrafficReader() { fields.reserve(64); }

TrafficReader::~TrafficReader() = default;

void TrafficReader::onStopped()
{
    // Touches the traffic state only; the exit action of lf_runReaderThread then stores the
    // stopped state again through the callback.
    g_mainWindow.trafficReaderState.store(kReaderStopped);
    lf_repaintReaderStates();
    gf_log("Traffic Reader has stopped");
}

void TrafficReader::setReferencePosition(const LatLon& position)
{
    std::lock_guard lock(publishedMutex_);
    referencePosition_ = position;
}

LatLon TrafficReader::referencePosition() const
{
    std::lock_guard lock(publishedMutex_);
    return referencePosition_;
}

void TrafficReader::setParkElevation(std::optional<double> elevationFt)
{
    std::lock_guard lock(publishedMutex_);
    parkElevationFt_ = elevationFt;
}

std::optional<double> TrafficReader::parkElevation() const
{
    std::lock_guard lock(publishedMutex_);
    return parkElevationFt_;
}

void TrafficReader::setParkAirport(const ParkAirportView& view)
{
    std::lock_guard lock(publishedMutex_);
    parkAirport_ = view;
}

ParkAirportView TrafficReader::parkAirport() const
{
    std::lock_guard lock(publishedMutex_);
    return parkAirport_;
}

double TrafficReader::latestDataTime() const { return g_rtLatestDataTime.load(); }

void lf_trafficReaderThread(std::uint16_t port, bool rtOnThisPc)
{
    // The callback writes both panel states, so the weather state also turns to receiving or
    // stopped with this thread.
    lf_runReaderThread(g_trafficReader, "Traffic Reader", port, rtOnThisPc, [](std::int32_t state) {
        g_mainWindow.trafficReaderState.store(state);
        g_mainWindow.weatherReaderState.store(state);
    });
}

} // namespace qrv
