// The skin wardrobe file in the profile folder.
#include "textures/skin_wardrobe.hpp"
#include "textures/texture_gen.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(skin_wardrobe) {
    // A file that does not decode ends the run without a trap.
    auto wardrobe = morvatel::skin_wardrobe_store::decode({data, size});
    if (!wardrobe) return 0;
    // What loads is saved again and must read back the same.
    std::string error;
    auto bytes = morvatel::skin_wardrobe_store::encode(*wardrobe, error);
    // Only a wardrobe that encoded without an error is held to the round trip, and then the whole
    // value must be equal, not merely readable.
    if (error.empty()) {
        auto again = morvatel::skin_wardrobe_store::decode(bytes);
        if (!again || *again != *wardrobe) __builtin_trap();
    }
    return 0;
}

MORVATEL_FUZZ_SEEDS(skin_wardrobe) {
    using morvatel::SkinWardrobe;
    SkinWardrobe w = SkinWardrobe::starting();
    // The returned handle is kept because two more skins are added before the rename, which must
    // still reach this one and not the latest.
    auto painted = w.add_from_rgba("Blue \"coat\"", morvatel::texture_gen::tinted_default_skin_rgba(3), 1700000000);
    w.add_from_minecraft("Steve_2", "0123456789abcdef0123456789abcdef", morvatel::texture_gen::default_skin_rgba(),
                         1700000100);
    w.add_blank(1700000200);
    w.rename(painted, "Ферма");
    std::string error;
    return {{"starting", morvatel::skin_wardrobe_store::encode(SkinWardrobe::starting(), error)},
            {"four_skins", morvatel::skin_wardrobe_store::encode(w, error)}};
}
