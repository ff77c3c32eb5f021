// The control layer on the headless recorder: the model it keeps, user actions and posted messages.
#include "platform/ui/controls.h"
#include "platform/ui/headless.h"
#include "platform/ui/post.h"

#include <gtest/gtest.h>

#include <thread>

namespace qrv::ui {
namespace {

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
    EXPECT_EQ(selectByPrefix(combo, "KLM"), 1);
    EXPECT_EQ(getText(combo), "klm7");
    EXPECT_EQ(selectByPrefix(combo, "x"), -1);
    EXPECT_EQ(selectedItem(combo), 1) << "no match leaves the selection";
    EXPECT_EQ(selectByPrefix(combo, ""), 0);
    selectItem(combo, 7);
    EXPECT_EQ(selectedItem(combo), -1);
    clearItems(combo);
    EXPECT_TRUE(items(combo).empty());

    invalidate(window_, Rect{}, true);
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
    EXPECT_EQ(commands_, (std::vector<Command>{{window_, 1, UserAction::Clicked},
                                                {window_, 2, UserAction::EnterPressed},
                                                {window_, 3, UserAction::SelectionChanged}}));
    EXPECT_EQ(recorder_->stateById(window_, 2)->text, "EHAM");
    EXPECT_EQ(getText(combo), "b");
}

TEST_F(HeadlessControls, PostedMessagesFromOtherThreadsAreQueuedInOrder)
{
    recorder_->installMessageQueue();
    std::thread worker([] {
        for (int i = 0; i < 50; ++i)
            postMessage(kStatusRepaintMessage, i, -i);
    });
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
