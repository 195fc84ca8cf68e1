/*
 * Sets real environment variables, takes a snapshot of them with settings_from_environment, and
 * checks the named fields as well as the variables map, then installs the snapshot for the whole
 * process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/process_settings.hpp"

namespace morvatel {
namespace {

TEST(ProcessSettings, ReadOnceKeepingUnsetApartFromEmpty) {
    ::setenv("MORVATEL_WORLDS_DIR", "/srv/worlds", 1);
    ::setenv("MORVATEL_PACK_NAME", "", 1);
    ::unsetenv("MORVATEL_PACK_URL");
    ::setenv("MORVATEL_WS_PORT", "7100", 1);
    ::setenv("NOT_MORVATEL_X", "1", 1);
    ProcessSettings s = settings_from_environment();
    EXPECT_EQ(s.worlds_dir, "/srv/worlds");
    EXPECT_EQ(s.pack_name, "") << "set but empty is not unset";
    EXPECT_EQ(s.pack_url, std::nullopt);
    EXPECT_EQ(s.variables.at("MORVATEL_WS_PORT"), "7100");
    EXPECT_EQ(s.variables.at("MORVATEL_PACK_NAME"), "");
    EXPECT_FALSE(s.variables.contains("NOT_MORVATEL_X"));

    // The process's record is what start-up set: later changes to the environment do not reach it.
    set_process_settings(s);
    ::setenv("MORVATEL_WORLDS_DIR", "/elsewhere", 1);
    EXPECT_EQ(process_settings().worlds_dir, "/srv/worlds");

    // The environment and the installed record both outlive this test, so the names go first and
    // the record is rebuilt after them; in the other order it would still hold /elsewhere.
    for (const char* v : {"MORVATEL_WORLDS_DIR", "MORVATEL_PACK_NAME", "MORVATEL_WS_PORT", "NOT_MORVATEL_X"}) ::unsetenv(v);
    set_process_settings(settings_from_environment());
}

}  // namespace
}  // namespace morvatel
