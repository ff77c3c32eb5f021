// The main window's state: the status line, the panel texts and numbers, and the indicators that
// worker threads set before they ask for a repaint. The window itself only reads them when it paints.
#pragma once

#include "foundation/parameters.h"
#include "platform/ui/controls.h"
#include "platform/ui/post.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qrv {

// The window's private messages: start a run thread, save the window position and quit, and the
// status repaint (ui::kStatusRepaintMessage).
inline constexpr std::uint32_t kStartRunMessage = ui::kAppMessageBase + 1;
inline constexpr std::uint32_t kSaveAndQuitMessage = ui::kAppMessageBase + 2;

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

struct Pen {
    Colour colour;
    int width = 1;
};

// A separator is drawn as a line from (left, top) to (right, bottom).
struct LineRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class MainWindow {
public:
    MainWindow();
    virtual ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The saved window position ("MAIN_WINDOW_X", "MAIN_WINDOW_Y"): read and written by the window.
    Parameter<std::int32_t>& windowX;
    Parameter<std::int32_t>& windowY;

    // Drawing tools of the painter (the toolkit makes its brushes from these colours).
    const Colour redBrush{255, 0, 0};
    const Colour lightBlueBrush{153, 204, 255};
    const Colour blackBrush{0, 0, 0};
    const Colour greenBrush{50, 205, 50};
    const Colour yellowBrush{255, 255, 0};
    const Pen blackPen{{0, 0, 0}, 1};
    const Pen whitePen{{255, 255, 255}, 1};
    const std::array<LineRect, 7> separators{{{0, 140, 880, 140},
                                              {0, 168, 642, 168},
                                              {0, 196, 642, 196},
                                              {0, 224, 642, 224},
                                              {0, 252, 642, 252},
                                              {0, 280, 642, 280},
                                              {0, 308, 880, 308}}};

    // The main window once it exists; every repaint request goes to it.
    std::atomic<ui::Handle> hWnd{ui::kNoWindow};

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
    // The park airport's reserved stand as the statistics band shows it (copied by the run thread).
    std::string reservedStandText;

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
    // The loaded airport file's traffic week ("wk="), copied by the run thread.
    std::atomic<std::int32_t> trafficWeek{0};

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
// Asks the window to repaint its painted panel (nothing before the window exists).
void gf_repaintPanel();

} // namespace qrv
