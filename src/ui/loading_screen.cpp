/*
 * Picks which card is on show while a world loads and paints the loading picture into ImGui's
 * background draw list. The cards come from the JSON embedded below; a hash of the seed text
 * decides their first order, and later passes through the deck are reshuffled from elapsed time.
 * Drawing takes the state as const, so a card changes only when maybe_rotate is called. An empty
 * deck is a valid state: rotation then does nothing and the picture is drawn without a card.
 */
#include "ui/loading_screen.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "ui/gui_integration.hpp"

namespace morvatel {

namespace {

// Each entry needs the strings "kind", "title" and "body", with kind "tip" or "new"; one bad entry
// empties the whole deck. The raw string ends at the first closing bracket followed directly by a
// double quote, so no body may end in a bracket.
constexpr const char* CARDS_JSON = R"([
  {"kind": "tip", "title": "Hold to mine", "body": "Press and hold on a block to keep mining — release when it breaks. Tougher blocks take longer."},
  {"kind": "tip", "title": "Proof of Play", "body": "Every strike runs a real hash. Watch it flash on each hit — that's the proof of your work."},
  {"kind": "tip", "title": "Your hotbar", "body": "Pick what's in your hand with the number keys, the scroll wheel, or the gamepad bumpers."},
  {"kind": "tip", "title": "Crafting table", "body": "Place a crafting table and open it for the full grid — far more recipes than your pocket crafting."},
  {"kind": "tip", "title": "Recipe book", "body": "Stuck on a recipe? Open the recipe book (mouse, or gamepad Y) and tap a card to auto-fill the grid."},
  {"kind": "tip", "title": "Open your pack", "body": "Open your inventory to rearrange items, stack things up, and equip armour."},
  {"kind": "tip", "title": "See yourself", "body": "Press F5 to swing the camera out to third person and admire your build — or your outfit."},
  {"kind": "tip", "title": "Talk & command", "body": "Press T (or /) to open chat. Try /time, /gamemode, /give and /help to bend the rules."},
  {"kind": "tip", "title": "Don't get lost", "body": "Press M for the full map. The minimap in the corner fills in as you explore."},
  {"kind": "tip", "title": "Ride the rails", "body": "Lay track, place a cart, and hop in. Depots load and unload chests so your goods ride for you."},
  {"kind": "tip", "title": "Chase the Zedaru", "body": "The orange gem hides deep in the deepslate — the rarest, toughest material in the world."},
  {"kind": "tip", "title": "The Age of Diamonds", "body": "This frontier runs on diamonds — the old money. Mine them, trade them, hoard them… for now."},
  {"kind": "tip", "title": "The first Zedaru", "body": "The deepest gem founds your world. Only one Zedaru is ever the first — the rest are just treasure."},
  {"kind": "tip", "title": "A world to found", "body": "Mine, build, defend, prosper. A civilisation worth its founding isn't built in a day."},
  {"kind": "tip", "title": "Build on paper", "body": "Capture a build with the Drafting Stamp to save it as a reusable blueprint you can stamp down again."},
  {"kind": "tip", "title": "Mind the night", "body": "Mobs spawn in the dark. Plant torches and wall yourself in before the sun goes down."},
  {"kind": "tip", "title": "Sneak safely", "body": "Sneak to step right up to a ledge without falling off — handy when building out over a drop."},
  {"kind": "new", "title": "New — third-person camera", "body": "The F5 camera is fresh. Tell us how it feels: too close, too far, any wobble? Your notes shape it."},
  {"kind": "new", "title": "New — recipe book", "body": "The auto-fill recipe book is brand new. Try it on a tricky recipe and let us know what's missing."},
  {"kind": "new", "title": "New — rail logistics", "body": "Carts, depots and ride-along just landed. Run a line and tell us how the freight loop plays."},
  {"kind": "new", "title": "New — gamepad menus", "body": "You can now drive the whole UI from a controller. Give it a full lap and report anything clunky."}
])";

// SplitMix64 step: the state is advanced in place, so successive calls on one variable give a
// repeatable sequence for a given seed. The arithmetic relies on unsigned 64-bit wraparound.
std::uint64_t splitmix_next(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Yields zero rather than a negative time when the two points are out of order.
float seconds_between(Clock::time_point from, Clock::time_point to) {
    if (to < from) return 0.0f;
    return std::chrono::duration<float>(to - from).count();
}

std::uint32_t rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

}  // namespace

