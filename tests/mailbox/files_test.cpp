/*
 * Checks the three files the mailbox keeps in a profile folder: the key, the outbox of reports and
 * the inbox of replies. Tests that touch the disk work in a TempProfile, go through the load and
 * change functions, and then read the raw bytes to see what was stored. A missing outbox or inbox
 * counts as empty, and a missing key is minted. Content that cannot be used is kept under a .bad
 * name before anything replaces it, while a path blocked by a folder or a file gives an error and
 * stays as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "common/encoding.hpp"
#include "mailbox/store.hpp"
#include "mailbox_fixture.hpp"

using namespace morvatel;
using namespace morvatel::native_mailbox;
using morvatel::test::TempProfile;
using morvatel::test::mode_of;
using morvatel::test::read_all;
using morvatel::test::write_all;

namespace {

const std::string GOOD = std::string(63, '0') + "1";  // the secret 1: a valid key

}  // namespace

TEST(MailboxKeyFile, MintsWhenMissingIn81BytesOwnerOnly) {
    TempProfile p;
    auto keys = key::load_or_mint(p.paths.key);
    ASSERT_TRUE(keys) << keys.error();
    std::string text = read_all(p.paths.key);
    // The object opens with 15 characters, holds 64 hex digits and closes with 2, which makes 81
    // with no line break at the end.
    EXPECT_EQ(text.size(), 81u);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"secret_hex":"[0-9a-f]{64}"\})")));
    EXPECT_EQ(mode_of(p.paths.key), 0600u);
    auto again = key::load_or_mint(p.paths.key);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pubkey, keys->pubkey) << "the stored key is used from then on";
    EXPECT_FALSE(std::filesystem::exists(p.paths.key.string() + ".bad"));
}

// Upper-case digits, other members and blanks around the object are accepted. Comparing the bytes
// afterwards shows that loading does not tidy them.
TEST(MailboxKeyFile, UsableFilesLoadUnchanged) {
    const std::string upper = "{\"secret_hex\":\"" + std::string(62, '0') + "0A\"}";
    const std::string extra = " {\"other\":[1],\"secret_hex\":\"" + GOOD + "\"}\n";
    for (const std::string& text : {upper, extra}) {
        TempProfile p;
        write_all(p.paths.key, text);
        ::chmod(p.paths.key.c_str(), 0600);
        ASSERT_TRUE(key::load_or_mint(p.paths.key)) << text;
        EXPECT_EQ(read_all(p.paths.key), text) << "not rewritten";
    }
}

// Loading a usable key also takes away the access of group and others, so 0644 becomes 0600.
TEST(MailboxKeyFile, OpenModeIsTightened) {
    TempProfile p;
    write_all(p.paths.key, "{\"secret_hex\":\"" + GOOD + "\"}");
    ::chmod(p.paths.key.c_str(), 0644);
    ASSERT_TRUE(key::load_or_mint(p.paths.key));
    EXPECT_EQ(mode_of(p.paths.key), 0600u);
}

TEST(MailboxKeyFile, UnusableContentIsKeptAsBadAndReplaced) {
    const std::string order = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";
    auto with = [](const std::string& v) { return "{\"secret_hex\":\"" + v + "\"}"; };
    // Length, digits, range and JSON form are each put to the test. One text has 64 characters
    // with a blank among them; all zeros and the value in order have 64 hex digits and are still
    // no usable keys. The last text repeats the member with a good key both times and is refused
    // all the same.
    const std::string cases[] = {
        with(std::string(62, '1')), with(std::string(66, '1')), with(std::string(63, '1')), with(""),
        with(std::string(63, '1') + "g"), with(std::string(31, '1') + " " + std::string(32, '1')),
        with(std::string(64, '0')), with(order),
        with(GOOD) + " x", "\"" + GOOD + "\"", "5", "",
        "{\"secret_hex\":\"" + GOOD + "\",\"secret_hex\":\"" + GOOD + "\"}",
    };
    for (const auto& text : cases) {
        // Each text gets a new profile, so its copy lands on the plain .bad name and not on a
        // numbered one.
        TempProfile p;
        write_all(p.paths.key, text);
        auto keys = key::load_or_mint(p.paths.key);
        ASSERT_TRUE(keys) << text;
        EXPECT_EQ(read_all(p.paths.key.string() + ".bad"), text);
        // A length of 81 shows that a freshly minted key has taken the place of the refused text.
        EXPECT_EQ(read_all(p.paths.key).size(), 81u) << text;
        EXPECT_EQ(mode_of(p.paths.key), 0600u);
    }
}

TEST(MailboxKeyFile, UnreadableOrBlockedPathsLoseNothing) {
    {
        TempProfile p;  // a folder where the file should be
        // A folder holds no key text to set aside, so the call has to fail rather than move it
        // away and mint.
        std::filesystem::create_directories(p.paths.key);
        auto keys = key::load_or_mint(p.paths.key);
        ASSERT_FALSE(keys);
        EXPECT_TRUE(keys.error().starts_with("key file unreadable: ")) << keys.error();
        EXPECT_TRUE(std::filesystem::is_directory(p.paths.key));
        EXPECT_FALSE(std::filesystem::exists(p.paths.key.string() + ".bad"));
    }
    {
        TempProfile p;  // "profile" is a file
        // This file stands where the profile folder has to be made, so the error comes from mkdir
        // and not from reading the key.
        write_all(p.root() / "profile", "x");
        auto keys = key::load_or_mint(p.paths.key);
        ASSERT_FALSE(keys);
        EXPECT_TRUE(keys.error().starts_with("mkdir profile: ")) << keys.error();
        EXPECT_EQ(read_all(p.root() / "profile"), "x");
    }
}

TEST(MailboxOutbox, ByteFormAndRoundTrip) {
    TempProfile p;
    // The two reports cover both states of the optional members: absent ones are written as null,
    // present ones as strings. The quotes, the line break and the backslash are escaped, while é
    // is written as it is.
    std::vector<QueuedReport> reports{
        {"0123456789abcdef0123456789abcdef", "bug", "door \"sticks\"\n\\ é", std::nullopt, 7, "queued", std::nullopt},
        {"ffffffffffffffffffffffffffffffff", "idea", "lamps", std::string(64, 'a'), 8, "sent", std::string(64, 'b')},
    };
    ASSERT_TRUE(outbox::save(p.paths.outbox, reports));
    EXPECT_EQ(read_all(p.paths.outbox),
              R"([{"id":"0123456789abcdef0123456789abcdef","kind":"bug","body":"door \"sticks\"\n\\ é","persona_hex":null,)"
              R"("created_at":7,"status":"queued","event_id":null},)"
              R"({"id":"ffffffffffffffffffffffffffffffff","kind":"idea","body":"lamps","persona_hex":")" +
                  std::string(64, 'a') + R"(","created_at":8,"status":"sent","event_id":")" + std::string(64, 'b') +
                  R"("}])");
    EXPECT_EQ(outbox::load(p.paths.outbox), reports);
    // Saving an empty list writes an empty array; it does not remove the file.
    ASSERT_TRUE(outbox::save(p.paths.outbox, {}));
    EXPECT_EQ(read_all(p.paths.outbox), "[]");
}

TEST(MailboxOutbox, QueueSendAndOrder) {
    TempProfile p;
    EXPECT_TRUE(outbox::queued(p.paths.outbox).empty());
    EXPECT_FALSE(std::filesystem::exists(p.dir())) << "listing writes nothing";
    // A body of 20,000 characters must come back whole, so queuing may not shorten it.
    auto a = outbox::enqueue(p.paths.outbox, "bug", std::string(20000, 'x'), std::nullopt);
    auto b = outbox::enqueue(p.paths.outbox, "idea", "two", std::string("k"));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::regex_match(a->id, std::regex("[0-9a-f]{32}")));
    auto q = outbox::queued(p.paths.outbox);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].body.size(), 20000u);
    EXPECT_EQ(q[1].id, b->id);

    ASSERT_TRUE(outbox::mark_sent(p.paths.outbox, a->id, std::string(64, 'e')));
    // Marking an id that is not in the outbox succeeds and adds no record, as the count of 2 below
    // shows.
    ASSERT_TRUE(outbox::mark_sent(p.paths.outbox, "nobody", std::string(64, 'e')));
    auto all = outbox::load(p.paths.outbox);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].status, "sent");
    EXPECT_EQ(all[0].event_id, std::string(64, 'e'));
    ASSERT_EQ(outbox::queued(p.paths.outbox).size(), 1u);

    // Equal times keep file order; other statuses stay but are not sent.
    std::vector<QueuedReport> tied{{"b", "bug", "1", {}, 5, "queued", {}},
                                   {"a", "bug", "2", {}, 5, "queued", {}},
                                   {"c", "bug", "3", {}, 1, "Queued", {}},
                                   {"d", "bug", "4", {}, 1, "queued ", {}}};
    ASSERT_TRUE(outbox::save(p.paths.outbox, tied));
    q = outbox::queued(p.paths.outbox);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].id, "b");
    EXPECT_EQ(outbox::load(p.paths.outbox).size(), 4u);
}

// Queuing remembers the outbox it wrote; whatever else touched the file since
// must still be what the next report is added to.
TEST(MailboxOutbox, QueuingAddsToWhatTheFileNowHolds) {
    // A valid outbox as another writer could leave it, with one report that this test did not
    // queue itself.
    const std::string other = R"([{"id":"o","kind":"idea","body":"from the server","persona_hex":null,)"
                              R"("created_at":3,"status":"queued","event_id":null}])";
    // An empty string in between leaves the file just as the first report wrote it.
    struct Case {
        const char* name;
        std::optional<std::string> between;  // what the file holds before the second report; none: removed
        std::vector<std::string> bodies;      // the reports after it
        bool kept_bad;
    };
    // The loose rewrite holds the same record with blanks around it, so it is valid although its
    // bytes differ from the compact form. After a removal the first report stays gone: what was
    // remembered must not bring it back. Only the damaged text leaves a .bad file, since the other
    // cases have nothing unreadable to keep.
    const Case cases[] = {
        {"untouched", "", {"first", "second"}, false},
        {"rewritten by another process", other, {"from the server", "second"}, false},
        {"rewritten loosely", " [ " + other.substr(1, other.size() - 2) + " ]\n", {"from the server", "second"}, false},
        {"damaged", "[{\"id\":", {"second"}, true},
        {"removed", std::nullopt, {"second"}, false},
    };
    for (const auto& c : cases) {
        TempProfile p;
        ASSERT_TRUE(outbox::enqueue(p.paths.outbox, "bug", "first", std::nullopt));
        if (!c.between)
            std::filesystem::remove(p.paths.outbox);
        else if (!c.between->empty())
            write_all(p.paths.outbox, *c.between);
        ASSERT_TRUE(outbox::enqueue(p.paths.outbox, "bug", "second", std::nullopt, false)) << c.name;
        auto all = outbox::load(p.paths.outbox);
        std::vector<std::string> bodies;
        for (const auto& r : all) bodies.push_back(r.body);
        EXPECT_EQ(bodies, c.bodies) << c.name;
        EXPECT_EQ(read_all(p.paths.outbox), outbox::encode(all)) << c.name << ": written compact";
        EXPECT_EQ(std::filesystem::exists(p.paths.outbox.string() + ".bad"), c.kept_bad) << c.name;
    }
}

TEST(MailboxOutbox, ReadingRules) {
    // Left without its closing brace, so that a row can add members before it closes the record.
    const std::string rec = R"({"id":"a","kind":"bug","body":"b","created_at":1,"status":"queued")";
    struct Case {
        std::string text;
        bool readable;
    };
    // One bad record makes the whole file unreadable. A missing created_at, a repeated id, a
    // number as persona_hex and text after the array are all refused, while an extra member is
    // passed over.
    const Case cases[] = {
        {"[" + rec + "}]", true},  // optional members missing
        {" [ " + rec + R"(,"extra":{"x":1}} ] )", true},
        {R"([{"id":"a","kind":"bug","body":"b","status":"queued"}])", false},
        {"[" + rec + R"(,"id":"b"}])", false},
        {"[" + rec.substr(0, rec.size() - 1 - 20) + R"("created_at":-1,"status":"queued"}])", false},
        {"[" + rec.substr(0, rec.size() - 1 - 20) + R"("created_at":1.5,"status":"queued"}])", false},
        {"[" + rec + R"(,"persona_hex":5}])", false},
        {"[" + rec + "}] x", false},
        {"[" + rec, false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        TempProfile p;
        write_all(p.paths.outbox, c.text);
        auto loaded = outbox::load_checked(p.paths.outbox);
        EXPECT_EQ(loaded.reports.size(), c.readable ? 1u : 0u) << c.text;
        EXPECT_EQ(loaded.damaged, !c.readable) << c.text;
    }
}

TEST(MailboxFiles, DamagedFileIsKeptAsBadAtTheNextChange) {
    TempProfile p;
    // The text stops in the middle of a record and cannot be parsed. Queuing keeps these bytes
    // under .bad and then starts a new list that holds only the new report.
    write_all(p.paths.outbox, "[{\"id\":");
    ASSERT_TRUE(outbox::enqueue(p.paths.outbox, "bug", "new", std::nullopt));
    EXPECT_EQ(read_all(p.paths.outbox.string() + ".bad"), "[{\"id\":");
    EXPECT_EQ(outbox::load(p.paths.outbox).size(), 1u);
    // A second damaged outbox, then one too large to read, each get a copy of their own.
    write_all(p.paths.outbox, "[{\"id\":2");
    ASSERT_TRUE(outbox::enqueue(p.paths.outbox, "bug", "newer", std::nullopt));
    // Growing the file pads it with zero bytes. Here the load alone moves it away, without waiting
    // for a change, and because .bad and .bad.1 are taken it becomes .bad.2.
    std::filesystem::resize_file(p.paths.outbox, 64ull << 20);
    EXPECT_TRUE(outbox::load(p.paths.outbox).empty());
    EXPECT_EQ(read_all(p.paths.outbox.string() + ".bad"), "[{\"id\":");
    EXPECT_EQ(read_all(p.paths.outbox.string() + ".bad.1"), "[{\"id\":2");
    EXPECT_EQ(std::filesystem::file_size(p.paths.outbox.string() + ".bad.2"), 64ull << 20);

    // An inbox without entries is not readable, so its 5 is not carried over. Setting 9 keeps the
    // old text and writes a new file.
    write_all(p.paths.inbox, "{\"watermark\":5}");
    ASSERT_TRUE(inbox::set_watermark(p.paths.inbox, 9));
    EXPECT_EQ(read_all(p.paths.inbox.string() + ".bad"), "{\"watermark\":5}");
    EXPECT_EQ(inbox::watermark(p.paths.inbox), 9u);
}

// Long files of any shape read in one pass, or are refused; a file far too
// large for a mailbox is set aside unread. Nothing of the player's is lost.
TEST(MailboxFiles, LargeFilesAreReadOrRefusedAndKept) {
    // Puts a comma before every item except the first, so the list stays valid JSON for any count.
    auto many = [](std::string_view item, std::size_t n, std::string_view open, std::string_view close) {
        std::string out(open);
        for (std::size_t i = 0; i < n; ++i) (i ? out += ',' : out) += item;
        return out += close;
    };
    // These 63 levels and the list around them make 64. Each item has 126 characters, so 8,000 of
    // them with their commas come to about a megabyte.
    const std::string deep = std::string(63, '[') + std::string(63, ']');
    std::vector<QueuedReport> reports;
    for (int i = 0; i < 50'000; ++i)
        reports.push_back({random_report_id(), "bug", "the door sticks " + std::to_string(i), std::nullopt,
                           1'700'000'000u + i, "queued", std::nullopt});
    struct Case {
        const char* name;
        bool outbox;
        std::string text;     // the file, or empty for a sparse file of `size` bytes
        std::uint64_t size;
        std::size_t reads;    // reports or replies read
        bool set_aside;       // moved to .bad unread
    };
    // Reading moves only the two 64 MB files. The other rows with 0 reads are valid JSON without
    // usable records, so they are reported as damaged and stay in place.
    const Case cases[] = {
        {"an outbox of 50,000 reports", true, outbox::encode(reports), 0, 50'000, false},
        {"an outbox of 200,000 empty objects", true, many("{}", 200'000, "[", "]"), 0, 0, false},
        {"an outbox of a megabyte of arrays at the depth limit", true, many(deep, 8'000, "[", "]"), 0, 0, false},
        {"an inbox of 200,000 empty entries", false, many("{}", 200'000, R"({"watermark":1,"entries":[)", "]}"), 0, 0,
         false},
        {"a 64 MB outbox", true, "", 64ull << 20, 0, true},
        {"a 64 MB inbox", false, "", 64ull << 20, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempProfile p;
        const auto& path = c.outbox ? p.paths.outbox : p.paths.inbox;
        if (c.text.empty()) {
            // The stream does not create missing folders, and resize_file needs an existing file
            // to grow.
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary).close();
            std::filesystem::resize_file(path, c.size);
        } else {
            write_all(path, c.text);
        }
        const std::uint64_t bytes = std::filesystem::file_size(path);
        std::size_t read = 0;
        bool damaged = false;
        if (c.outbox) {
            auto loaded = outbox::load_checked(path);
            read = loaded.reports.size();
            damaged = loaded.damaged;
        } else {
            auto loaded = inbox::load_checked(path);
            read = loaded.doc.entries.size();
            damaged = loaded.damaged;
        }
        EXPECT_EQ(read, c.reads);
        const auto bad = path.string() + ".bad";
        if (c.set_aside) {
            EXPECT_FALSE(damaged) << "nothing is left in the way";
            EXPECT_FALSE(std::filesystem::exists(path));
            ASSERT_TRUE(std::filesystem::exists(bad));
            EXPECT_EQ(std::filesystem::file_size(bad), bytes);
        } else {
            // Among the files left in place, 0 reads means that the file was refused as a whole,
            // so the damaged flag has to go with it.
            EXPECT_EQ(damaged, c.reads == 0);
            EXPECT_EQ(std::filesystem::file_size(path), bytes) << "reading changes nothing";
            if (!c.text.empty()) {
                EXPECT_EQ(read_all(path), c.text);
            }
            EXPECT_FALSE(std::filesystem::exists(bad));
        }
    }
}

TEST(MailboxFiles, OutboxThatCannotBeKeptIsNotReplaced) {
    TempProfile p;
    // The report cannot be written here, and the call must say so instead of clearing the folder
    // away.
    std::filesystem::create_directories(p.paths.outbox);  // a folder in its place
    auto r = outbox::enqueue(p.paths.outbox, "bug", "x", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("write outbox: ")) << r.error();
    EXPECT_TRUE(std::filesystem::is_directory(p.paths.outbox));

    TempProfile q;
    // With a file where the profile folder belongs, the failure already comes at mkdir, before the
    // outbox is written.
    write_all(q.root() / "profile", "x");
    r = outbox::enqueue(q.paths.outbox, "bug", "x", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("mkdir profile: ")) << r.error();
}

TEST(MailboxInbox, ByteFormAndOperations) {
    TempProfile p;
    EXPECT_EQ(inbox::watermark(p.paths.inbox), 0u);
    EXPECT_EQ(inbox::unread_count(p.paths.inbox), 0u);
    EXPECT_FALSE(std::filesystem::exists(p.paths.inbox));

    // Both replies go in although text and time are the same, because the id tells them apart.
    ASSERT_EQ(inbox::insert_all(p.paths.inbox, {{"r1", "hi \"there\"", "rep", 10}, {"r2", "hi \"there\"", std::nullopt, 10}}),
              2u);
    EXPECT_EQ(read_all(p.paths.inbox),
              R"({"watermark":0,"entries":[{"id":"r1","body":"hi \"there\"","report_id":"rep","ts":10,"read":false},)"
              R"({"id":"r2","body":"hi \"there\"","report_id":null,"ts":10,"read":false}]})");
    EXPECT_EQ(inbox::unread_count(p.paths.inbox), 2u);

    ASSERT_TRUE(inbox::mark_all_read(p.paths.inbox));
    auto before = read_all(p.paths.inbox);
    // A known id is skipped even with another text and time, so the first body and its read mark
    // stay. The result counts only replies that were added, hence 0.
    EXPECT_EQ(inbox::insert_all(p.paths.inbox, {{"r1", "other", std::nullopt, 99}}), 0u);
    EXPECT_EQ(read_all(p.paths.inbox), before) << "a known id is not written";
    EXPECT_EQ(inbox::unread_count(p.paths.inbox), 0u);

    ASSERT_TRUE(inbox::set_watermark(p.paths.inbox, 50));
    // A lower watermark replaces a higher one, so a caller that must not go back has to compare
    // before storing.
    ASSERT_TRUE(inbox::set_watermark(p.paths.inbox, 20));
    EXPECT_EQ(inbox::watermark(p.paths.inbox), 20u) << "stored as given";
}

TEST(MailboxInbox, ReadingRules) {
    const std::string entry = R"({"id":"a","body":"b","ts":1,"read":false})";
    // Member order is free, and an entry may lack report_id. An entry without read or ts spoils
    // the whole file, and so does a missing or repeated watermark or text after the object. In the
    // last two rows the entry list is empty anyway, so a watermark of 0 instead of 3 is what shows
    // the refusal.
    const std::pair<std::string, std::size_t> cases[] = {
        {R"({"watermark":3,"entries":[)" + entry + "]}", 1},
        {R"({"entries":[)" + entry + R"(],"watermark":3,"x":null})", 1},
        {R"({"watermark":3,"entries":[{"id":"a","body":"b","ts":1}]})", 0},
        {R"({"watermark":3,"entries":[{"id":"a","body":"b","read":true}]})", 0},
        {R"({"entries":[]})", 0},
        {R"({"watermark":3,"watermark":3,"entries":[]})", 0},
        {R"({"watermark":3,"entries":[]} 1)", 0},
    };
    for (const auto& [text, entries] : cases) {
        TempProfile p;
        write_all(p.paths.inbox, text);
        auto doc = inbox::load(p.paths.inbox);
        EXPECT_EQ(doc.entries.size(), entries) << text;
        EXPECT_EQ(doc.watermark, entries ? 3u : 0u) << text;
    }
}

TEST(MailboxPaths, UnderTheBaseFolder) {
    // Existing profiles are found by these names, so changing one would leave a player's stored
    // file behind.
    auto p = Paths::under("profile");
    EXPECT_EQ(p.key, "profile/mailbox_key.json");
    EXPECT_EQ(p.outbox, "profile/mailbox_outbox.json");
    EXPECT_EQ(p.inbox, "profile/mailbox_inbox.json");
}
