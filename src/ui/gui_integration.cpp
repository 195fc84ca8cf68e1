/*
 * Runs one Dear ImGui context, either on an SDL window with OpenGL or headless, and owns its fonts
 * and GUI textures. Input events arrive between passes through process_event, which stores key
 * presses, releases and modifiers so that even a quick tap is seen by one pass. begin_frame
 * applies that stored input and opens the pass; end_frame or end_frame_discard must then close it.
 * Block icons and named images are GL textures handed out as opaque ImGui texture handles, which
 * stop being valid once replaced or released. The free functions at the end measure and draw text
 * with extra letter spacing.
 */
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace morvatel {

namespace {

constexpr const char* REGULAR_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* MONO_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// The debug overlay and the chat are the only monospace texts.
constexpr float MONO_SIZES[] = {12, 13, 14};
// Each size is loaded in both Regular and Bold, so one more entry adds two fonts to the atlas.
// font() picks the nearest size when a request is not listed.
constexpr float FONT_SIZES[] = {10, 11, 12, 13, 13.5f, 14, 15, 16, 17, 18, 20, 22, 28, 30, 40, 56};


void install_style() {
    ImGui::StyleColorsDark();
    ImGuiStyle& st = ImGui::GetStyle();
    // ImGui wants channels from 0 to 1, so an alpha of 220 becomes about 0.86.
    auto rgb = [](int r, int g, int b, int a = 255) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, a / 255.f); };
    st.Colors[ImGuiCol_WindowBg] = rgb(26, 29, 35, 220);
    st.Colors[ImGuiCol_FrameBg] = rgb(35, 38, 50);
    st.Colors[ImGuiCol_Button] = rgb(35, 38, 50);
    st.Colors[ImGuiCol_FrameBgHovered] = rgb(50, 55, 70);
    st.Colors[ImGuiCol_ButtonHovered] = rgb(50, 55, 70);
    st.Colors[ImGuiCol_FrameBgActive] = rgb(60, 65, 80);
    st.Colors[ImGuiCol_ButtonActive] = rgb(60, 65, 80);
    st.Colors[ImGuiCol_NavHighlight] = rgb(255, 210, 80);
    st.Colors[ImGuiCol_TextSelectedBg] = rgb(80, 120, 200);
    st.FrameBorderSize = 0.0f;
    st.WindowRounding = 4.0f;
}

void load_fonts(std::vector<GuiIntegration::LoadedFont>& g_fonts) {
    ImGuiIO& io = ImGui::GetIO();
    g_fonts.clear();
    // Both files must be there, or neither is used, so Regular and Bold do not end up in different
    // typefaces.
    bool have_files = std::filesystem::exists(REGULAR_FONT) && std::filesystem::exists(BOLD_FONT);
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    for (float size : FONT_SIZES) {
        for (FontFace face : {FontFace::Regular, FontFace::Bold}) {
            ImFont* f = nullptr;
            if (have_files)
                f = io.Fonts->AddFontFromFileTTF(face == FontFace::Bold ? BOLD_FONT : REGULAR_FONT, size, &cfg,
                                                 reinterpret_cast<const ImWchar*>(ui::glyph_ranges()));
            // Every face and size gets an entry even without the font files, with ImGui's built-in
            // font standing in at the same pixel size.
            if (!f) {
                ImFontConfig fallback;
                fallback.SizePixels = size;
                f = io.Fonts->AddFontDefault(&fallback);
            }
            g_fonts.push_back({face, size, f});
        }
    }
    bool have_mono = std::filesystem::exists(MONO_FONT);
    for (float size : MONO_SIZES) {
        ImFont* f = have_mono ? io.Fonts->AddFontFromFileTTF(MONO_FONT, size, &cfg,
                                                             reinterpret_cast<const ImWchar*>(ui::glyph_ranges()))
                              : nullptr;
        if (!f) {
            ImFontConfig fallback;
            fallback.SizePixels = size;
            f = io.Fonts->AddFontDefault(&fallback);
        }
        g_fonts.push_back({FontFace::Mono, size, f});
    }
    // Regular 10 is the first entry and a sure starting value; the loop then replaces it with
    // Regular 14.
    io.FontDefault = g_fonts.front().font;
    for (const auto& lf : g_fonts)
        if (lf.face == FontFace::Regular && lf.size == 14) io.FontDefault = lf.font;
    io.Fonts->Build();
}

}  // namespace

