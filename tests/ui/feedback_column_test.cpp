/*
 * Exercises the feedback column of the main menu, from typed text to queued report to the reply
 * shown under it. A message starts in MenuState, goes through send_feedback or a pressed Send
 * button into native_mailbox, and is read back through the mailbox's view or from the texts a
 * frame draws. Replies are imitated by writing the inbox file by hand. The mailbox is reached
 * through free functions, not an object, so SetUp has to point it at the test's folder before
 * anything is sent or drawn.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <fstream>

#include "mailbox/mailbox.hpp"
#include "ui/gui_integration.hpp"
#include "ui/menu.hpp"
#include "ui/ui_kit.hpp"
#include "ui_fixture.hpp"

namespace morvatel::menu {
namespace {

// The mailbox keeps its files under "profile" of each test's own folder;
// no makers' key is set, so nothing leaves this computer.
class FeedbackColumn : public TempWorldsTest {
protected:
    // The base SetUp runs first so that the relative name "profile" lands in the test's own
    // folder, the same place the tests reach as base / "profile".
    void SetUp() override {
        TempWorldsTest::SetUp();
        native_mailbox::init("profile");
    }
    // Runs one whole menu frame and returns the texts drawn in it. A press set up with
    // press_for_test is handled during such a frame, so its effect on the drawing may need one
    // more.
    std::vector<std::string> frame(MenuState& s) {
        std::vector<std::string> seen;
        ui::record_texts(&seen);
        gui.begin_frame(1440, 900, 1.0 / 60);
        (void)draw_main_menu(gui, s);
        ImGui::Render();
        ui::record_texts(nullptr);
        return seen;
    }
    static bool shows(const std::vector<std::string>& seen, std::string_view text) {
        return std::find(seen.begin(), seen.end(), text) != seen.end();
    }
    GuiIntegration gui{nullptr, nullptr, 1440, 900};
};

TEST_F(FeedbackColumn, SendChecksTheMessageThenQueuesIt) {
    struct Case {
        std::string typed;
        const char* status;
        bool emptied;
    };
    // Each é takes two bytes in UTF-8, so this is 4000 bytes but 2000 characters; its acceptance
    // shows that the limit counts characters.
    std::string e2000;
    for (int i = 0; i < 2000; ++i) e2000 += "é";
    // The third message is 2003 characters with its padding and is still accepted, so trimming
    // comes before the length check. A refused message stays in the field for the player to
    // correct.
    const Case cases[] = {
        {" \n\t ", "Type a message first.", false},
        {std::string(2001, 'x'), "Message too long (max 2000 characters).", false},
        {"  " + std::string(2000, 'x') + "\n", "Queued on this computer — this build has no makers' mailbox to send it to.", true},
        {e2000, "Queued on this computer — this build has no makers' mailbox to send it to.", true},
    };
    MenuState s = MenuState::create();
    s.feedback_kind = true;
    for (const Case& c : cases) {
        s.feedback_text = c.typed;
        send_feedback(s);
        EXPECT_EQ(s.feedback_status, std::string(c.status)) << c.typed.substr(0, 8);
        EXPECT_EQ(s.feedback_text.empty(), c.emptied) << c.typed.substr(0, 8);
        EXPECT_TRUE(s.feedback_kind) << "the switch survives Send";
    }
    // Two of the four messages were accepted. The x message was sent first yet is at index 1, so
    // the newest report leads the list; its body is stored without the padding.
    auto reports = native_mailbox::view().reports;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].body, std::string(2000, 'x'));
    EXPECT_EQ(reports[0].kind, "idea");
}

TEST_F(FeedbackColumn, AnOutboxThatCannotBeWrittenKeepsTheText) {
    // A plain file takes the name of the mailbox folder, so nothing can be written beneath it and
    // queuing has to fail.
    std::ofstream(base / "profile") << "not a folder";
    MenuState s = MenuState::create();
    s.feedback_text = "the door sticks";
    send_feedback(s);
    ASSERT_TRUE(s.feedback_status);
    EXPECT_TRUE(s.feedback_status->starts_with("Report not queued: ")) << *s.feedback_status;
    EXPECT_EQ(s.feedback_text, "the door sticks");
}

TEST_F(FeedbackColumn, ReportsAndRepliesShowTheirState) {
    native_mailbox::QueuedReport r;
    // Without a status set, the flag picks between waiting and kept. The status "sent" gets its
    // own wording, and the relay's text is shown as it is.
    EXPECT_EQ(report_status_text(r, true), "Waiting to send");
    EXPECT_EQ(report_status_text(r, false), "Kept on this computer");
    r.status = "sent";
    EXPECT_EQ(report_status_text(r, false), "Sent");
    r.status = "held by the relay";
    EXPECT_EQ(report_status_text(r, true), "held by the relay");

    MenuState s = MenuState::create();
    auto seen = frame(s);
    EXPECT_TRUE(shows(seen, "Tell the makers"));
    EXPECT_TRUE(shows(seen, "This build has no makers' mailbox: reports stay on this computer."));
    EXPECT_TRUE(shows(seen, "No reports yet."));
    EXPECT_TRUE(shows(seen, "No replies yet."));

    ui::press_for_test("💡 Idea");
    frame(s);
    EXPECT_TRUE(s.feedback_kind);
    s.feedback_text = "more lamps";
    ui::press_for_test("Send");
    seen = frame(s);
    EXPECT_TRUE(s.feedback_text.empty());
    // The frame that handled Send has already emptied the field; the new report is looked for in
    // the frame after it.
    seen = frame(s);
    EXPECT_TRUE(shows(seen, "💡 more lamps"));
    EXPECT_TRUE(shows(seen, "Kept on this computer"));

    // The reply names its report by this id, which is how the column can title it "Re: more lamps"
    // although the inbox entry holds no title.
    const std::string report_id = native_mailbox::view().reports.at(0).id;
    std::ofstream(base / "profile" / "mailbox_inbox.json")
        << R"({"watermark":5,"entries":[{"id":")" << std::string(64, 'a') << R"(","body":"Thanks, noted","report_id":")"
        << report_id << R"(","ts":5,"read":false}]})";
    // Clearing the time of the last read makes the next frame load the inbox file just written.
    s.mailbox_read_at.reset();
    seen = frame(s);
    EXPECT_TRUE(shows(seen, "Re: more lamps"));
    EXPECT_TRUE(shows(seen, "Thanks, noted"));
    EXPECT_TRUE(shows(seen, "New"));
    ui::press_for_test("Mark all read");
    // This frame takes the press and the next one shows the result: no "New" mark, and no button
    // once nothing is unread.
    frame(s);
    seen = frame(s);
    EXPECT_FALSE(shows(seen, "New"));
    EXPECT_FALSE(shows(seen, "Mark all read"));
}

}  // namespace
}  // namespace morvatel::menu
