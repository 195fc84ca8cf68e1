// A profile folder of its own for one test, removed afterwards.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "mailbox/mailbox.hpp"

namespace morvatel::test {

// Only the outer folder is created. The profile folder inside it is left out on purpose of the
// tests that check whether code under test creates it.
class TempProfile {
public:
    TempProfile() {
        static std::atomic<int> counter{0};
        // The process id separates test programs running at once, and the counter separates
        // profiles within one program.
        root_ = std::filesystem::temp_directory_path() /
                ("morvatel-test-mail-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(root_);
        paths = native_mailbox::Paths::under(root_ / "profile");
    }
    ~TempProfile() {
        std::error_code ec;
        // Removal fails in a folder without write permission, so the owner's rights are put back
        // first. The error_code overloads keep a profile that was never created from throwing
        // here.
        std::filesystem::permissions(root_ / "profile", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path dir() const { return root_ / "profile"; }

    native_mailbox::Paths paths;

private:
    std::filesystem::path root_;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_all(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline unsigned mode_of(const std::filesystem::path& p) {
    // Zeroed first, so the mode is 0 when stat fails.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace morvatel::test
