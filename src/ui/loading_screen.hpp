// The screen shown while a world is generated and meshed: emblem, title,
// progress bar and a rotating card of tips and new-feature notes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvatel {

class GuiIntegration;

enum class CardKind : std::uint8_t { Tip, New };

struct LoadingCard {
    CardKind kind = CardKind::Tip;
    std::string title;
    std::string body;
};

using Clock = std::chrono::steady_clock;

struct LoadingState {
    std::vector<LoadingCard> cards;
    std::vector<std::size_t> order;
    Clock::time_point created;
    Clock::time_point last_rotation;
    std::uint64_t total_columns = 0;
    std::size_t position = 0;
    bool screen_shown = false;
    bool load_begun = false;

    static LoadingState create(std::string_view seed_text, Clock::time_point now = Clock::now());
    void maybe_rotate(Clock::time_point now = Clock::now());
    // The card on show, if any.
    const LoadingCard* current() const;
};

std::vector<LoadingCard> builtin_loading_cards();
std::uint64_t loading_seed(std::string_view text);
std::vector<std::size_t> shuffle_no_repeat(std::size_t n, std::uint64_t seed, std::optional<std::size_t> avoid);

void draw_loading_screen(GuiIntegration& gui, const LoadingState& state, float progress);

}  // namespace morvatel