// The context must exist and be current before the style, fonts or backends are touched, as they
// all act on the current one. With a null window no backend is started; attach_painter can add the
// OpenGL one later.
GuiIntegration::GuiIntegration(SDL_Window* window, void* gl_context, float width, float height) : window_(window) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the game keeps no GUI layout file
    io.DisplaySize = ImVec2(width, height);
    install_style();
    load_fonts(fonts_);
    if (window_) {
        ImGui_ImplSDL2_InitForOpenGL(window_, gl_context);
        painter_ready_ = ImGui_ImplOpenGL3_Init("#version 450");
    } else {
        // The same key table the window's backend installs, so a headless pass reads keys alike.
        constexpr std::pair<ImGuiKey_, SDL_Scancode> KEYS[] = {
            {ImGuiKey_Tab, SDL_SCANCODE_TAB},        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
            {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
            {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN}, {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
            {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
            {ImGuiKey_End, SDL_SCANCODE_END},        {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
            {ImGuiKey_Delete, SDL_SCANCODE_DELETE},  {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
            {ImGuiKey_Space, SDL_SCANCODE_SPACE},    {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
            {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},  {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
            {ImGuiKey_A, SDL_SCANCODE_A},            {ImGuiKey_C, SDL_SCANCODE_C},
            {ImGuiKey_V, SDL_SCANCODE_V},            {ImGuiKey_X, SDL_SCANCODE_X},
            {ImGuiKey_Y, SDL_SCANCODE_Y},            {ImGuiKey_Z, SDL_SCANCODE_Z}};
        // The KeysDown array is indexed by SDL scancode, and this map tells ImGui which index
        // stands for each key it knows.
        for (auto [k, code] : KEYS) io.KeyMap[k] = code;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // No renderer backend has fetched the atlas here, so its pixels are requested directly and
        // the results left unused.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
}

// Textures go first, then the backends, and the context last, since the backend shutdowns still
// use it. The painter and the window are checked separately because attach_painter can give a
// headless instance a painter.
GuiIntegration::~GuiIntegration() {
    make_current();
    free_block_icons();
    while (!images_.empty()) release_image(std::string(images_.front().name));
    if (painter_ready_) ImGui_ImplOpenGL3_Shutdown();
    if (window_) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context_);
}

// ImGui keeps one global current context, so with several instances each must select its own
// before use.
void GuiIntegration::make_current() const { ImGui::SetCurrentContext(context_); }

// Returns whether the event was a key or text event, not whether the GUI wants it. Traced for a
// tap of Enter between two passes: the press sets KeysDown, the release waits in late_releases_,
// the next pass sees the key held, and the pass after that sees it up.
bool GuiIntegration::key_event(const SDL_Event& event) {
    ImGuiIO& io = ImGui::GetIO();
    if (event.type == SDL_TEXTINPUT) {
        io.AddInputCharactersUTF8(event.text.text);
        return true;
    }
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
    mods_now_ = event.key.keysym.mod;
    // Gathers each modifier seen since the last pass, so a Ctrl+C pressed and let go in between
    // still reads as Ctrl+C.
    frame_mods_ |= mods_now_;
    const int key = event.key.keysym.scancode;
    if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown)) return true;
    const bool pressed_since_pass = std::find(keys_pressed_.begin(), keys_pressed_.end(), key) != keys_pressed_.end();
    if (event.type == SDL_KEYDOWN) {
        io.KeysDown[key] = true;
        if (!pressed_since_pass) keys_pressed_.push_back(key);
        // A new press cancels any waiting release; otherwise a later begin_frame would let go of a
        // key that is still down.
        std::erase(late_releases_, key);
        std::erase(releases_due_, key);
    } else if (pressed_since_pass) {
        // Let go before any pass saw it: the coming pass still sees the press.
        if (std::find(late_releases_.begin(), late_releases_.end(), key) == late_releases_.end())
            late_releases_.push_back(key);
    } else {
        // An earlier pass has already seen this press, so the release can take effect at once.
        io.KeysDown[key] = false;
    }
    return true;
}

// Returns true when the GUI claims the event and the game should leave it alone. The capture flags
// date from the last pass that was started.
bool GuiIntegration::process_event(const SDL_Event& event) {
    make_current();
    // Keys and text go in by their events, never by the keyboard's state at the pass.
    const bool key = key_event(event);
    // Headless, keys and text have been taken in but mouse events are ignored, and nothing is
    // reported as claimed.
    if (!window_) return false;
    // Key events skip the backend, which would otherwise write the key state itself and undo the
    // delayed releases.
    if (!key) ImGui_ImplSDL2_ProcessEvent(&event);
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT: return io.WantCaptureKeyboard;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_MOUSEMOTION: return io.WantCaptureMouse;
    default: return false;
    }
}

// With a window the SDL backend supplies size and time, and the arguments are not used; headless,
// they are the only source. The order of the steps matters: stored input goes in before NewFrame,
// popup closing and focus changes come after it.
void GuiIntegration::begin_frame(float width, float height, double delta_seconds) {
    make_current();
    if (window_) {
        if (painter_ready_) ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    } else {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        // ImGui needs a positive time step, so zero or a negative value becomes a sixtieth of a
        // second.
        io.DeltaTime = delta_seconds > 0 ? static_cast<float>(delta_seconds) : 1.0f / 60.0f;
        if (painter_ready_) ImGui_ImplOpenGL3_NewFrame();
    }
    // After the platform backend, which clears the navigation inputs every frame.
    ImGuiIO& nav_io = ImGui::GetIO();
    for (int n : pending_nav_)
        if (n >= 0 && n < ImGuiNavInput_COUNT) nav_io.NavInputs[n] = 1.0f;
    // A pad is driving: the focused widget shows and takes confirm, as after a key.
    if (!pending_nav_.empty() || focus_first_) GImGui->NavDisableHighlight = false;
    // Pad inputs are one-shot: each queued one counts for a single pass.
    pending_nav_.clear();
    ImGuiIO& key_io = ImGui::GetIO();
    key_io.KeyShift = (frame_mods_ & KMOD_SHIFT) != 0;
    key_io.KeyCtrl = (frame_mods_ & KMOD_CTRL) != 0;
    key_io.KeyAlt = (frame_mods_ & KMOD_ALT) != 0;
    key_io.KeySuper = (frame_mods_ & KMOD_GUI) != 0;
    // The last pass saw these held; they go up now.
    for (int key : releases_due_) key_io.KeysDown[key] = false;
    // Must be empty before the swap below, or finished releases would land back in late_releases_.
    releases_due_.clear();
    ImGui::NewFrame();
    // This pass sees every press held; the keys let go meanwhile go up before the next one.
    releases_due_.swap(late_releases_);
    keys_pressed_.clear();
    // Modifiers still held carry over into the next pass; those let go since drop out.
    frame_mods_ = mods_now_;
    if (close_popups_) {
        // Level 0 closes the whole stack, nested popups included, and true gives focus back to the
        // window beneath.
        if (GImGui->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
        close_popups_ = false;
    }
    // After the frame starts: starting it settles the last pass's focus requests.
    if (focus_first_ && GImGui->NavWindow) ImGui::NavInitWindow(GImGui->NavWindow, true);
    // Cleared even when no window had focus, so the request does not linger into later passes.
    focus_first_ = false;
}

bool GuiIntegration::popup_open() const {
    make_current();
    return GImGui->OpenPopupStack.Size > 0;
}

// ImGui uses id 0 for no focused widget.
bool GuiIntegration::nav_focused() const {
    make_current();
    return GImGui->NavId != 0;
}

// Render also ends the ImGui frame. Without a painter the draw data is built but not drawn.
void GuiIntegration::end_frame() {
    ImGui::Render();
    if (painter_ready_) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Closes the pass without building draw data, for passes run only for their input and layout.
void GuiIntegration::end_frame_discard() { ImGui::EndFrame(); }

// Needs a current OpenGL context. Calling it again after success does nothing, and after a failure
// it tries again.
bool GuiIntegration::attach_painter() {
    make_current();
    if (!painter_ready_) painter_ready_ = ImGui_ImplOpenGL3_Init("#version 450");
    return painter_ready_;
}

// Replaces all block icons, one texture per layer, so handles from block_icon must be fetched
// again afterwards. Without a painter the list stays empty.
void GuiIntegration::upload_block_textures(const std::vector<std::vector<std::uint8_t>>& layers) {
    free_block_icons();
    if (!painter_ready_ || layers.empty()) return;
    // Layers are taken as square RGBA with four bytes a pixel: 1024 bytes are 256 pixels, a side
    // of 16. The first layer sets the side for all.
    auto side = static_cast<GLsizei>(std::sqrt(static_cast<double>(layers[0].size()) / 4.0));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    block_icons_.reserve(layers.size());
    for (const auto& layer : layers) {
        if (side <= 0 || layer.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4) {
            // A layer of another size keeps its place with texture 0, so later layers still match
            // their index.
            block_icons_.push_back(0);
            continue;
        }
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        // The GUI paints without sRGB conversion, so the bytes go in as they are.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, layer.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        block_icons_.push_back(id);
    }
    // Puts back the texture that was bound on entry, so other drawing code does not notice the
    // upload.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// Null for an index out of range, and also for a layer stored as 0.
void* GuiIntegration::block_icon(std::uint32_t layer) const {
    if (layer >= block_icons_.size()) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(block_icons_[layer]));
}

// The empty check keeps an instance without a painter from calling GL. Deleting name 0 is ignored
// by OpenGL, so placeholder entries do no harm.
void GuiIntegration::free_block_icons() {
    if (!block_icons_.empty())
        glDeleteTextures(static_cast<GLsizei>(block_icons_.size()), block_icons_.data());
    block_icons_.clear();
}

// Always returns a non-null handle and records the image under its name, even when there is no
// painter or the byte count does not match the size. In those cases a made-up handle is used and
// texture stays 0, which tells release_image there is nothing to delete.
void* GuiIntegration::upload_image(std::string_view name, std::uint32_t width, std::uint32_t height,
                                   const std::vector<std::uint8_t>& rgba) {
    // Keeps names unique; the handle of an earlier image with this name is no longer valid after
    // this.
    release_image(name);
    Image img{std::string(name), 0, 0};
    if (painter_ready_ && width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * height * 4) {
        make_current();
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        img.texture = id;
        img.handle = id;
    } else {
        // Far above any GL name; never sampled, only compared.
        img.handle = next_stand_in_++ | (std::uintptr_t{1} << 62);
    }
    images_.push_back(img);
    return reinterpret_cast<void*>(img.handle);
}

void GuiIntegration::release_image(std::string_view name) {
    for (auto it = images_.begin(); it != images_.end(); ++it) {
        if (it->name != name) continue;
        if (it->texture) {
            make_current();
            glDeleteTextures(1, &it->texture);
        }
        images_.erase(it);
        // The erase has invalidated the iterator, and names are unique, so the search ends here.
        // An unknown name falls through without effect.
        return;
    }
}

void* GuiIntegration::image(std::string_view name) const {
    for (const Image& img : images_)
        if (img.name == name) return reinterpret_cast<void*>(img.handle);
    return nullptr;
}

bool GuiIntegration::wants_keyboard() const { return ImGui::GetIO().WantCaptureKeyboard; }
bool GuiIntegration::wants_pointer() const { return ImGui::GetIO().WantCaptureMouse; }

// Finds the loaded size nearest to the request within one face: Regular 24 gives 22, and Mono 16
// gives 14.
ImFont* GuiIntegration::font(FontFace face, float size) const {
    ImFont* best = nullptr;
    float best_diff = 1e9f;
    for (const auto& lf : fonts_) {
        if (lf.face != face) continue;
        float d = std::fabs(lf.size - size);
        // The strict comparison lets the earlier entry win a tie, so 19 gives 18 and not 20.
        if (d < best_diff) {
            best_diff = d;
            best = lf.font;
        }
    }
    return best ? best : ImGui::GetFont();
}

// Measures one character at a time, as draw_spaced_text draws. Spacing goes between characters
// only: three of width 8 with spacing 2 take 24 + 4 = 28.
float spaced_text_width(ImFont* font, float size, std::string_view text, float spacing) {
    float w = 0;
    int glyphs = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        // Without progress the loop would never end, so decoding stops here.
        if (n <= 0) break;
        w += font->CalcTextSizeA(size, 1e9f, 0, p, p + n).x;
        p += n;
        ++glyphs;
    }
    return glyphs > 0 ? w + spacing * static_cast<float>(glyphs - 1) : 0.0f;
}

// Advances by the same per-character width as spaced_text_width, so text centred or aligned by
// that width fits. The two loops must change together.
void draw_spaced_text(ImDrawList* list, ImFont* font, float size, const ImVec2& pos, std::string_view text,
                      float spacing, std::uint32_t colour) {
    float x = pos.x;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        list->AddText(font, size, ImVec2(x, pos.y), colour, p, p + n);
        x += font->CalcTextSizeA(size, 1e9f, 0, p, p + n).x + spacing;
        p += n;
    }
}

}  // namespace morvatel
