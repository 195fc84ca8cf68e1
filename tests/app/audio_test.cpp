/*
 * Checks sound from the sample buffers for tones, noise and chimes, through the mixer that sums
 * them, to the engine that plays them with SDL. The buffer, mixer and narrator tests need no
 * device. The engine tests choose an SDL driver through the environment, one that does not exist
 * and one that writes to disk, and read the outcome back from the log or the raw file.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/audio.hpp"
#include "common/log.hpp"

namespace morvatel {
namespace {

TEST(AudioBuffers, LengthsFollowTheDuration) {
    struct Case {
        float duration;
        std::size_t samples;
    };
    // At 44100 samples a second, 0.06 s is 2646 samples and 0.04 s is 1764. Zero and negative
    // durations give an empty buffer.
    for (auto [d, n] : {Case{0.06f, 2646}, Case{0.0f, 0}, Case{-1.0f, 0}, Case{0.04f, 1764}}) {
        EXPECT_EQ(tone_samples(d, 600, 0.25f).size(), n) << d;
        EXPECT_EQ(noise_samples(d, 0.15f).size(), n) << d;
    }
    auto click = tone_samples(0.06f, 600, 0.25f);
    EXPECT_LT(std::abs(click.back()), 0.001f);  // faded out
}

// Equal arguments give equal buffers, so no random state carries over from one call to the next.
// The last check rules out a constant buffer.
TEST(AudioBuffers, NoiseRestartsEveryBurst) {
    EXPECT_EQ(noise_samples(0.08f, 0.3f), noise_samples(0.08f, 0.3f));
    auto n = noise_samples(0.08f, 0.3f);
    EXPECT_NE(n[0], n[1]);
}

// Note k is k * 4410 samples of silence followed by 8820 of sound, so the last one has 13230 +
// 8820 = 22050. With the delay built into the buffers, the notes can start together and still
// sound in turn.
TEST(AudioBuffers, ChimeNotesStartOneAfterAnother) {
    auto notes = chime_buffers();
    const std::size_t sizes[] = {8820, 13230, 17640, 22050};
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(notes[k].size(), sizes[k]);
        for (std::size_t i = 0; i < k * 4410; ++i) ASSERT_EQ(notes[k][i], 0.0f) << k << " " << i;
        // Looks ten samples in, because the very first sample of a wave may itself be zero.
        EXPECT_NE(notes[k][k * 4410 + 10], 0.0f);
    }
}

TEST(AudioMixer, OverlappingVoicesSumAndFinishedOnesGo) {
    Mixer m;
    auto a = tone_samples(0.06f, 600, 0.25f);
    auto b = tone_samples(0.03f, 440, 0.2f);
    m.add(a);
    m.add(b);
    std::vector<float> out(2000);
    m.mix(out.data(), out.size());
    // The short tone is 0.03 s, or 1323 samples, so index 1300 still lies in both voices and 1500
    // in the long one alone.
    for (std::size_t i : {1u, 100u, 1000u, 1300u}) EXPECT_FLOAT_EQ(out[i], a[i] + b[i]) << i;
    EXPECT_FLOAT_EQ(out[1500], a[1500]);  // the short one has ended
    EXPECT_EQ(m.voices.size(), 1u);
    // The first call used 2000 of the long tone's 2646 samples. The second uses the remaining 646
    // and the voice is removed.
    m.mix(out.data(), out.size());
    EXPECT_TRUE(m.voices.empty());
    // Voices beyond the limit do not raise the count. Those kept hold 0.9 apiece, so their sum
    // passes 1.0 and must be clamped.
    for (std::size_t i = 0; i < Mixer::MAX_VOICES + 10; ++i) m.add({0.9f});
    EXPECT_EQ(m.voices.size(), Mixer::MAX_VOICES);
    m.mix(out.data(), 1);
    EXPECT_FLOAT_EQ(out[0], 1.0f);  // clipped
}

TEST(Narration, RepeatsAreDropped) {
    Narrator n;
    std::vector<std::string> got;
    // A line is compared with the one just before it, so the last "A" is let through after "B".
    for (const char* line : {"A", "A", "B", "A"})
        if (auto l = n.next(line)) got.push_back(*l);
    EXPECT_EQ(got, (std::vector<std::string>{"A", "B", "A"}));
}

// Runs with the environment's audio driver set for this test only.
struct DriverScope {
    // SDL reads the variable when audio starts, so the scope has to exist before the engine is
    // built.
    explicit DriverScope(const char* driver) { ::setenv("SDL_AUDIODRIVER", driver, 1); }
    ~DriverScope() { ::unsetenv("SDL_AUDIODRIVER"); }
};

TEST(AudioEngine, NoDeviceWarnsOnceAndStaysSilent) {
    DriverScope scope("no-such-driver");
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    auto logger = log::get("morvatel_engine::audio");
    logger->sinks().push_back(sink);
    {
        AudioEngine engine;
        EXPECT_FALSE(engine.has_output());
        engine.click();
        engine.thunder();
        engine.play_rivoder_block();
        engine.footstep(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }
    // The logger is shared and outlives this test, while the sink writes into a local stream, so
    // the sink has to come off before that stream is destroyed.
    logger->sinks().pop_back();
    std::string text = captured.str();
    auto first = text.find("Audio init failed (will run silent): ");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Audio init failed", first + 1), std::string::npos);
}

TEST(AudioEngine, DiskOutputCarriesTheClick) {
    auto file = std::filesystem::temp_directory_path() / "morvatel_audio_test.raw";
    std::filesystem::remove(file);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    DriverScope scope("disk");
    {
        AudioEngine engine;
        ASSERT_TRUE(engine.has_output()) << SDL_GetError();
        engine.click();
        // Gives the audio thread time to write the 60 ms click. The engine is then destroyed
        // before the file is opened for reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
    std::filesystem::remove(file);
    // The click is 0.06 s of 600 Hz: 72 crossings of zero, wherever it lands.
    auto start = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
    ASSERT_NE(start, samples.end());
    std::size_t at = static_cast<std::size_t>(start - samples.begin());
    ASSERT_GE(samples.size(), at + 2646);
    int crossings = 0;
    for (std::size_t i = at + 1; i < at + 2646; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    // Two crossings either way are allowed for the ends of the click.
    EXPECT_NEAR(crossings, 72, 2);
}

}  // namespace
}  // namespace morvatel
