// The control layer on the headless recorder: the model it keeps, user actions and posted messages.
#include "platform/ui/controls.h"
#include "platform/ui/headless.h"
#include "platform/ui/post.h"

#include <gtest/gtest.h>

#include <thread>

namespace qrv::ui {
namespace {

// Drives the control functions against a HeadlessUi recorder, so windows, user input and painting
// run without a display. The fixture's setup installs the recorder as the backend, then the
// command handler, then makes a top window. Tests act through the free functions or play the user
// on the recorder, and read results back from either side. Posted messages are taken from the
// recorder's queue directly, or dispatched by the message loop to a window procedure that logs its
// calls as strings.
struct Command {
    Handle parent;
    std::uint16_t id;
    UserAction action;
    bool operator==(const Command&) const = default;
};

class HeadlessControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorder_ = std::make_shared<HeadlessUi>();
        setBackend(recorder_);
        // Captures this, so TearDown has to clear the handler before the fixture is destroyed.
        setCommandHandler([this](Handle parent, std::uint16_t id, UserAction action) {
            commands_.push_back(Command{parent, id, action});
        });
        window_ = createTopWindow("main", Rect{0, 0, 640, 480});
    }
    void TearDown() override
    {
        setCommandHandler({});
        setMessageSink({});
        setBackend(nullptr);
    }
    std::shared_ptr<HeadlessUi> recorder_;
    std::vector<Command> commands_;
    Handle window_ = kNoWindow;
};

TEST_F(HeadlessControls, ModelOfEveryKindOfControl)
{
    const Handle check = createCheckBox(window_, 32771, Rect{10, 149, 12, 12});
    const Handle edit = createEditBox(window_, 32828, Rect{10, 259, 80, 16});
    const Handle combo = createComboBox(window_, 32818, Rect{10, 231, 50, 200});
    const Handle button = createPushButton(window_, 32832, "Block", Rect{10, 257, 40, 20}, true);
    ASSERT_NE(check, kNoWindow);
    // Lookup needs both the parent and an id it holds: id 1 is unused here, and kNoWindow has no
    // children.
    EXPECT_EQ(controlById(window_, 32828), edit);
    EXPECT_EQ(controlById(window_, 1), kNoWindow);
    EXPECT_EQ(controlById(kNoWindow, 32828), kNoWindow);
    EXPECT_EQ(createCheckBox(12345, 1, Rect{}), kNoWindow) << "no such parent";

    checkById(window_, 32771, true);
    EXPECT_TRUE(isChecked(check));
    setText(edit, "BAW1");
    EXPECT_EQ(getText(edit), "BAW1");
    enable(edit, false);
    EXPECT_FALSE(isEnabled(edit));
    const auto b = recorder_->state(button);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text, "Block");
    EXPECT_TRUE(b->defaultButton);
    EXPECT_EQ(b->rect, (Rect{10, 257, 40, 20}));

    for (const char* item : {"BAW123", "klm7", "DLH9"})
        addItem(combo, item);
    // The prefix match ignores case, so "KLM" finds "klm7" at index 1; the empty prefix further
    // down matches the first item.
    EXPECT_EQ(selectByPrefix(combo, "KLM"), 1);
    EXPECT_EQ(getText(combo), "klm7");
    EXPECT_EQ(selectByPrefix(combo, "x"), -1);
    EXPECT_EQ(selectedItem(combo), 1) << "no match leaves the selection";
    EXPECT_EQ(selectByPrefix(combo, ""), 0);
    // Index 7 is outside the three items and clears the selection to -1, unlike a failed prefix
    // search, which keeps it.
    selectItem(combo, 7);
    EXPECT_EQ(selectedItem(combo), -1);
    clearItems(combo);
    EXPECT_TRUE(items(combo).empty());

    invalidate(window_, Rect{}, true);
    // No window has handle 999, so this call records nothing and the count stays at one.
    invalidate(999, Rect{}, true);
    ASSERT_EQ(recorder_->invalidations().size(), 1u);
    EXPECT_TRUE(recorder_->invalidations()[0].erase);

    // A destroyed window takes its children; operations on dead handles do nothing.
    destroy(window_);
    EXPECT_FALSE(isWindow(edit));
    EXPECT_FALSE(isWindow(window_));
    setText(edit, "x");
    EXPECT_EQ(getText(edit), "");
    EXPECT_FALSE(isWindow(kNoWindow));
}

TEST_F(HeadlessControls, UserActionsReachTheCommandHandler)
{
    const Handle check = createCheckBox(window_, 1, Rect{});
    createEditBox(window_, 2, Rect{});
    const Handle combo = createComboBox(window_, 3, Rect{});
    const Handle button = createPushButton(window_, 4, "Now", Rect{}, true);
    addItem(combo, "a");
    addItem(combo, "b");
    enable(button, false);

    EXPECT_TRUE(recorder_->click(window_, 1));
    EXPECT_FALSE(isChecked(check)) << "a plain check box does not toggle itself";
    EXPECT_TRUE(recorder_->enterText(window_, 2, "EHAM"));
    EXPECT_TRUE(recorder_->chooseItem(window_, 3, 1));
    EXPECT_FALSE(recorder_->click(window_, 4)) << "disabled";
    EXPECT_FALSE(recorder_->chooseItem(window_, 3, 5));
    EXPECT_FALSE(recorder_->click(window_, 99));
    // Of the six actions only three give a command: the disabled button, item 5 of a two-item list
    // and the unknown id 99 return false and never reach the handler.
    EXPECT_EQ(commands_, (std::vector<Command>{{window_, 1, UserAction::Clicked},
                                                {window_, 2, UserAction::EnterPressed},
                                                {window_, 3, UserAction::SelectionChanged}}));
    EXPECT_EQ(recorder_->stateById(window_, 2)->text, "EHAM");
    EXPECT_EQ(getText(combo), "b");
}