// All or nothing: malformed JSON, a missing key, a value of the wrong type or an unknown kind
// gives an empty list, not a partial one.
std::vector<LoadingCard> builtin_loading_cards() {
    std::vector<LoadingCard> out;
    try {
        auto doc = nlohmann::json::parse(CARDS_JSON);
        for (const auto& c : doc) {
            LoadingCard card;
            // Refers to the string inside doc without copying it, and throws if the value is not a
            // string.
            const std::string& kind = c.at("kind").get_ref<const std::string&>();
            if (kind == "tip") card.kind = CardKind::Tip;
            else if (kind == "new") card.kind = CardKind::New;
            else return {};
            card.title = c.at("title").get<std::string>();
            card.body = c.at("body").get<std::string>();
            out.push_back(std::move(card));
        }
    } catch (...) {
        return {};
    }
    return out;
}

// Multiplies by 31 and adds each byte, wrapping at 64 bits, so the order of the bytes matters.
// Empty text gives the starting constant; "a" gives 2882343476 * 31 + 97 = 89352647853. Reading
// bytes as unsigned keeps non-ASCII text independent of whether char is signed.
std::uint64_t loading_seed(std::string_view text) {
    std::uint64_t h = 0xabcd1234ull;
    for (unsigned char b : text) h = h * 31 + b;
    return h;
}

// Returns the indices 0 to n-1 in an order fixed by the seed, trying not to start with avoid. A
// single card is returned even if it is the one to avoid, since there is no other.
std::vector<std::size_t> shuffle_no_repeat(std::size_t n, std::uint64_t seed, std::optional<std::size_t> avoid) {
    if (n == 0) return {};
    if (n == 1) return {0};
    std::uint64_t state = seed;
    std::vector<std::size_t> order(n);
    // The generator state carries over between attempts, so a retry draws a different sequence.
    // After eight tries the last order is kept even if it still starts with avoid.
    for (int attempt = 0; attempt < 8; ++attempt) {
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        // Fisher-Yates from the back: with n = 3, slot 2 swaps with one of 0..2, then slot 1 with
        // one of 0..1. The early returns guarantee n is at least 2, so n - 1 cannot wrap.
        for (std::size_t i = n - 1; i >= 1; --i) {
            std::uint64_t r = splitmix_next(state);
            std::swap(order[i], order[r % (i + 1)]);
        }
        if (!avoid || order[0] != *avoid) break;
    }
    return order;
}

LoadingState LoadingState::create(std::string_view seed_text, Clock::time_point now) {
    LoadingState s;
    s.cards = builtin_loading_cards();
    s.order = shuffle_no_repeat(s.cards.size(), loading_seed(seed_text), std::nullopt);
    s.created = now;
    // Starting the timer here gives the first card its full six seconds.
    s.last_rotation = now;
    return s;
}

// Moves on by at most one card per call, however long the gap: after 20 seconds without a call,
// one step is taken and the timer restarts from now.
void LoadingState::maybe_rotate(Clock::time_point now) {
    if (cards.size() < 2) return;
    if (seconds_between(last_rotation, now) < 6.0f) return;
    // Remembered before the position moves, so that a reshuffle can avoid showing the same card
    // twice in a row across the end of the deck.
    std::optional<std::size_t> shown;
    if (position < order.size()) shown = order[position];
    ++position;
    if (position >= order.size()) {
        std::uint64_t since = now >= created
                                  ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - created).count())
                                  : 0;
        order = shuffle_no_repeat(cards.size(), since ^ 0x5151ull, shown);
        position = 0;
    }
    last_rotation = now;
}

// The pointer refers into cards and is valid only while that vector is left unchanged. Null means
// there is nothing to show, as with an empty deck.
const LoadingCard* LoadingState::current() const {
    if (position >= order.size() || order[position] >= cards.size()) return nullptr;
    return &cards[order[position]];
}

