/*
 * Keeps the status line's texts and puts the panel's state back for a restart. An information text
 * is stamped with the status clock, which ageStatus() advances until the text expires. An error
 * text replaces it and blocks further information until gf_clearError(). Texts change under
 * statusMutex, and the repaint is posted after the lock is released.
 */
#include "foundation/window_state.h"

#include "foundation/log.h"
#include "foundation/parameter_table.h"
#include "platform/ui/post.h"

#include <algorithm>
#include <fmt/format.h>

namespace qrv {

namespace {
constexpr std::int32_t kStatusShownSeconds = 25;

void lf_postStatusRepaint()
{
    ui::postMessage(ui::kStatusRepaintMessage, 0, 0);
}
} // namespace

MainWindow g_mainWindow;

MainWindow::MainWindow() : windowX(MAIN_WINDOW_X), windowY(MAIN_WINDOW_Y)
{
    readyFlag.store(true, std::memory_order_release);
}

MainWindow::~MainWindow()
{
    hWnd = ui::kNoWindow;
}

void MainWindow::ageStatus()
{
    bool expired = false;
    {
        std::lock_guard lock(statusMutex);
        ++statusClock;
        // A start of 0 means that no text is running. A text set at clock 10 expires when the
        // clock reaches 35.
        expired = statusStart >= 1 && statusClock - statusStart >= kStatusShownSeconds;
    }
    // Outside the lock, since gf_setStatus() locks statusMutex itself and a std::mutex is not
    // recursive.
    if (expired)
        gf_clearStatus();
}

void MainWindow::resetForRestart()
{
    {
        std::lock_guard lock(statusMutex);
        statusText.clear();
        errorText.clear();
        // Clock and start go back together, as ageStatus() measures their difference.
        statusClock = 0;
        statusStart = 0;
        userAcTitle.clear();
        parkFileText.clear();
        apfText.clear();
        qualityText.clear();
        simName.clear();
        rtVersionText.clear();
        userStand.clear();
    }
    staticAverageFit = -1.0f;
    liveAverageFit = -1.0f;
    liveCount = 0;
    parkedLiveCount = 0;
    staticCount = 0;
    standCount = 0;
    qnh = 0;
    maxPark = 0;
    updateCount = 0;
    handmadeFlag = false;
    rtIndicator = false;
    parkFileOk = false;
    simConnected = false;
    simRunning = false;
    softMarker = false;
    weekMarker = false;
    rtWaiting = true;
    userModelKnown = true;
    trafficReaderState = 3;
    weatherReaderState = 3;
}

void gf_setStatus(const std::string& text, bool alsoLog)
{
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        if (!g_mainWindow.errorText.empty())
            return;
        g_mainWindow.statusText = text;
        // At least 1, since 0 stands for no text: a text set at clock 0 starts at 1 and expires at
        // 26.
        g_mainWindow.statusStart = text.empty() ? 0 : std::max(g_mainWindow.statusClock, 1);
    }
    if (alsoLog && !text.empty())
        gf_log(text);
    lf_postStatusRepaint();
}

void gf_clearStatus()
{
    gf_setStatus(std::string(), false);
}

void gf_setError(const std::string& text)
{
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.statusText.clear();
        g_mainWindow.statusStart = 0;
        g_mainWindow.errorText = text;
        gf_log("Error {}", text);
    }
    lf_postStatusRepaint();
}

void gf_repaintPanel()
{
    // The empty rectangle is the whole client area; the painter draws the panel from the fields.
    ui::invalidate(g_mainWindow.hWnd.load(), ui::Rect{}, true);
}

void gf_clearError()
{
    {
        std::lock_guard lock(g_mainWindow.statusMutex);
        g_mainWindow.errorText.clear();
    }
    // Only once errorText is empty does gf_setStatus() get past its error test and post the
    // repaint.
    gf_clearStatus();
}

} // namespace qrv
