// The running game under its own Xvfb, driven with xdotool like a player
// would: Escape, "Graphics", "Potato". Skipped where Xvfb, xdotool or the game
// binary are missing.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ui/graphics_settings.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool xvfb_on_path(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string xvfb_shell(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

pid_t xvfb_spawn(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env,
            const fs::path& log) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::FILE* out = std::fopen(log.c_str(), "w");
    if (out) {
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// Xvfb picks a free display and names it on the pipe only once it accepts
// clients, so a loaded machine can neither clash on a display nor start the
// game before the server is up.
pid_t xvfb_start(const fs::path& log, std::string& display) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (std::FILE* out = std::fopen(log.c_str(), "w")) {
            ::dup2(::fileno(out), 1);
            ::dup2(::fileno(out), 2);
        }
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid > 0 && ::poll(&p, 1, 30000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display = ":" + number;
    return pid;
}

void xvfb_stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(UnderXvfb, EscapeGraphicsPotatoSavesRenderDistanceFour) {
    const fs::path game = fs::read_symlink("/proc/self/exe").parent_path() / ".." / ".." / "morvatel";
    if (!xvfb_on_path("Xvfb") || !xvfb_on_path("xdotool") || !fs::exists(game)) GTEST_SKIP() << "needs Xvfb, xdotool and the game";
    const fs::path dir = fs::temp_directory_path() / ("morvatel-xvfb-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "worlds");
    std::string display;
    const pid_t xvfb = xvfb_start(dir / "xvfb.log", display);
    if (display.empty()) {
        xvfb_stop(xvfb);
        FAIL() << "Xvfb named no display: " << xvfb_shell("cat " + (dir / "xvfb.log").string());
    }
    // A short view keeps the first frame, which builds the whole view, quick.
    GraphicsSettings start;
    start.render_distance = 6;
    start.save(dir / "settings.json");
    const std::string x = "DISPLAY=" + display + " ";
    pid_t pid = xvfb_spawn({game.string()}, dir,
                      {"DISPLAY=" + display, "MORVATEL_WORLDS_DIR=" + (dir / "worlds").string(),
                       "MORVATEL_AUTO_INVENTORY=1"},
                      dir / "game.log");

    std::string window;
    for (int i = 0; i < 300 && window.empty() && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(200ms);
        window = xvfb_shell(x + "xdotool search --name Morvatel 2>/dev/null | head -1");
        while (!window.empty() && window.back() == '\n') window.pop_back();
    }
    if (window.empty()) {
        xvfb_stop(pid);
        xvfb_stop(xvfb);
        FAIL() << "no game window on " << display << ": " << xvfb_shell("tail -20 " + (dir / "game.log").string());
    }
    // The first playing frame builds the view; the world is shown once it is done.
    for (int i = 0; i < 150 && xvfb_shell("grep -c 'Fresh world spawn' " + (dir / "game.log").string()).starts_with("0"); ++i)
        std::this_thread::sleep_for(200ms);
    std::this_thread::sleep_for(3s);

    bool saved = false;
    // A key sent before the window has the focus is lost; the sequence is
    // harmless to repeat because the panel stays open across pauses.
    for (int attempt = 0; attempt < 8 && !saved; ++attempt) {
        xvfb_shell(x + "xdotool windowfocus --sync " + window + " 2>/dev/null");
        xvfb_shell(x + "xdotool key --window " + window + " Escape");
        std::this_thread::sleep_for(1500ms);
        xvfb_shell(x + "xdotool mousemove 639 573 mousedown 1 sleep 0.15 mouseup 1");  // "Graphics"
        std::this_thread::sleep_for(1000ms);
        xvfb_shell(x + "xdotool mousemove 302 223 mousedown 1 sleep 0.15 mouseup 1");  // "Potato"
        std::this_thread::sleep_for(1000ms);
        saved = fs::exists(dir / "settings.json") && GraphicsSettings::load(dir / "settings.json").render_distance == 4;
    }
    xvfb_stop(pid);
    xvfb_stop(xvfb);
    EXPECT_TRUE(saved) << xvfb_shell("tail -20 " + (dir / "game.log").string());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace morvatel
