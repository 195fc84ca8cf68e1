// Dear ImGui bound to the window (SDL2) and the GPU (OpenGL 3 backend), with
// the game's style and fonts. Every menu, HUD element and panel draws through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

union SDL_Event;
struct SDL_Window;
struct ImFont;
struct ImDrawList;
struct ImGuiContext;
struct ImVec2;

namespace morvatel {

// The font faces the screens use; each is loaded at the sizes that ask for it.
enum class FontFace : std::uint8_t { Regular, Bold, Mono };

class GuiIntegration {
public:
    // window and gl_context may be null for a headless bridge (no platform input,
    // no painting; frames are ended by discarding them).
    GuiIntegration(SDL_Window* window, void* gl_context, float width, float height);
    ~GuiIntegration();
    GuiIntegration(const GuiIntegration&) = delete;
    GuiIntegration& operator=(const GuiIntegration&) = delete;

    // Feeds one window event; true when the GUI consumed it. Every key press,
    // release and modifier between two passes counts in the next pass, so a
    // tap or a Shift+click shorter than a slow frame is not lost.
    bool process_event(const SDL_Event& event);
    // Starts a GUI pass. Headless bridges take the size given here.
    void begin_frame(float width, float height, double delta_seconds);
    // Paints the pass into the current framebuffer, over what is there.
    void end_frame();
    // Ends the pass and throws its output away.
    void end_frame_discard();

    // A navigation input (ImGuiNavInput_*) pressed in the next pass only.
    void press_nav_input(int nav_input) { pending_nav_.push_back(nav_input); }
    // Brings the navigation focus to the first widget of the focused window in the next pass.
    void focus_first_widget() { focus_first_ = true; }
    // Whether a widget holds the navigation focus (as of the last pass).
    bool nav_focused() const;

    // A popup (a dropdown's list, a context menu) is open, as of the last pass.
    bool popup_open() const;
    // Closes every open popup at the start of the next pass.
    void close_popups() { close_popups_ = true; }

    bool wants_keyboard() const;
    bool wants_pointer() const;
    bool headless() const { return window_ == nullptr; }
    // Lets a headless bridge paint into the current GL context (screenshots).
    bool attach_painter();

    // The nearest loaded size of a face.
    ImFont* font(FontFace face, float size) const;

    // One GUI texture per block texture layer, in layer order (square RGBA8
    // rows from the top), for item icons. Needs the painter's GL context; a
    // bridge that cannot paint keeps none.
    void upload_block_textures(const std::vector<std::vector<std::uint8_t>>& layers);
    std::size_t block_icon_count() const { return block_icons_.size(); }
    // The GUI texture of a layer; null for a layer beyond the list.
    void* block_icon(std::uint32_t layer) const;

    // An RGBA image (rows from the top) as a GUI texture, nearest-sampled and
    // clamped; the previous image of the same name is released. A bridge that
    // cannot paint keeps a stand-in handle, so callers see the same lifecycle.
    void* upload_image(std::string_view name, std::uint32_t width, std::uint32_t height,
                       const std::vector<std::uint8_t>& rgba);
    // Releases the named image; nothing when there is none.
    void release_image(std::string_view name);
    // The named image's handle, or null.
    void* image(std::string_view name) const;
    std::size_t image_count() const { return images_.size(); }

    struct LoadedFont {
        FontFace face;
        float size;
        ImFont* font;
    };

private:
    void make_current() const;
    SDL_Window* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    bool painter_ready_ = false;
    std::vector<LoadedFont> fonts_;
    std::vector<int> pending_nav_;
    bool focus_first_ = false;
    bool close_popups_ = false;
    // Keys pressed since the last pass, and those of them already let go:
    // they stay down for the coming pass and are released after it.
    std::vector<int> keys_pressed_;
    std::vector<int> late_releases_;
    std::vector<int> releases_due_;  // let go before the last pass saw them: up before the next
    int mods_now_ = 0;    // modifier state after the last key event (SDL KMOD bits)
    int frame_mods_ = 0;  // every modifier held at any time since the last pass
    bool key_event(const SDL_Event& event);
    std::vector<unsigned> block_icons_;  // GL texture names; 0 for a malformed layer
    struct Image {
        std::string name;
        unsigned texture = 0;  // 0 for a stand-in
        std::uintptr_t handle = 0;
    };
    std::vector<Image> images_;
    std::uintptr_t next_stand_in_ = 1;
    void free_block_icons();
};

// Draws text with extra spacing between letters, top-left at pos.
void draw_spaced_text(ImDrawList* list, ImFont* font, float size, const ImVec2& pos, std::string_view text,
                      float spacing, std::uint32_t colour);
float spaced_text_width(ImFont* font, float size, std::string_view text, float spacing);

}  // namespace morvatel
