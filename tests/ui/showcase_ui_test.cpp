// The kiosk's last screen: what it lists for a basket, and where it starts.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/gl_context.hpp"
#include "ui/gui_integration.hpp"
#include "ui/showcase_ui.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel {
namespace {

BasketItem item(std::string ref, std::string label) { return BasketItem{std::move(ref), std::move(label), {}, {}, {}}; }

TEST(ShowcaseExit, ListsTheBasketOrThanks) {
    using Lines = std::vector<std::string>;
    // A label counts as blank when it is empty or holds nothing but spaces; the line then falls
    // back to the picture's reference, as with "a.png" and "b.png".
    struct Case {
        const char* name;
        std::vector<BasketItem> basket;
        Lines want;
    } cases[] = {
        {"empty", {}, {"Thanks for visiting the gallery."}},
        {"one piece", {item("a.png", "Dawn")}, {"You saved 1 piece(s):", "• Dawn"}},
        {"blank labels show the picture's name",
         {item("a.png", "  "), item("b.png", ""), item("c.png", "Dusk")},
         {"You saved 3 piece(s):", "• a.png", "• b.png", "• Dusk"}},
    };
    for (const Case& c : cases) EXPECT_EQ(showcase_ui::exit_lines(c.basket), c.want) << c.name;

    // Both samples fit half the height less 140, with a floor of 20: 800 gives 260, while 319
    // would give 19.5 and is raised to 20.
    EXPECT_EQ(showcase_ui::top_space(319), 20.0f);
    EXPECT_EQ(showcase_ui::top_space(800), 260.0f);
}

TEST(ShowcaseExit, DrawsTheTitleOverTheLines) {
    auto made = GlContext::create_headless();
    ASSERT_TRUE(made.has_value()) << made.error();
    auto gl = std::move(*made);
    gl->make_current();
    GuiIntegration gui(nullptr, nullptr, 1280, 720);
    std::vector<std::string> texts;
    gui.begin_frame(1280, 720, 1.0 / 60);
    // The recorder writes into a local vector through a pointer, so it is switched off with a null
    // pointer once the screen is drawn and before the vector goes away.
    ui::record_texts(&texts);
    showcase_ui::draw_exit_screen(gui, {item("a.png", "Dawn")}, 1280, 720);
    ui::record_texts(nullptr);
    gui.end_frame_discard();
    for (const char* want : {"MORVATEL", "You saved 1 piece(s):", "• Dawn"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
}

}  // namespace
}  // namespace morvatel
