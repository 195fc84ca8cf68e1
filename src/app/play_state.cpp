#include "app/play_state.hpp"

namespace morvatel {

void PlayState::show(std::string text, double seconds) {
    toast = Toast{std::move(text), InputClock::now() + std::chrono::duration_cast<InputClock::duration>(
                                                           std::chrono::duration<double>(seconds))};
}

}  // namespace morvatel
