/*
 * Sets up the player's identity and then hands control to the one mode the process runs in.
 * init_identity loads the cached sign-in, records its public key as the owner key and returns the
 * identity, which run_mode passes on to the desktop game. The other modes work from the
 * command-line arguments or just print help, and the called mode's result becomes the exit status.
 */
#include "app/startup.hpp"

#include <iostream>
#include <utility>

#include "identity/varnet/native_signer.hpp"

#include "common/log.hpp"
#include "app/desktop.hpp"
#include "app/menu_flow.hpp"
#include "app/shot_3p.hpp"
#include "app/workshop_shots.hpp"
#include "render/screenshot.hpp"
#include "server/operator_tools.hpp"
#include "net/update_check.hpp"
#include "server/server_main.hpp"
#include "textures/texture_registry.hpp"

namespace morvatel {

std::optional<varnet::SignedInIdentity> init_identity(const std::filesystem::path& profile_dir) {
    auto identity = varnet::load_identity(profile_dir);
    auto log = log::get("morvatel_engine");
    if (identity) log->info("Signed in as {} (cached identity, offline)", identity->npub);
    else log->info("Playing as guest — sign-in is optional");
    // Called for guests too, with an empty value, so that no earlier owner key stays in force.
    varnet::set_owner_pubkey(identity ? std::optional<std::string>(identity->pubkey_hex) : std::nullopt);
    return identity;
}

int run_mode(const RunChoice& choice, const std::vector<std::string>& args,
             const std::optional<varnet::SignedInIdentity>& identity) {
    // The switch has no default case. A new RunMode needs its own case here, since falling through
    // to std::unreachable is undefined behaviour.
    switch (choice.mode) {
    case RunMode::Server: return server::run_dedicated_server(args);
    case RunMode::PairServer: return server_main::run_pair(args, std::cout, std::cerr);
    case RunMode::RefreshDelegation: return server_main::run_refresh(args, std::cout, std::cerr);
    case RunMode::ShowConnect: return server_main::run_show_connect(args, std::cout);
    case RunMode::Admin: return server_main::run_admin(args, std::cout, std::cerr);
    case RunMode::AdminPublish: return server_main::run_admin_publish(args, std::cout, std::cerr);
    case RunMode::AdminSign: return server_main::run_admin_sign(args, std::cout, std::cerr);
    case RunMode::Screenshot: return run_screenshot(args);
    case RunMode::ShotLobby: return run_shot_lobby(args);
    case RunMode::ShotSignin: return run_shot_signin(args);
    case RunMode::ShotPainter: return run_shot_painter(args);
    case RunMode::ShotWorkshop: return run_shot_workshop(args);
    case RunMode::Shot3p: return shot_3p::run_shot_3p(args);
    case RunMode::DumpTextures: return texture_registry::run_dump_textures(args);
    case RunMode::Help:
        std::cout << run_modes_help() << std::flush;
        return 0;
    case RunMode::Desktop: {
        auto log = log::get("morvatel_engine");
        for (const char* line : DESKTOP_BANNER) log->info("{}", line);
        // The update check is started only for the desktop game, before run_desktop takes over, so
        // servers and picture modes do not run it from here.
        update_check::start_once();
        return run_desktop(identity);
    }
    }
    std::unreachable();  // every mode is handled above
}

}  // namespace morvatel