void draw_loading_screen(GuiIntegration& gui, const LoadingState& state, float progress) {
    ImGuiIO& io = ImGui::GetIO();
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), rgb(13, 18, 32));
    // Swings 6 units either way about every 3.5 seconds (2π / 1.8). Only the emblem's Y includes
    // it, so the text and bar stay still.
    float bob = 6.0f * std::sin(1.8f * static_cast<float>(ImGui::GetTime()));
    (void)io;
    float W = vp->Size.x, H = vp->Size.y;
    float cx = vp->Pos.x + W / 2;
    // Keeps at least 20 units above the layout: a height of 720 gives 195, while anything below
    // 370 gives 20. The offset is rounded to 1/32.
    float top = vp->Pos.y + std::round(std::max(H / 2 - 165, 20.0f) * 32.0f) / 32.0f;

    float Y = top + 22 + bob;
    struct Block {
        float x0, y0;
        std::uint32_t base, light, dark;
    };
    // Squares of 30 with gaps of 5, two above three, both rows centred on cx: the lower row spans
    // cx - 50 to cx + 50.
    const Block blocks[] = {
        {cx - 32.5f, Y - 32.5f, rgb(111, 174, 90), rgb(142, 191, 126), rgb(77, 121, 63)},
        {cx + 2.5f, Y - 32.5f, rgb(232, 134, 46), rgb(237, 160, 91), rgb(162, 93, 32)},
        {cx - 50, Y + 2.5f, rgb(138, 113, 88), rgb(163, 144, 124), rgb(96, 79, 61)},
        {cx - 15, Y + 2.5f, rgb(138, 113, 88), rgb(163, 144, 124), rgb(96, 79, 61)},
        {cx + 20, Y + 2.5f, rgb(240, 198, 116), rgb(243, 210, 146), rgb(168, 138, 81)},
    };
    for (const Block& b : blocks) {
        bg->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x0 + 30, b.y0 + 30), b.base, 5);
        bg->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x0 + 30, b.y0 + 7.8f), b.light);
        bg->AddRectFilled(ImVec2(b.x0, b.y0 + 30 - 7.8f), ImVec2(b.x0 + 30, b.y0 + 30), b.dark);
    }

    float y = top + 70;
    ImFont* title = gui.font(FontFace::Bold, 40);
    float tw = spaced_text_width(title, 40, "MORVATEL", 3);
    draw_spaced_text(bg, title, 40, ImVec2(cx - tw / 2, y), "MORVATEL", 3, rgb(243, 230, 207));
    y += 40 + 8;
    ImFont* small = gui.font(FontFace::Regular, 12);
    float lw = spaced_text_width(small, 12, "PROOF  OF  PLAY", 7);
    draw_spaced_text(bg, small, 12, ImVec2(cx - lw / 2, y), "PROOF  OF  PLAY", 7, rgb(212, 160, 68));
    y += 12 + 22;
    bg->AddRectFilled(ImVec2(cx - 150, y), ImVec2(cx + 150, y + 7), IM_COL32(255, 255, 255, 20), 4);
    // Progress outside 0..1 would draw the fill beyond its 300-wide track; 0.25 fills 75.
    float p = std::clamp(progress, 0.0f, 1.0f);
    if (p > 0) bg->AddRectFilled(ImVec2(cx - 150, y), ImVec2(cx - 150 + 300 * p, y + 7), rgb(240, 198, 116), 4);
    y += 7 + 28;

    const LoadingCard* card = state.current();
    if (!card) return;
    float box_w = std::min(W - 40, 520.0f);
    float inner = box_w - 40;
    ImFont* badge_font = gui.font(FontFace::Bold, 11);
    ImFont* title_font = gui.font(FontFace::Bold, 16);
    ImFont* body_font = gui.font(FontFace::Regular, 13.5f);
    // Emoji above the 16-bit range are left out of the badge text.
    const char* badge = card->kind == CardKind::Tip ? "TIP" : "NEW — NEEDS TESTING";
    // Measured with the same font, size and wrap width as the AddText call for the body; if they
    // differ, the box no longer fits its text.
    ImVec2 body_size = body_font->CalcTextSizeA(13.5f, 1e9f, inner, card->body.c_str());
    // Mirrors the steps of ty below: padding, badge, gap, title, gap, body, padding. A body 40
    // high gives 109. Change both together.
    float box_h = 16 + 11 + 6 + 16 + 4 + body_size.y + 16;
    float x0 = cx - box_w / 2;
    bg->AddRectFilled(ImVec2(x0, y), ImVec2(x0 + box_w, y + box_h), rgb(20, 27, 46), 12);
    bg->AddRect(ImVec2(x0, y), ImVec2(x0 + box_w, y + box_h), rgb(40, 51, 86), 12, 0, 1.0f);
    float ty = y + 16;
    float bw = spaced_text_width(badge_font, 11, badge, 2);
    draw_spaced_text(bg, badge_font, 11, ImVec2(cx - bw / 2, ty), badge, 2,
                     card->kind == CardKind::Tip ? rgb(127, 179, 255) : rgb(111, 174, 90));
    ty += 11 + 6;
    ImVec2 ts = title_font->CalcTextSizeA(16, 1e9f, 0, card->title.c_str());
    bg->AddText(title_font, 16, ImVec2(cx - ts.x / 2, ty), rgb(238, 242, 251), card->title.c_str());
    ty += 16 + 4;
    bg->AddText(body_font, 13.5f, ImVec2(x0 + 20, ty), rgb(176, 186, 205), card->body.c_str(), nullptr, inner);
}

}  // namespace morvatel
