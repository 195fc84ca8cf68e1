/*
 * Pins how the saved server list is read from and written to a JSON file, and how joins and
 * removals change it in memory. The fixture gives each file test its own temporary folder, whose
 * list file is filled with raw text or through save and then compared byte for byte. Reading takes
 * a list whole or not at all, and a refused list stays on disk until the next save moves it aside,
 * so the tests look at the folder before and after a save as well as at the entries. The last test
 * needs no disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/my_servers.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

class MyServersFile : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs apart, and removing the folder first clears
    // what a crashed run with the same id left. The list file itself isn't created, so a test
    // starts with no saved list.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("morvatel-servers-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "my_servers.json";
    }
    void TearDown() override {
        fs::remove_all(dir);
    }
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the next load. Opening truncates, so repeated calls replace the text.
    void write(std::string_view text) { std::ofstream(file, std::ios::binary) << text; }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir, file;
};

constexpr std::string_view ONE_ENTRY =
    R"({"entries":[{"operator_npub":"npub1a","name":"A","last_endpoint":"ws://127.0.0.1:1/","last_joined_unix":5}]})";

TEST_F(MyServersFile, TwoEntriesWriteTheirGoldenForm) {
    MyServers list;
    list.record_join("npub1first", "Castle \"One\"", "ws://127.0.0.1:7700/", 1700000000);
    list.record_join("npub1second", "", "127.0.0.1:7701", 1700000100);
    list.entries[1].favourite = true;
    list.entries[1].privacy_ack = "v1";
    list.save(file);
    // The form is exact: two-space indents, no final newline, and unset optional fields written as
    // false and null. Entries stay in join order although the second is a favourite.
    EXPECT_EQ(read(file), R"({
  "entries": [
    {
      "operator_npub": "npub1first",
      "name": "Castle \"One\"",
      "last_endpoint": "ws://127.0.0.1:7700/",
      "last_joined_unix": 1700000000,
      "favourite": false,
      "privacy_ack": null
    },
    {
      "operator_npub": "npub1second",
      "name": "",
      "last_endpoint": "127.0.0.1:7701",
      "last_joined_unix": 1700000100,
      "favourite": true,
      "privacy_ack": "v1"
    }
  ]
})");
    EXPECT_EQ(MyServers::load(file).entries, list.entries);

    MyServers empty;
    empty.save(file);
    EXPECT_EQ(read(file), "{\n  \"entries\": []\n}");
}

TEST_F(MyServersFile, ReadingRules) {
    struct Case {
        const char* text;
        std::size_t entries;  // 0 also for an unreadable file
    };
    // Unknown keys are tolerated at the top level and within an entry. A missing join time, a
    // negative or fractional one, a repeated key, text after the closing brace or a byte that
    // isn't UTF-8 costs the whole list.
    const Case cases[] = {
        {"", 0},
        {"{}", 0},
        {" \n", 0},
        {R"({"entries":[{"operator_npub":"a","name":"","last_endpoint":"","last_joined_unix":1}],"extra":{"x":[1]}})", 1},
        {R"({"entries":[{"operator_npub":"a","name":"","last_endpoint":"","last_joined_unix":1,"later":true}]})", 1},
        // Anything else spoils the whole list.
        {R"({"entries":[{"operator_npub":"a","name":"","last_endpoint":""}]})", 0},
        {R"({"entries":[{"operator_npub":"a","name":"","last_endpoint":"","last_joined_unix":-1}]})", 0},
        {R"({"entries":[{"operator_npub":"a","name":"","last_endpoint":"","last_joined_unix":1.5}]})", 0},
        {R"({"entries":[{"operator_npub":"a","name":"","last_endpoint":"","last_joined_unix":1,"favourite":"yes"}]})", 0},
        {R"({"entries":[{"operator_npub":"a","operator_npub":"b","name":"","last_endpoint":"","last_joined_unix":1}]})", 0},
        {R"({"entries":[]} [])", 0},
        {"{\"entries\":[{\"operator_npub\":\"\xff\",\"name\":\"\",\"last_endpoint\":\"\",\"last_joined_unix\":1}]}", 0},
        {R"({"entries":{}})", 0},
    };
    for (const Case& c : cases) {
        write(c.text);
        EXPECT_EQ(MyServers::load(file).entries.size(), c.entries) << c.text;
    }
    // Both optional fields may be left out; they read as false and as no value.
    write(R"({"entries":[{"operator_npub":"a","name":"n","last_endpoint":"e","last_joined_unix":1}]})");
    auto loaded = MyServers::load(file);
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_FALSE(loaded.entries[0].favourite);
    EXPECT_EQ(loaded.entries[0].privacy_ack, std::nullopt);
    EXPECT_TRUE(MyServers::load(dir / "missing.json").entries.empty());
}

TEST_F(MyServersFile, ADamagedListIsKeptAsBadAtTheNextChange) {
    const std::string damaged = R"({"entries":[{"operator_npub":"a"}]})";
    write(damaged);
    MyServers list = MyServers::load(file);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_FALSE(fs::exists(dir / "my_servers.json.bad")) << "reading alone changes nothing";
    list.record_join("npub1new", "New", "ws://127.0.0.1:1/", 9);
    // This save has to move the refused text to the .bad file before writing the new list, or a
    // single join would overwrite entries that could still be recovered by hand.
    list.save(file);
    EXPECT_EQ(read(dir / "my_servers.json.bad"), damaged);
    EXPECT_EQ(MyServers::load(file).entries.size(), 1u);
}

// A long list of any shape reads in one pass or is refused; one far beyond
// any player's is set aside unread.
TEST_F(MyServersFile, LargeFilesAreReadOrRefusedAndKept) {
    auto many = [](std::string_view item, std::size_t n) {
        std::string out = R"({"entries":[)";
        for (std::size_t i = 0; i < n; ++i) (i ? out += ',' : out) += item;
        return out += "]}";
    };
    // Cuts the 12 characters that open the list and the closing two off ONE_ENTRY, leaving one
    // 94-byte object. With commas, 20,000 copies make about 1.9 MB and are read, while 60,000 make
    // about 5.7 MB and are set aside, so the size bound lies between.
    std::string entry(ONE_ENTRY.substr(12, ONE_ENTRY.size() - 14));
    struct Case {
        const char* name;
        std::string text;
        std::size_t entries;
        bool set_aside;
    };
    const Case cases[] = {
        {"20,000 saved servers", many(entry, 20'000), 20'000, false},
        {"200,000 empty objects", many("{}", 200'000), 0, false},
        {"a megabyte of arrays at the depth limit", many(std::string(62, '[') + std::string(62, ']'), 8'000), 0, false},
        {"far more than any list", many(entry, 60'000), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "my_servers.json.bad");
        write(c.text);
        MyServers list = MyServers::load(file);
        EXPECT_EQ(list.entries.size(), c.entries);
        // The flag marks a refused file that is still in its place. A file set aside during load
        // has already moved, so no later save has to preserve it and the flag stays false.
        EXPECT_EQ(list.damaged, c.entries == 0 && !c.set_aside);
        EXPECT_EQ(read(c.set_aside ? dir / "my_servers.json.bad" : file), c.text) << "the file is kept whole";
        EXPECT_EQ(fs::exists(file), !c.set_aside);
    }
}

TEST_F(MyServersFile, AFailedSaveLeavesTheOldFileAndTheList) {
    write(ONE_ENTRY);
    MyServers list = MyServers::load(file);
    list.remove("npub1a");
    // A folder where the write's temporary file goes stops it, even for root.
    fs::create_directories(dir / "my_servers.json.tmp");
    // Here the failure is reported to the caller, whereas save returns normally. The removal stays
    // in memory either way, so list and disk differ until a later save works.
    EXPECT_FALSE(list.try_save(file));
    list.save(file);  // logs and carries on
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(read(file), ONE_ENTRY);
}

TEST(MyServersList, JoinsRemovalAndOrder) {
    MyServers list;
    list.record_join("npub1old", "Old", "e1", 100);
    list.record_join("npub1fav", "Fav", "e2", 50);
    list.record_join("npub1new", "New", "e3", 200);
    list.record_join("npub1same", "Same", "e4", 100);
    list.entries[1].favourite = true;
    list.entries[1].privacy_ack = "ok";
    // A second join updates in place and keeps the favourite mark.
    list.record_join("npub1fav", "Fav 2", "e5", 60);
    ASSERT_EQ(list.entries.size(), 4u);
    EXPECT_EQ(list.entries[1], (MyServerEntry{"npub1fav", "Fav 2", "e5", 60, true, "ok"}));
    std::vector<std::string> order;
    for (const auto* e : list.sorted()) order.push_back(e->operator_npub);
    // Favourites come first whatever their time, so 60 goes before 200; the rest run from the
    // latest join down. The tie at 100 leaves npub1old ahead of npub1same.
    EXPECT_EQ(order, (std::vector<std::string>{"npub1fav", "npub1new", "npub1old", "npub1same"}));
    list.record_join("npub1old", "Old", "e1", 100);
    // A second entry for the same operator makes five; remove has to drop both, leaving three.
    // Keys are compared with case, so the later npub1OLD matches nothing.
    list.entries.push_back(list.entries[0]);
    list.remove("npub1old");
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].operator_npub, "npub1fav");
    list.remove("npub1OLD");
    EXPECT_EQ(list.entries.size(), 3u);
}

}  // namespace
}  // namespace morvatel
