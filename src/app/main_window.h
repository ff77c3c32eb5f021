// The main window's state: the status line, the panel texts and numbers, and the indicators that
// worker threads set before they ask for a repaint. The window itself only reads them when it paints.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qrv {

class MainWindow {
public:
    MainWindow();
    virtual ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Status line. Guarded by statusMutex, as are the panel texts below (lock order: after the traffic,
    // event and simulator locks, before the log lock).
    std::mutex statusMutex;
    std::string statusText;
    std::string errorText;
    std::int32_t statusClock = 0;
    std::int32_t statusStart = 0;

    // Panel texts (under statusMutex).
    std::string userAcTitle;
    std::string parkAirportLabel;
    std::string parkFileText;
    std::string apfText;
    std::string qualityText;
    std::string simName;
    std::string rtVersionText;
    std::string userStand;

    // Panel numbers.
    std::atomic<float> staticAverageFit{-1.0f};
    std::atomic<float> liveAverageFit{-1.0f};
    std::atomic<std::uint64_t> liveCount{0};
    std::atomic<std::uint64_t> simaddonCount{0};
    std::atomic<std::uint64_t> thirdpCount{0};
    std::atomic<std::uint64_t> liveryCount{0};
    std::atomic<std::uint64_t> parkedLiveCount{0};
    std::atomic<std::uint64_t> staticCount{0};
    std::atomic<std::uint64_t> standCount{0};
    const std::int32_t statisticsTop = 399;
    std::atomic<std::int32_t> maxParkPercent{0};
    std::atomic<std::int32_t> qnh{0};
    std::atomic<std::int32_t> maxPark{0};
    std::atomic<std::int32_t> labelState{0};
    std::atomic<std::uint32_t> updateCount{0};
    std::atomic<std::uint64_t> candidateCount{0};

    // Indicators.
    std::atomic<bool> handmadeFlag{false};
    std::atomic<bool> rtWaiting{true};
    std::atomic<bool> rtIndicator{false};
    std::atomic<bool> parkFileOk{false};
    std::atomic<bool> simConnected{false};
    std::atomic<bool> simRunning{false};
    std::atomic<bool> userModelKnown{true};
    std::atomic<bool> softMarker{false};
    std::atomic<bool> weekMarker{false};
    std::atomic<bool> reservedStandOk{false};
    std::atomic<std::int32_t> trafficReaderState{3}; // 1 receiving, 2 stale, 3 stopped
    std::atomic<std::int32_t> weatherReaderState{3};
    std::atomic<bool> readyFlag{false};

    // One simulator second of the status line: an information text goes after 25 seconds.
    void ageStatus();
    // What the restart reset puts back (panel texts but the park label, counts, indicators, status).
    void resetForRestart();
};

extern MainWindow g_mainWindow;

void gf_setStatus(const std::string& text, bool alsoLog = false);
void gf_setError(const std::string& text);
void gf_clearStatus();
void gf_clearError();

} // namespace qrv
