/*
 * Synthesises short sounds as sample vectors and feeds them to an SDL output device. The game side
 * builds a whole buffer first, then hands it to the mixer under a mutex; SDL's callback takes the
 * same mutex and sums the waiting voices into its block. A device id of zero means no output, and
 * the play calls then return before making samples. The narration filter is separate and only
 * suppresses repeats.
 */
#include "app/audio.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "common/log.hpp"

namespace morvatel {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

std::size_t sample_count(float duration) {
    // Written as a negation so that NaN gives an empty buffer too, as zero and negative durations
    // do.
    if (!(duration > 0)) return 0;
    // In single precision, as the durations are given: 0.06 s is 2646 samples.
    float n = static_cast<float>(AUDIO_RATE) * duration;
    // The cap is ten minutes of samples, 26,460,000, which also keeps an infinite duration away
    // from the integer cast.
    return static_cast<std::size_t>(std::floor(std::min(n, 600.0f * AUDIO_RATE)));
}

}  // namespace

std::vector<float> tone_samples(float duration, float frequency, float volume) {
    std::vector<float> out(sample_count(duration));
    for (std::size_t i = 0; i < out.size(); ++i) {
        float t = static_cast<float>(i) / AUDIO_RATE;
        // The volume falls in a straight line to almost nothing, so the buffer does not end on a
        // sudden jump.
        out[i] = static_cast<float>(std::sin(frequency * t * TWO_PI)) * volume * (1 - t / duration);
    }
    return out;
}

std::vector<float> noise_samples(float duration, float volume) {
    std::vector<float> out(sample_count(duration));
    std::uint32_t s = 12345;  // every burst starts here, so equal bursts sound alike
    for (std::size_t i = 0; i < out.size(); ++i) {
        s = s * 1103515245u + 12345u;
        float t = static_cast<float>(i) / AUDIO_RATE;
        // Maps the 32-bit state onto -1..1: 2147483648 becomes 0.5 and then 0.
        out[i] = (static_cast<float>(s) / 4294967296.0f * 2 - 1) * volume * (1 - t / duration);
    }
    return out;
}

std::array<std::vector<float>, 4> chime_buffers() {
    constexpr std::array<float, 4> NOTES = {523.25f, 659.25f, 783.99f, 1046.5f};
    std::array<std::vector<float>, 4> out;
    for (std::size_t k = 0; k < 4; ++k) {
        // Leads are 0, 4410, 8820 and 13230 samples, 0.1 s apart, while a note lasts 0.2 s, so
        // each later note starts halfway through the one before.
        std::size_t lead = k * 4410;
        out[k].assign(lead + 8820, 0.0f);
        for (std::size_t i = 0; i < 8820; ++i) {
            float t = static_cast<float>(i) / AUDIO_RATE;
            out[k][lead + i] = static_cast<float>(std::sin(t * NOTES[k] * TWO_PI)) * 0.32f * (1 - t / 0.2f);
        }
    }
    return out;
}

void Mixer::add(std::vector<float> samples) {
    if (samples.empty()) return;
    // Voices join at the back and removal keeps their order, so the front one is the oldest.
    if (voices.size() >= MAX_VOICES) voices.erase(voices.begin());
    voices.push_back({std::move(samples), 0});
}

void Mixer::mix(float* out, std::size_t count) {
    std::fill(out, out + count, 0.0f);
    for (Voice& v : voices) {
        // Cannot wrap below zero, as finished voices leave at the end of every mix. A 2646-sample
        // click in blocks of 512 gives five full blocks and then 86 samples.
        std::size_t n = std::min(count, v.samples.size() - v.at);
        const float* src = v.samples.data() + v.at;
        for (std::size_t i = 0; i < n; ++i) out[i] += src[i];
        v.at += n;
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    std::erase_if(voices, [](const Voice& v) { return v.at >= v.samples.size(); });
}

AudioEngine::AudioEngine() {
    auto log = log::get("morvatel_engine::audio");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log->warn("Audio init failed (will run silent): {}", SDL_GetError());
        return;
    }
    SDL_AudioSpec want{};
    want.freq = AUDIO_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &AudioEngine::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // With no changes allowed, SDL converts to the device's own format, so the callback can count
    // on mono floats at AUDIO_RATE.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        log->warn("Audio init failed (will run silent): {}", SDL_GetError());
        // Undone here because the destructor does nothing when device_ is zero.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    SDL_PauseAudioDevice(device_, 0);
}

AudioEngine::~AudioEngine() {
    if (device_ == 0) return;
    // Closing stops the callback before mutex_ and mixer_ are destroyed.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioEngine::callback(void* self, std::uint8_t* stream, int bytes) {
    auto* engine = static_cast<AudioEngine*>(self);
    std::lock_guard lock(engine->mutex_);
    engine->mixer_.mix(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / sizeof(float));
}

void AudioEngine::play(std::vector<float> samples) {
    if (device_ == 0 || samples.empty()) return;
    std::lock_guard lock(mutex_);
    mixer_.add(std::move(samples));
}

void AudioEngine::play_tone(float duration, float frequency, float volume) {
    if (device_ == 0) return;
    play(tone_samples(duration, frequency, volume));
}

void AudioEngine::play_noise(float duration, float volume) {
    if (device_ == 0) return;
    play(noise_samples(duration, volume));
}

void AudioEngine::play_rivoder_block() {
    if (device_ == 0) return;
    for (auto& note : chime_buffers()) play(std::move(note));
}

void AudioEngine::footstep(std::chrono::steady_clock::time_point now) {
    if (now - last_step_sound < std::chrono::milliseconds(450)) return;
    // Moved only when a step is accepted, so refused calls do not lengthen the wait.
    last_step_sound = now;
    play_noise(0.04f, 0.15f);
}

std::optional<std::string> Narrator::next(const std::string& candidate) {
    if (candidate == last_line) return std::nullopt;
    last_line = candidate;
    return candidate;
}

}  // namespace morvatel
