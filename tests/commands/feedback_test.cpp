/*
 * Runs /bug, /idea and /mailbox against the process's real mailbox and checks both the chat
 * answers and the JSON files behind them. The mailbox is started once for the suite on the
 * relative folder "profile"; each test then changes the working directory to an empty folder, so
 * that the same relative path leads to fresh files. Reports typed in chat are read back from the
 * outbox file, while replies are written into the inbox file for the command to list. Tests in one
 * process therefore share the mailbox and the working directory and cannot run at the same time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "command_fixture.hpp"
#include "common/process_settings.hpp"
#include "identity/varnet/native_identity.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/store.hpp"

using namespace morvatel;
using morvatel::test::CommandFixture;

namespace {

// Written into the identity file by BodyAndPersona and expected back unchanged as the report's
// persona_hex.
const std::string KEY = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";

// Common part of the answer to a stored report; the command adds the kind, as in " (bug)".
const std::string KEPT = "Queued on this computer — this build has no makers' mailbox to send it to.";

}  // namespace

// The process's mailbox on "profile" in a folder of the test's own. Without a
// makers' key its worker never touches a file or the network.
class FeedbackCommands : public ::testing::Test {
protected:
    // The order matters: the variable must be set before the settings are read from the
    // environment, and the settings must be in place before the mailbox starts.
    static void SetUpTestSuite() {
        setenv("MORVATEL_MAKERS_KEY", "", 1);
        set_process_settings(settings_from_environment());
        native_mailbox::init("profile");
    }
    // The process id and test name keep parallel runs apart. Removing the folder first clears what
    // an earlier run with the same id may have left.
    void SetUp() override {
        old_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() / ("morvatel-feedback-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    // The old working directory is restored first, so the process does not stand in the folder
    // being deleted.
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::vector<native_mailbox::QueuedReport> outbox() const {
        return native_mailbox::outbox::load(dir_ / "profile" / "mailbox_outbox.json");
    }

    CommandFixture f;
    std::filesystem::path dir_, old_;
};

// The limit counts characters, not bytes: 2000 three-byte characters take 6000 bytes and are
// accepted, while 2001 single-byte ones are refused.
TEST_F(FeedbackCommands, HintsAndLimits) {
    const std::string cjk = "\xe6\xbc\xa2";  // one character, three bytes
    std::string at_limit;
    for (int i = 0; i < 2000; ++i) at_limit += cjk;
    struct Case {
        std::string line;
        std::string answer;
    };
    // The quotes carry the ideographic space through the tokenizer as an argument, and the command
    // must still treat it as blank. The idea comes before the accepted bug, which fixes the order
    // in the outbox.
    const Case cases[] = {
        {"/bug", "Type /bug <what went wrong> — it goes straight to the makers."},
        {"/bug    ", "Type /bug <what went wrong> — it goes straight to the makers."},
        {"/idea \"\xe3\x80\x80\"", "Type /idea <your idea> — it goes straight to the makers."},  // an ideographic space
        {"/bug " + std::string(2001, 'x'), "Message too long (max 2000 characters)."},
        {"/idea " + at_limit, KEPT + " (idea)"},
        {"/bug " + std::string(2000, 'x'), KEPT + " (bug)"},
    };
    for (const auto& c : cases) {
        auto r = f.run(c.line);
        EXPECT_TRUE(test::is_unchanged(r)) << c.line.substr(0, 20);
        EXPECT_EQ(f.answer(), std::vector<std::string>{c.answer}) << c.line.substr(0, 20);
    }
    // Two of the six lines are stored; hints and the overlong message leave nothing in the outbox.
    auto stored = outbox();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].body, at_limit);
    EXPECT_EQ(stored[0].kind, "idea");
}

// Unquoted words are joined by single spaces, while a quoted body keeps its inner spacing.
TEST_F(FeedbackCommands, BodyAndPersona) {
    ASSERT_TRUE(test::is_unchanged(f.run("/bug the  door   sticks")));
    ASSERT_TRUE(test::is_unchanged(f.run("/bug \"two  spaces\"")));
    // The identity file appears only after two reports, so the first has no persona and the third
    // has one: the identity is looked up when a report is made, not once at start.
    std::filesystem::create_directories("profile");
    std::ofstream("profile/" + std::string(varnet::IDENTITY_FILE_NAME)) << varnet::identity_file_text(KEY);
    ASSERT_TRUE(test::is_unchanged(f.run("/idea lamps")));
    auto stored = outbox();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].body, "the door sticks");
    EXPECT_EQ(stored[0].persona_hex, std::nullopt);
    EXPECT_EQ(stored[1].body, "two  spaces");
    EXPECT_EQ(stored[2].persona_hex, KEY);
}

// A plain file named "profile" makes creating the folder fail. The player must then get an error
// with the cause instead of the queued message.
TEST_F(FeedbackCommands, NotStoredIsNotClaimed) {
    std::ofstream("profile") << "a file where the folder goes";
    auto r = f.run("/bug the door sticks");
    ASSERT_TRUE(test::is_error(r));
    EXPECT_TRUE(f.last().starts_with("Report not queued: mkdir profile: ")) << f.last();
}

TEST_F(FeedbackCommands, MailboxListsTheTenNewest) {
    EXPECT_TRUE(test::is_unchanged(f.run("/mailbox")));
    EXPECT_EQ(f.answer(), std::vector<std::string>{"No messages from the makers yet."});

    // Twelve replies with rising numbers from 100 to 111. The ten newest are shown from reply 11
    // down to reply 2, so replies 0 and 1 drop off.
    native_mailbox::inbox::Doc doc;
    for (int i = 0; i < 12; ++i) doc.entries.push_back({std::to_string(i), "reply " + std::to_string(i), {}, 100u + i, false});
    ASSERT_TRUE(native_mailbox::inbox::save("profile/mailbox_inbox.json", doc));
    f.run("/mailbox");
    auto first = f.answer();
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first.front(), "📬 reply 11");
    EXPECT_EQ(first.back(), "📬 reply 2");
    // One listing brings the count to zero, although replies 0 and 1 were not printed.
    EXPECT_EQ(native_mailbox::unread_count(), 0u);
    // Read replies stay listed, so a second call gives the same ten lines.
    f.run("/mailbox");
    EXPECT_EQ(f.answer(), first);
}
