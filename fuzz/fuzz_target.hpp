// One decoder of outside bytes, fed exactly as the program feeds it.
//
// Each file in targets/ defines one target named after the file:
//
//     MORVATEL_FUZZ_TARGET(strict_json) { ...use data, size...; return 0; }
//
// Under libFuzzer (MORVATEL_LIBFUZZER) the macro is the fuzzer's entry point and
// each file is its own program; otherwise every target registers itself with
// the replay program, which runs the checked-in corpus through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvatel::fuzz {

using TargetFn = int (*)(const std::uint8_t* data, std::size_t size);

struct Registration {
    Registration(std::string_view name, TargetFn fn);
};

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace morvatel::fuzz

#ifdef MORVATEL_LIBFUZZER
#define MORVATEL_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define MORVATEL_FUZZ_TARGET(name)                                                     \
    static int morvatel_fuzz_##name(const std::uint8_t* data, std::size_t size);       \
    static const ::morvatel::fuzz::Registration morvatel_fuzz_reg_##name(#name,        \
                                                                         &morvatel_fuzz_##name); \
    static int morvatel_fuzz_##name(const std::uint8_t* data, std::size_t size)
#endif
