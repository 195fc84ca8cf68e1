// Synthesised sound: every sound is made on the spot as a short mono f32
// buffer at 44,100 Hz. Buffers overlap, so the output callback mixes every
// playing voice rather than queueing them one after another.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvatel {

inline constexpr int AUDIO_RATE = 44100;

// The buffers the play calls hand to the output.
std::vector<float> tone_samples(float duration, float frequency, float volume);
std::vector<float> noise_samples(float duration, float volume);
// The four notes of the first rare gem, each led by its silence.
std::array<std::vector<float>, 4> chime_buffers();

// The voices being played; the output thread mixes them.
struct Mixer {
    struct Voice {
        std::vector<float> samples;
        std::size_t at = 0;
    };
    // A burst of actions must not grow the list without bound; the oldest goes.
    static constexpr std::size_t MAX_VOICES = 64;
    std::vector<Voice> voices;

    void add(std::vector<float> samples);
    // Sums every voice into out (overwriting it), clipped to -1..1, and
    // drops the voices that have finished.
    void mix(float* out, std::size_t count);
};

class AudioEngine {
public:
    // Opens the default output; without one it logs a warning once and
    // stays silent. Never fails.
    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    bool has_output() const { return device_ != 0; }
    void play_tone(float duration, float frequency, float volume);
    void play_noise(float duration, float volume);
    void play_rivoder_block();

    // Recipes the game plays.
    void click() { play_tone(0.06f, 600.0f, 0.25f); }
    void pickup_chime() { play_tone(0.12f, 880.0f, 0.28f); }
    void thud() { play_noise(0.08f, 0.3f); }
    void thunder() {
        play_tone(1.1f, 52.0f, 0.4f);
        play_noise(1.4f, 0.3f);
    }
    void blast() {
        play_tone(0.45f, 70.0f, 0.45f);
        play_noise(0.5f, 0.5f);
    }
    // A footstep unless one sounded within the last 450 ms (for all players).
    void footstep(std::chrono::steady_clock::time_point now);

    std::chrono::steady_clock::time_point last_step_sound = std::chrono::steady_clock::now();

private:
    void play(std::vector<float> samples);
    static void callback(void* self, std::uint8_t* stream, int bytes);

    std::uint32_t device_ = 0;
    std::mutex mutex_;
    Mixer mixer_;
};

// Narration lines reach the player only once each in a row.
struct Narrator {
    std::string last_line;
    std::optional<std::string> next(const std::string& candidate);
};

}  // namespace morvatel
