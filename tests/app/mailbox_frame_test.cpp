/*
 * Checks the unread reminder's wording: a plural for two, a singular for one, nothing for zero.
 */
#include <gtest/gtest.h>

#include "app/mailbox_frame.hpp"

using namespace morvatel;

TEST(MailboxFrame, UnreadReminder) {
    EXPECT_EQ(mailbox_frame::unread_line(2), "📬 2 messages from the makers — /mailbox");
    EXPECT_EQ(mailbox_frame::unread_line(1), "📬 1 message from the makers — /mailbox");
    EXPECT_EQ(mailbox_frame::unread_line(0), "");
}
