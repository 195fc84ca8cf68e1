// One decoder of outside bytes, fed exactly as the program feeds it.
//
// Each file in targets/ defines one target named after the file:
//
//     MORVATEL_FUZZ_TARGET(strict_json) { ...use data, size...; return 0; }
//
// and may say how its first inputs are made, by our own writers:
//
//     MORVATEL_FUZZ_SEEDS(strict_json) { return {{"object", bytes_of(...)}}; }
//
// Under libFuzzer (MORVATEL_LIBFUZZER) the target is the fuzzer's entry point
// and each file is its own program; otherwise every target registers itself
// with the replay program, which runs the checked-in corpus through it and
// writes the seeds (`morvatel_fuzz_replay --write-seeds fuzz/corpus`).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvatel::fuzz {

using TargetFn = int (*)(const std::uint8_t* data, std::size_t size);
using Bytes = std::vector<std::uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;
using SeedsFn = Seeds (*)();

struct Registration {
    Registration(std::string_view name, TargetFn fn);
    Registration(std::string_view name, SeedsFn fn);
};

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An input for a target whose first byte picks the file or reader.
inline Bytes picked(std::uint8_t pick, std::span<const std::uint8_t> rest) {
    Bytes out{pick};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}
inline Bytes picked(std::uint8_t pick, std::string_view rest) {
    return picked(pick, {reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()});
}

// Several messages in one input, each behind its length as two bytes, low
// first; a short last one takes what is left. Peers speak in messages, and
// what one message does can depend on the ones before it.
inline std::vector<std::span<const std::uint8_t>> split_messages(const std::uint8_t* data, std::size_t size) {
    std::vector<std::span<const std::uint8_t>> out;
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        std::size_t n = data[pos] | static_cast<std::size_t>(data[pos + 1]) << 8;
        pos += 2;
        n = std::min(n, size - pos);
        out.emplace_back(data + pos, n);
        pos += n;
    }
    return out;
}

inline Bytes join_messages(const std::vector<Bytes>& messages) {
    Bytes out;
    for (const Bytes& m : messages) {
        out.push_back(static_cast<std::uint8_t>(m.size()));
        out.push_back(static_cast<std::uint8_t>(m.size() >> 8));
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

}  // namespace morvatel::fuzz

#ifdef MORVATEL_LIBFUZZER
#define MORVATEL_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#define MORVATEL_FUZZ_SEEDS(name) [[maybe_unused]] static ::morvatel::fuzz::Seeds morvatel_fuzz_seeds_##name()
#else
#define MORVATEL_FUZZ_TARGET(name)                                                     \
    static int morvatel_fuzz_##name(const std::uint8_t* data, std::size_t size);       \
    static const ::morvatel::fuzz::Registration morvatel_fuzz_reg_##name(#name,        \
                                                                         &morvatel_fuzz_##name); \
    static int morvatel_fuzz_##name(const std::uint8_t* data, std::size_t size)
#define MORVATEL_FUZZ_SEEDS(name)                                                       \
    static ::morvatel::fuzz::Seeds morvatel_fuzz_seeds_##name();                       \
    static const ::morvatel::fuzz::Registration morvatel_fuzz_seed_reg_##name(#name,   \
                                                                              &morvatel_fuzz_seeds_##name); \
    static ::morvatel::fuzz::Seeds morvatel_fuzz_seeds_##name()
#endif
