// The answers of the account services a skin is imported from: the name
// lookup, the session profile (JSON with base64 JSON inside) and the picture,
// taken into the wardrobe as the game takes them. Whoever answers for those
// hosts writes every byte. The input is up to three messages, one an answer.
#include "common/encoding.hpp"
#include "net/mc_import.hpp"
#include "render/png_output.hpp"
#include "textures/skin_pictures.hpp"
#include "textures/skin_wardrobe.hpp"
#include "textures/texture_gen.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

namespace {

constexpr std::string_view TEXTURE_HOST = "textures.example";
constexpr std::string_view ACCOUNT_ID = "0123456789abcdef0123456789abcdef";

}  // namespace

MORVATEL_FUZZ_TARGET(skin_import) {
    namespace mc = morvatel::mc_import;
    auto answers = morvatel::fuzz::split_messages(data, size);
    if (answers.size() < 2) return 0;
    std::string id(ACCOUNT_ID), first_name = "Player";
    if (auto found = mc::read_lookup(morvatel::fuzz::as_text(answers[0].data(), answers[0].size()))) {
        id = found->id;
        first_name = found->name.value_or(first_name);
    }
    auto read = mc::read_profile(morvatel::fuzz::as_text(answers[1].data(), answers[1].size()), TEXTURE_HOST);
    const auto* skin = std::get_if<mc::ProfileSkin>(&read);
    if (!skin) return 0;
    // The picture is only ever asked of the texture host, over https.
    if (!skin->url.starts_with("https://") || !mc::texture_url_is_mojang(skin->url, TEXTURE_HOST)) __builtin_trap();
    if (answers.size() < 3) return 0;
    auto decoded = morvatel::cosmetics::decode_skin_any(answers[2]);
    if (!decoded) return 0;
    const std::string shown = skin->profile_name.value_or("Player");
    morvatel::SkinWardrobe wardrobe = morvatel::SkinWardrobe::starting();
    wardrobe.add_from_minecraft(shown == "Player" ? first_name : shown, id, std::move(decoded->rgba), 1700000000);
    // The wardrobe is saved at once and read at the next start.
    std::string error;
    auto bytes = morvatel::skin_wardrobe_store::encode(wardrobe, error);
    auto again = morvatel::skin_wardrobe_store::decode(bytes);
    if (!error.empty() || !again || *again != wardrobe) __builtin_trap();
    return 0;
}

// Answers shaped as the services give them, with skins as the wardrobe writes
// them; the services have no writer here, so their JSON is by hand.
MORVATEL_FUZZ_SEEDS(skin_import) {
    using morvatel::fuzz::bytes_of;
    using morvatel::fuzz::join_messages;
    auto profile = [](std::string_view textures) {
        const std::string value = morvatel::base64_encode(
            {reinterpret_cast<const std::uint8_t*>(textures.data()), textures.size()});
        return bytes_of(R"({"id":")" + std::string(ACCOUNT_ID) +
                        R"(","name":"Steve_2","properties":[{"name":"textures","value":")" + value + "\"}]}");
    };
    const auto lookup = bytes_of(R"({"id":")" + std::string(ACCOUNT_ID) + R"(","name":"Steve_2"})");
    const auto classic = profile(R"({"timestamp":1700000000000,"profileId":"0123456789abcdef0123456789abcdef",)"
                                 R"("profileName":"Steve_2","textures":{"SKIN":{"url":"http://textures.example/texture/ab12"}}})");
    const auto slim = profile(R"({"profileName":"Alex","textures":{"SKIN":{"url":"https://TEXTURES.example/t/9",)"
                              R"("metadata":{"model":"slim"}},"CAPE":{"url":"http://textures.example/c"}}})");
    const auto png = morvatel::cosmetics::encode_skin_png(morvatel::texture_gen::tinted_default_skin_rgba(4))
                         .value_or(morvatel::fuzz::Bytes{});
    // The old 64×32 form, cut from a full skin and written as the game writes its pictures.
    const auto full = morvatel::texture_gen::default_skin_rgba();
    const auto old_path = morvatel::fuzz::fresh_folder("skin-seed") / "old.png";
    morvatel::fuzz::Bytes old;
    if (morvatel::write_png(old_path.string(), 64, 32, std::span(full).first(64 * 32 * 4)))
        old = bytes_of(morvatel::fuzz::read_text(old_path));
    return {{"old_form", join_messages({lookup, classic, old})},
            {"classic", join_messages({lookup, classic, png})},
            {"slim", join_messages({lookup, slim, png})},
            {"no_skin", join_messages({lookup, profile(R"({"profileName":"Nobody","textures":{}})")})},
            {"unknown_name", join_messages({bytes_of(""), classic, png})}};
}