TEST_F(HeadlessControls, PostedMessagesFromOtherThreadsAreQueuedInOrder)
{
    // Set up before the worker starts, so that its first post already has a queue to land in.
    recorder_->installMessageQueue();
    std::thread worker([] {
        for (int i = 0; i < 50; ++i)
            postMessage(kStatusRepaintMessage, i, -i);
    });
    // Joined before the messages are taken, so all 50 posts are complete; taking them also empties
    // the queue, as the last check shows.
    worker.join();
    const auto posted = recorder_->takePostedMessages();
    ASSERT_EQ(posted.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(posted[static_cast<std::size_t>(i)].message, kStatusRepaintMessage);
        EXPECT_EQ(posted[static_cast<std::size_t>(i)].wParam, i);
        EXPECT_EQ(posted[static_cast<std::size_t>(i)].lParam, -i);
    }
    EXPECT_TRUE(recorder_->takePostedMessages().empty());
}

TEST_F(HeadlessControls, MessageBoxesAreRecorded)
{
    messageBox("MRLB", "text", MessageBoxIcon::Exclamation);
    ASSERT_EQ(recorder_->messageBoxes().size(), 1u);
    EXPECT_EQ(recorder_->messageBoxes()[0].text, "text");
    recorder_->clearRecords();
    EXPECT_TRUE(recorder_->messageBoxes().empty());
}

} // namespace
} // namespace qrv::ui

namespace qrv::ui {
namespace {

// The headless main window and its message loop, as the program runs it without a display.
class HeadlessLoop : public HeadlessControls {
protected:
    // Builds callbacks that append to events, so one vector shows the order across creation,
    // close, messages and painting. Message numbers are written relative to kAppMessageBase: base
    // + 1 with wParam 10 becomes "message 1 10". The callbacks capture this, so they must not run
    // after the fixture is gone.
    WindowProcedure recordingProcedure()
    {
        WindowProcedure p;
        p.created = [this](Handle w) {
            events.push_back("created");
            createCheckBox(w, 7, Rect{5, 149, 12, 12});
        };
        p.close = [this](Handle) { events.push_back("close"); };
        p.message = [this](Handle, std::uint32_t m, std::intptr_t w, std::intptr_t) {
            events.push_back("message " + std::to_string(m - kAppMessageBase) + " " + std::to_string(w));
            // This message ends the loop, with its wParam as the value runMessageLoop returns.
            if (m == kAppMessageBase + 2)
                quitMessageLoop(static_cast<int>(w));
        };
        p.paint = [this](Handle, Canvas& c) {
            events.push_back("paint");
            c.fillRect(Rect{0, 448, 880, 28}, Rgb{50, 205, 50});
        };
        return p;
    }
    std::vector<std::string> events;
};

TEST_F(HeadlessLoop, PostsBeforeAndDuringTheLoopReachTheProcedureInOrderUntilQuit)
{
    // The created callback has run by the time this returns, so check box 7 exists while the
    // window is still hidden.
    const Handle main = createMainWindow("Marelby_P3D", 400, 20, 880, 488, recordingProcedure());
    EXPECT_EQ(events, std::vector<std::string>{"created"}) << "the controls are made during creation";
    EXPECT_NE(recorder_->stateById(main, 7), std::nullopt);
    EXPECT_FALSE(recorder_->state(main)->shown);
    showWindow(main);
    EXPECT_TRUE(recorder_->state(main)->shown);

    postMessage(kAppMessageBase + 1, 10); // before the loop runs: kept for it
    std::thread other([main] {
        requestClose(main);
        postMessage(kAppMessageBase + 2, 42); // quits with 42
        postMessage(kAppMessageBase + 1, 11); // after the quit: never taken
    });
    // Joined before the loop runs, so the queue order is fixed: message 1, close, message 2, then
    // the post with 11 that the quit leaves behind.
    other.join();
    EXPECT_EQ(runMessageLoop(), 42);
    EXPECT_EQ(events, (std::vector<std::string>{"created", "message 1 10", "close", "message 2 42"}));
    postMessage(kAppMessageBase + 1, 12);
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(HeadlessLoop, WindowPlaceWorkAreasTopmostAndPaint)
{
    const Handle main = createMainWindow("Marelby_P3D", -832, 300, 880, 488, recordingProcedure());
    EXPECT_EQ(windowRect(main), (Rect{-832, 300, 880, 488}));
    // Only the position is given, so the width 880 and height 488 carry over.
    moveWindow(main, 10, 20);
    EXPECT_EQ(windowRect(main), (Rect{10, 20, 880, 488}));
    EXPECT_TRUE(workAreas().empty()) << "no monitor is known without a display";
    recorder_->setWorkAreas({Rect{0, 0, 1920, 1040}});
    EXPECT_EQ(workAreas().size(), 1u);
    EXPECT_FALSE(isTopmost(main));
    setTopmost(main, true);
    EXPECT_TRUE(isTopmost(main));
    RecordingCanvas canvas;
    // Runs the paint callback on the given canvas; its single fillRect is the one operation
    // recorded.
    recorder_->paint(main, canvas);
    ASSERT_EQ(canvas.ops.size(), 1u);
    EXPECT_EQ(canvas.ops[0].rect, (Rect{0, 448, 880, 28}));
    EXPECT_EQ(canvas.ops[0].colour, (Rgb{50, 205, 50}));
}

} // namespace
} // namespace qrv::ui
