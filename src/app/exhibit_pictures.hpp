// The world's exhibits on screen: which can be drawn, their pictures read and
// decoded off the frame, and their quads built, rebuilt and turned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/player_intent.hpp"
#include "world/exhibit.hpp"

namespace morvatel {

struct GameState;
class Renderer;
class WorkerPool;

struct DecodedPicture {
    std::uint64_t key = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Filled by decoding workers, emptied whole by the frame. Pictures decoded
// for an earlier world carry an older generation and are dropped.
class PictureQueue {
public:
    void push(std::uint64_t generation, DecodedPicture picture);
    std::vector<DecodedPicture> take(std::uint64_t generation);

private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, DecodedPicture>> items_;
};

struct ExhibitPictures {
    // The list the quads were last built from; another list rebuilds them.
    std::optional<std::vector<Exhibit>> built_from;
    std::unordered_map<std::uint64_t, float> aspects;
    // The reference each key's picture was asked for under.
    std::unordered_map<std::uint64_t, std::string> requested;
    std::uint64_t generation = 0;
    // The gallery's own pictures were asked for and hung on this visit.
    bool gallery_hung = false;
    std::shared_ptr<PictureQueue> decoded = std::make_shared<PictureQueue>();
    WorkerPool* pool = nullptr;  // the picture pool when null; tests pass one of their own
    // The left button that picked a picture is held still: it breaks nothing.
    bool pick_click_held = false;
};

namespace exhibit_pictures {

inline constexpr std::uint64_t EXHIBIT_KEY_BASE = 1'000'000;
inline constexpr std::uint32_t MAX_PICTURE_SIDE = 4096;
// A gallery picture's caption plaque is drawn under the picture's key plus this.
inline constexpr std::uint64_t GALLERY_PLAQUE_OFFSET = 1000;

// Those with a non-blank reference and a positive size, keyed 1,000,000 + their
// place in the whole list, so a skipped one still takes up its number.
std::vector<std::pair<std::uint64_t, Exhibit>> renderable_exhibits(const std::vector<Exhibit>& exhibits);

struct QuadSize {
    float height = 0, aspect = 1;
};
// The picture keeps its proportions inside the exhibit's frame; without a
// known aspect the frame itself is drawn.
QuadSize fit_quad(float width, float height, std::optional<float> picture_aspect);

// Reads one picture file: a plain file, never through a link, bounded in
// bytes and in pixels before anything is decoded. The error is the warning
// to log.
Result<DecodedPicture> load_picture(const std::filesystem::path& path, std::string_view image_ref, std::uint64_t key);
// The decoding half of load_picture: the bytes of a picture file, bounded in
// pixels before they are decoded.
Result<DecodedPicture> decode_picture(std::span<const std::uint8_t> bytes, std::string_view image_ref,
                                      std::uint64_t key);

// Adds the quads of every drawable exhibit.
void build_quads(Renderer& renderer, const std::vector<Exhibit>& exhibits,
                 const std::unordered_map<std::uint64_t, float>& aspects);

// The gallery's picture and plaque quads at every slot of its maze.
void build_gallery_quads(Renderer& renderer);
// Paints one built-in picture by its name (a key, or a key with "-plaque")
// and queues it under `key`; an unknown name is logged and skipped.
void queue_gallery_picture(PictureQueue& queue, std::uint64_t generation, std::uint64_t key, std::string_view name);

// After each world step: takes decoded pictures, asks for new ones and
// rebuilds the quads when the list or a picture's shape changed.
void after_step(GameState& gs);
// Once a frame: standing pictures face the first player's eye.
void reorient(GameState& gs);
// In a kiosk game, a left press puts the picture under the first player's
// view into the basket. Before the first player's interaction: the click
// that picked a picture is taken from `intent` until the button is let go.
void collect(GameState& gs, PlayerIntent& intent);
// A new world: nothing of the old one is drawn or arrives late.
void reset(GameState& gs);

}  // namespace exhibit_pictures

}  // namespace morvatel
