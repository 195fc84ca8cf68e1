// The skin wardrobe file in the profile folder.
#include "textures/skin_wardrobe.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(skin_wardrobe) {
    auto wardrobe = morvatel::skin_wardrobe_store::decode({data, size});
    if (!wardrobe) return 0;
    // What loads is saved again and must read back the same.
    std::string error;
    auto bytes = morvatel::skin_wardrobe_store::encode(*wardrobe, error);
    if (error.empty()) {
        auto again = morvatel::skin_wardrobe_store::decode(bytes);
        if (!again || *again != *wardrobe) __builtin_trap();
    }
    return 0;
}
