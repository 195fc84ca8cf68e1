/*
 * Checks how the dedicated server turns its command line and environment variables into settings.
 * Each test builds an argument list, changes variables where needed and compares what the parsing
 * functions return. Parsing is lenient: a bad value mostly becomes a default or is clamped.
 * `check_config` and `run` come after it and refuse what may not be guessed. The variables belong
 * to the whole process, so the fixture clears them before each test and rebuilds the settings
 * snapshot after each change.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/process_settings.hpp"
#include "save/world_meta.hpp"
#include "server/server_main.hpp"

namespace morvatel::server_main {
namespace {

// Each test starts with none of the twins set and restores nothing it did not set.
class Options : public ::testing::Test {
protected:
    void SetUp() override {
        // A variable set by one test stays set after it, so this list has to name every variable
        // the tests use; one left out would leak into the next test.
        for (const char* v : {"MORVATEL_WORLD", "MORVATEL_SEED", "MORVATEL_GAMEMODE", "MORVATEL_WORLD_TYPE",
                              "MORVATEL_GROUND", "MORVATEL_WATER_DEPTH", "MORVATEL_MAX_PLAYERS", "MORVATEL_WS_PORT",
                              "MORVATEL_SERVER_NAME", "MORVATEL_AUTOSAVE_SECS", "MORVATEL_REQUIRE_VERIFIED",
                              "MORVATEL_PUBLIC_HOST", "MORVATEL_ANNOUNCE", "MORVATEL_CARD_RELAYS", "MORVATEL_CARD_TLS",
                              "MORVATEL_DOMAIN", "MORVATEL_ADMIN_RELAY", "MORVATEL_DELEGATION_DAYS",
                              "MORVATEL_SHOWCASE", "MORVATEL_AUTO_LOOP_SECS", "MORVATEL_KNOWN_PLAYERS"})
            unsetenv(v);
        set_process_settings(settings_from_environment());
    }
    // The settings are read at start-up; a test's change is a new start-up.
    static void set_env(const char* name, const char* value) {
        setenv(name, value, 1);
        set_process_settings(settings_from_environment());
    }
    // The program name and `--server` come first, as on a real command line, followed by the
    // options under test.
    static Args with(std::initializer_list<std::string> rest) {
        Args a{"morvatel", "--server"};
        a.insert(a.end(), rest);
        return a;
    }
};

TEST_F(Options, Defaults) {
    ServerConfig c = parse_config(with({}));
    // The whole struct is compared first, then single values are spelled out, so a changed default
    // in the struct itself is noticed too.
    EXPECT_EQ(c, ServerConfig{});
    EXPECT_EQ(c.world, "server-world");
    EXPECT_FALSE(c.seed);
    EXPECT_EQ(c.port, 6767);
    EXPECT_EQ(c.max_players, 8u);
    EXPECT_EQ(c.name, "Morvatel Server");
    EXPECT_EQ(c.autosave_secs, 60u);
}

TEST_F(Options, LookupRuleAndEnvironmentTwins) {
    set_env("MORVATEL_WS_PORT", "7100");
    // An option counts as given when something follows it, even an empty string, and then its twin
    // is not asked. As the last word it has no value, so the twin's 7100 applies.
    EXPECT_EQ(parse_config(with({"--port"})).port, 7100) << "option last: the twin";
    EXPECT_EQ(parse_config(with({"--port", ""})).port, 6767) << "empty value: the default, twin ignored";
    EXPECT_EQ(parse_config(with({"--port=7000"})).port, 7100) << "joined form is not the option";
    // The first of two equal options wins.
    EXPECT_EQ(parse_config(with({"--port", "7000", "--port", "8000"})).port, 7000);
    set_env("MORVATEL_SERVER_NAME", "");
    EXPECT_EQ(parse_config(with({})).name, "Morvatel Server");
    set_env("MORVATEL_PUBLIC_HOST", "example.org");
    EXPECT_EQ(public_host(with({})), "example.org");
    // The empty option hides the twin here too. There is no default host to fall back on, so the
    // result is none.
    EXPECT_EQ(public_host(with({"--public-host", ""})), std::nullopt);
}

TEST_F(Options, NumbersClampsAndInvalidValues) {
    struct Case {
        std::string option, value;
        std::uint64_t expect;
    };
    // Two rules meet here. Text that does not fit the type gives the default: 70000 is above
    // 65535, so the port is 6767. A number that parses but lies outside the limits is clamped: 500
    // players become 64, and an autosave of 1 becomes 5. Water depths of 256 and 300 must not be
    // cut to eight bits, which would give 0 and 44.
    const Case cases[] = {
        {"--port", "70000", 6767},       {"--port", "-1", 6767},          {"--port", "abc", 6767},
        {"--port", "+7000", 7000},       {"--port", "0", 0},              {"--max-players", "0", 1},
        {"--max-players", "500", 64},    {"--max-players", "-3", 8},      {"--autosave", "1", 5},
        {"--autosave", "0", 5},          {"--autosave", "x", 60},         {"--water-depth", "256", 3},
        {"--water-depth", "300", 3},     {"--seed", "4294967295", 4294967295u},
        {"--known-players", "250000", 250000}, {"--known-players", "+7", 7},
    };
    for (const auto& c : cases) {
        ServerConfig cfg = parse_config(with({c.option, c.value}));
        // Picks the field that belongs to the option. An absent seed reads as 0, which no seed
        // case here expects, so it cannot pass unnoticed.
        std::uint64_t got = c.option == "--port"          ? cfg.port
                            : c.option == "--max-players" ? cfg.max_players
                            : c.option == "--autosave"    ? cfg.autosave_secs
                            : c.option == "--water-depth" ? cfg.water_depth
                            : c.option == "--known-players" ? cfg.known_players
                                                          : cfg.seed.value_or(0);
        EXPECT_EQ(got, c.expect) << c.option << " " << c.value;
    }
    // 4294967296 is one more than 32 bits can hold. A bad seed is left unset, neither clamped nor
    // replaced by a number.
    for (std::string bad : {"4294967296", "-5", " 5"}) EXPECT_FALSE(parse_config(with({"--seed", bad})).seed) << bad;
    EXPECT_EQ(parse_config(with({"--gamemode", "CREATIVE"})).gamemode, "creative");
    EXPECT_EQ(delegation_days(with({"--delegation-days", "0"})), 0u);
    // The whole text must be a number: the 9 in "9x" is not used, and the default of 90 applies.
    EXPECT_EQ(delegation_days(with({"--delegation-days", "9x"})), 90u);
}

TEST_F(Options, TruthRulesAndLists) {
    // The switches do not share one rule. This one takes "true" in any letter case, but not "yes"
    // or a leading blank; `showcase` trims blanks and takes "yes"; `announce` takes "on" but does
    // not trim.
    EXPECT_TRUE(require_verified(with({"--require-verified", "TRUE"})));
    EXPECT_FALSE(require_verified(with({"--require-verified", "yes"})));
    EXPECT_FALSE(require_verified(with({"--require-verified", " true"})));
    EXPECT_TRUE(showcase(with({"--showcase", "  Yes "})));
    EXPECT_FALSE(announce(with({"--announce", " yes"})));
    EXPECT_TRUE(announce(with({"--announce", "On"})));
    // A word that is neither yes nor no leaves the choice to the domain: off without one, on once
    // it is set. A clear "no" wins over the domain.
    EXPECT_FALSE(card_tls(with({"--card-tls", "maybe"})));
    set_env("MORVATEL_DOMAIN", "play.example");
    EXPECT_TRUE(card_tls(with({"--card-tls", "maybe"})));
    EXPECT_FALSE(card_tls(with({"--card-tls", "no"})));
    // Blanks are trimmed and empty entries dropped. If nothing is left, the default relay is used,
    // so the list does not come back empty.
    EXPECT_EQ(card_relays(with({"--card-relays", " , ,"})), std::vector<std::string>{DEFAULT_RELAY});
    EXPECT_EQ(card_relays(with({"--card-relays", "wss://a, wss://b,"})), (std::vector<std::string>{"wss://a", "wss://b"}));
    EXPECT_EQ(admin_relay_url(with({"--admin-relay", "OFF"})), "");
    EXPECT_EQ(admin_relay_url(with({"--admin-relay", "None"})), "");
    // The value is not trimmed, so with a leading blank it is no longer the word "off" and is kept
    // as a relay address.
    EXPECT_EQ(admin_relay_url(with({"--admin-relay", " off"})), " off");
    EXPECT_EQ(auto_loop_secs(with({"--auto-loop-secs", " 30 "})), 30u);
    EXPECT_EQ(auto_loop_secs(with({"--auto-loop-secs", "0"})), std::nullopt);
}

// Parsing keeps the 0, as the number cases show; it is `run` that turns it down with status 1.
TEST_F(Options, DedicatedServerRefusesPortZero) { EXPECT_EQ(run(with({"--port", "0"})), 1); }

// A value the server would have to guess at stops the start: a known-players
// limit taken as another would forget records at the load.
TEST_F(Options, ValuesOutsideWhatTheServerTakesAreRefusedNamingIt) {
    struct Case {
        const char* option;
        std::vector<const char*> good, bad;
        const char* list;
    };
    // Letter case does not matter, but blanks do, so " flat" and "creative " are refused. For
    // known players the edges are tested: 262144 is the last good value and 262145 the first bad
    // one, and the longest number does not fit in 64 bits.
    const Case cases[] = {
        {"--world-type", {"normal", "FLAT", "gallery"}, {"workshop", "amplified", " flat"}, "normal, flat or gallery"},
        {"--gamemode", {"survival", "Creative"}, {"banana", "adventure", "hardcore", "creative "}, "survival or creative"},
        {"--known-players",
         {"1", "262144", "+5000"},
         {"", "0", "-1", "abc", "1e6", "262145", "1048576", " 5000", "5000 ", "99999999999999999999"},
         "1 to 262144"},
    };
    for (const Case& c : cases) {
        for (const char* ok : c.good) EXPECT_TRUE(check_config(parse_config(with({c.option, ok})))) << ok;
        for (const char* bad : c.bad) {
            auto checked = check_config(parse_config(with({c.option, bad})));
            ASSERT_FALSE(checked) << bad;
            EXPECT_NE(checked.error().find(c.list), std::string::npos) << checked.error();
        }
        // Only a bad value is passed to `run`, since a good one would start a real server and not
        // return.
        EXPECT_EQ(run(with({c.option, c.bad.front()})), 1) << c.option;
        // The same list of choices must stand in the help text and in the error, so the two cannot
        // drift apart.
        EXPECT_NE(std::string(usage()).find(c.list), std::string::npos) << c.option;
    }
    // The twin given empty is refused as the option is; not given, the default.
    EXPECT_TRUE(check_config(parse_config(with({}))));
    // For this option an empty twin is not the same as none: it reaches the check as a value and
    // is refused, where an empty server name simply gives the default.
    set_env("MORVATEL_KNOWN_PLAYERS", "");
    auto checked = check_config(parse_config(with({})));
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().find("Known players '' cannot be kept"), std::string::npos) << checked.error();
    EXPECT_EQ(run(with({})), 1);
    set_env("MORVATEL_KNOWN_PLAYERS", "12");
    EXPECT_EQ(parse_config(with({})).known_players, 12u);
}

// Options that only shape a new world, given for one that exists: each that
// differs from the world is named, whether from the command line or its twin.
TEST_F(Options, OptionsAnExistingWorldIgnoresAreNamed) {
    // A world that differs from the options in each of the four values, so each warning can be
    // brought out by itself; `survival_normal` keeps the defaults of `WorldMeta`.
    WorldMeta creative_flat;
    creative_flat.game_mode = "creative";
    creative_flat.world_type = "flat";
    creative_flat.ground = "sand";
    creative_flat.seed = 7;
    WorldMeta survival_normal;
    struct Case {
        std::vector<std::string> args;
        const WorldMeta* meta;
        std::vector<std::string> warnings;
    };
    // Only options that were given can be named, and only where they differ from the world. Ground
    // and water depth are not reported for the normal world, though they are given. Two
    // differences give two warnings in a fixed order, world type before ground.
    const Case cases[] = {
        {{}, &creative_flat, {}},
        {{"--gamemode", "creative", "--world-type", "flat", "--seed", "7"}, &creative_flat, {}},
        {{"--gamemode", "survival"}, &creative_flat, {"World 'w' is creative; --gamemode survival is not used"}},
        {{"--world-type", "normal", "--ground", "snow"},
         &creative_flat,
         {"World 'w' is flat; --world-type normal is not used", "World 'w' has ground sand; --ground snow is not used"}},
        {{"--ground", "snow", "--water-depth", "9"}, &survival_normal, {}},
        {{"--seed", "8"}, &creative_flat, {"World 'w' was made with seed 7; --seed 8 is not used"}},
    };
    for (const Case& c : cases) {
        Args args = with({"--world", "w"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(ignored_for_existing_world(args, parse_config(args), *c.meta), c.warnings) << ::testing::PrintToString(c.args);
    }
    // When the value comes from the environment, the warning names the variable and not the
    // option, so the reader knows where to change it.
    set_env("MORVATEL_GAMEMODE", "survival");
    EXPECT_EQ(ignored_for_existing_world(with({"--world", "w"}), parse_config(with({"--world", "w"})), creative_flat),
              std::vector<std::string>{"World 'w' is creative; MORVATEL_GAMEMODE survival is not used"});
}

}  // namespace
}  // namespace morvatel::server_main
