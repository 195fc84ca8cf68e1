// Stored forms of the pet records.
#include <algorithm>

#include "entities/companion.hpp"
#include "entities/horse_ai.hpp"
#include "entities/tameable.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"

namespace morvatel {

// The string comes back even when the check fails, so a caller has to look at the reader's error
// state.
std::string OwnerKeyRule::get(Reader& r) {
    std::string s = r.str();
    std::size_t i = 0;
    while (r.ok() && i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // Lead bytes 0xC0 and 0xC1 are refused because they would spell an ASCII character in two
        // bytes.
        bool ok = n != 0 && i + n <= s.size() && !(n == 2 && c < 0xC2);
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!ok) r.set_error("decode: owner key is not valid UTF-8");
        i += n ? n : 1;
    }
    return s;
}

// A 20-byte key gives 36 + 20 = 56, or 72 when the kind has a target.
std::uint64_t VirurareData::encoded_size() const {
    return 36 + ownership.owner_pubkey.size() + (virurare_kind_has_target(state.kind) ? 16 : 0);
}

// The enumerator's number is what gets stored, so reordering the enum changes what existing
// records mean.
void write_companion_state(Writer& w, CompanionState s) { w.variant(static_cast<std::uint32_t>(s)); }

CompanionState read_companion_state(Reader& r) { return static_cast<CompanionState>(read_variant_index(r, 4)); }

}  // namespace morvatel
