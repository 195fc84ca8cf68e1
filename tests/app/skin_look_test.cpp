/*
 * Drives the player's skin wardrobe through its panel actions, picture uploads, account imports
 * and its file on disk, checking what changes and what must stay as it was. An action goes through
 * carry_out, which edits the wardrobe and panel at once and hands back an outcome saying what the
 * caller still has to do: save, open the painter, or ask the account services. Pictures and
 * account answers come in two steps, a read_ call that decodes and a take_ call that applies the
 * result. The later tests run whole frames with act_on, which joins those steps over channels and
 * a worker pool. Clock values are passed in as plain numbers, so times can be checked exactly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "app/skin_look.hpp"
#include <stb_image_write.h>
#include "net/support/account_standin.hpp"
#include "textures/texture_gen.hpp"
#include "common/encoding.hpp"
#include "common/process_settings.hpp"
#include "common/worker_pool.hpp"
#include <nlohmann/json.hpp>

namespace morvatel {
namespace {

namespace fs = std::filesystem;
namespace act = menu::skin_action;

// Default (worn, id 1), Blue (2), Old (3).
SkinWardrobe three_skins() {
    // The cases below count on these ids: starting() holds id 1 and the two adds receive 2 and 3
    // in that order. Blue is made with tint 3, which the painter test compares against.
    SkinWardrobe w = SkinWardrobe::starting();
    w.add_from_rgba("Blue", texture_gen::tinted_default_skin_rgba(3), 10);
    w.add_from_rgba("Old", texture_gen::tinted_default_skin_rgba(2), 10);
    return w;
}

// Flattens the status variant to one string so a case table can hold it. Any alternative other
// than these three gives an empty string, so "" in a table means none of them is set.
std::string status_text(const menu::SkinPanelStatus& s) {
    if (std::holds_alternative<menu::SkinStatusSaved>(s)) return "Saved on this computer ✓";
    if (std::holds_alternative<menu::SkinStatusPicking>(s)) return "Choose a 64×64 PNG…";
    if (auto* m = std::get_if<menu::SkinStatusMessage>(&s)) return m->text;
    return "";
}

// Every byte of the picture, alpha included, is the fill value. Two calls with different fills
// therefore decode to different pixels, and the same fill gives the same look again.
std::vector<std::uint8_t> png_of(int width, int height, std::uint8_t fill = 200) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4, fill);
    // The PNG bytes arrive through a callback that gets &out back as ctx. It appends rather than
    // assigns, so the result is right even if the data comes in several pieces. The last argument
    // is the row stride: 4 bytes a pixel with no padding.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int n) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
        },
        &out, width, height, 4, px.data(), width * 4);
    return out;
}

// Names come out in entry order, so comparing them also checks where a new skin was placed.
std::vector<std::string> names(const SkinWardrobe& w) {
    std::vector<std::string> out;
    for (const SkinEntry& e : w.entries) out.push_back(e.name);
    return out;
}

// Each row gives one starting wardrobe and one action, then the whole visible result: save flag,
// names, worn id, selected id and status text. Rows that change nothing matter as much as the
// others, since a needless save would rewrite the file.
TEST(SkinLookActions, EachActionChangesTheWardrobeAndPanelAsThePlayerExpects) {
    struct Case {
        const char* what;
        SkinWardrobe start;
        menu::SkinPanelAction action;
        bool save;
        std::vector<std::string> names;
        std::uint32_t worn;
        std::optional<std::uint32_t> selected;
        std::string status;
    };
    // Example: Delete{3} on three skins removes the selected Old, so the selection falls back to
    // the worn id 1. Duplicate{2} gives the copy the next id, 4, and selects it while id 1 stays
    // worn.
    const Case cases[] = {
        {"the only skin cannot go", SkinWardrobe::starting(), act::Delete{1}, false, {"Default"}, 1, 3,
         "Wear another skin first"},
        {"the worn skin cannot go", three_skins(), act::Delete{1}, false, {"Default", "Blue", "Old"}, 1, 3,
         "Wear another skin first"},
        {"deleting moves the selection to the worn skin", three_skins(), act::Delete{3}, true, {"Default", "Blue"}, 1,
         1, ""},
        {"a gone id changes nothing", three_skins(), act::Delete{9}, false, {"Default", "Blue", "Old"}, 1, 3, ""},
        {"wear", three_skins(), act::Wear{2}, true, {"Default", "Blue", "Old"}, 2, 2, "Saved on this computer ✓"},
        {"wearing a gone id keeps the worn skin", three_skins(), act::Wear{9}, false, {"Default", "Blue", "Old"}, 1, 9,
         "Saved on this computer ✓"},
        {"pink is added and worn", SkinWardrobe::starting(), act::NewFromColour{5}, true, {"Default", "Pink"}, 2, 2,
         "Saved on this computer ✓"},
        {"a copy is selected", three_skins(), act::Duplicate{2}, true, {"Default", "Blue", "Old", "Blue copy"}, 1, 4,
         ""},
        {"a name of spaces keeps the old one", three_skins(), act::CommitRename{"   ", 2}, false,
         {"Default", "Blue", "Old"}, 1, 3, ""},
        {"a name is trimmed", three_skins(), act::CommitRename{" Red ", 2}, true, {"Default", "Red", "Old"}, 1, 3, ""},
        {"a blank skin is added, selected, not worn", SkinWardrobe::starting(), act::NewBlank{}, true,
         {"Default", "Skin 2"}, 1, 2, ""},
        {"asking for a picture changes nothing yet", three_skins(), act::ChoosePng{}, false,
         {"Default", "Blue", "Old"}, 1, 3, "Choose a 64×64 PNG…"},
    };
    // Every case starts with skin 3 selected and skin 2 being renamed, even where the wardrobe
    // holds just Default. An expected selection of 3 therefore means that the action left the
    // selection alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinWardrobe w = c.start;
        menu::SkinPanelState panel;
        panel.selected = 3;
        panel.renaming = 2;
        auto out = skin_look::carry_out(w, panel, c.action, 100);
        EXPECT_EQ(out.save, c.save);
        EXPECT_EQ(names(w), c.names);
        EXPECT_EQ(w.equipped, c.worn);
        EXPECT_EQ(panel.selected, c.selected);
        EXPECT_EQ(status_text(panel.status), c.status);
        // Committing ends the rename whether the name was taken (" Red ") or refused (three
        // spaces), so the text field cannot stay stuck open.
        if (std::holds_alternative<act::CommitRename>(c.action)) {
            EXPECT_FALSE(panel.renaming);
        }
    }
}

TEST(SkinLookActions, ABlankSkinStartsAsTheDefaultFigure) {
    // Unlike Default, which stores no pixels, a blank skin must own a real pixel buffer from the
    // start, because that buffer is what the painter edits.
    SkinWardrobe w = SkinWardrobe::starting();
    menu::SkinPanelState panel;
    panel.open = true;
    auto out = skin_look::carry_out(w, panel, act::NewBlank{}, 100);
    ASSERT_TRUE(w.find(2) && w.find(2)->rgba);
    EXPECT_EQ(*w.find(2)->rgba, texture_gen::default_skin_rgba());
    // ...and goes straight to the painter.
    EXPECT_EQ(out.paint, (SkinPaintTarget{2, texture_gen::default_skin_rgba()}));
    // The panel was opened by hand above, so this shows that the action itself closes it to make
    // way for the painter.
    EXPECT_FALSE(panel.open);
}

// The painter always needs pixels to work on, so a skin that stores none is handed over as the
// default figure. An id that no longer exists gives no target and leaves the panel open.
TEST(SkinLookActions, EditTakesTheSkinToThePainter) {
    struct Case {
        const char* what;
        std::uint32_t id;
        std::optional<SkinPaintTarget> paint;
        bool still_open;
    };
    const Case cases[] = {
        {"a painted skin goes as it is", 2, SkinPaintTarget{2, texture_gen::tinted_default_skin_rgba(3)}, false},
        {"the default skin has no pixels: the default figure goes", 1, SkinPaintTarget{1, texture_gen::default_skin_rgba()},
         false},
        {"a gone id stays in the panel", 9, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinWardrobe w = three_skins();
        // Asking for the painter is not an edit yet: the copy proves that the wardrobe is
        // untouched and nothing is saved until painting gives a result.
        const SkinWardrobe before = w;
        menu::SkinPanelState panel;
        panel.open = true;
        auto out = skin_look::carry_out(w, panel, act::Paint{c.id}, 100);
        EXPECT_EQ(out.paint, c.paint);
        EXPECT_EQ(panel.open, c.still_open);
        EXPECT_FALSE(out.save);
        EXPECT_EQ(w, before);
    }
}

// An upload must be exactly 64×64. The 64×32 size refused here is accepted from an account, where
// it is converted instead.
TEST(SkinLookActions, UploadedPictures) {
    namespace fd = native_file_dialog;
    struct Case {
        const char* what;
        fd::FileDialogResult result;
        std::vector<std::string> names;
        std::uint32_t worn;
        std::string status;
    };
    const Case cases[] = {
        {"a 64×64 picture is worn", fd::SkinOpened{png_of(64, 64)}, {"Default", "Uploaded skin"}, 2,
         "Saved on this computer ✓"},
        {"an old half-height skin is refused", fd::SkinOpened{png_of(64, 32)}, {"Default"}, 1,
         "Your skin must be 64×64 pixels (this one is 64×32)."},
        {"not a picture", fd::SkinOpened{{'h', 'i'}}, {"Default"}, 1,
         "That file isn't a picture we can read — try a PNG."},
        {"the dialog failed", fd::Error{"No file dialog program found"}, {"Default"}, 1,
         "No file dialog program found"},
        {"the player changed their mind", fd::Cancelled{}, {"Default"}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinLook look;
        // Picking starts as true so that every result, a cancel or an error included, is shown to
        // clear it. Otherwise the panel would go on waiting for a dialog that has closed.
        look.panel.picking = true;
        skin_look::Outcome out;
        skin_look::take_picture(look, skin_look::read_picture(c.result), 100, out);
        EXPECT_FALSE(look.panel.picking);
        EXPECT_EQ(names(look.wardrobe), c.names);
        EXPECT_EQ(look.wardrobe.equipped, c.worn);
        // An accepted picture becomes id 2 and is worn, while every refusal leaves Default, id 1,
        // worn. A worn id other than 1 is thus the same as something to save.
        EXPECT_EQ(out.save, c.worn != 1);
        EXPECT_EQ(status_text(look.panel.status), c.status);
    }
}

TEST(SkinLookActions, ExportFileNames) {
    // Letters are lowered, each run of other characters becomes one dash, and dashes at the ends
    // go. In the second case both accented letters and the space count as other, leaving "t-2". A
    // name with nothing left falls back to "my-skin".
    const std::pair<const char*, const char*> cases[] = {
        {"My Cool Skin!", "morvatel-my-cool-skin.png"},
        {"--\u00c9t\u00e9 2--", "morvatel-t-2.png"},
        {"!!!", "morvatel-my-skin.png"},
        {"", "morvatel-my-skin.png"},
        {"Red", "morvatel-red.png"},
    };
    for (auto [name, file] : cases) EXPECT_EQ(menu::export_skin_filename(name), file) << name;
}

// Walks one panel through opening the window, a refused name, clearing the error, an accepted name
// and closing. The steps share the panel state, so their order matters.
TEST(SkinLookActions, AccountWindow) {
    SkinWardrobe w = SkinWardrobe::starting();
    menu::SkinPanelState panel;
    skin_look::carry_out(w, panel, act::OpenMcImport{}, 100);
    EXPECT_TRUE(panel.mc_open);
    // The name has 17 letters, one more than the longest accepted below, so it is refused here and
    // no service is asked.
    skin_look::carry_out(w, panel, act::McImportGrab{"abcdefghijklmnopq"}, 100);
    EXPECT_EQ(panel.mc_error, 4) << "17 letters";
    skin_look::carry_out(w, panel, act::ClearMcError{}, 100);
    EXPECT_FALSE(panel.mc_error);
    // The outcome carries the trimmed name. carry_out just passes the wish on; it is start_import
    // that contacts the services.
    auto out = skin_look::carry_out(w, panel, act::McImportGrab{" Kestrel_Builds "}, 100);
    EXPECT_EQ(out.import_name, "Kestrel_Builds");
    // Services the player has not set ask nobody.
    SkinLook look;
    // The look gets its own copy of the panel, so what start_import does to it leaves the original
    // open for the closing step below.
    look.panel = panel;
    skin_look::start_import(look, "Kestrel_Builds", {});
    EXPECT_FALSE(look.import);
    EXPECT_FALSE(look.panel.mc_busy);
    ASSERT_EQ(look.panel.mc_error, menu::MC_IMPORT_SWITCHED_OFF);
    EXPECT_STREQ(menu::mc_error_message(*look.panel.mc_error), "Skin import is switched off on this computer.");
    skin_look::carry_out(w, panel, act::CloseMcImport{}, 100);
    EXPECT_FALSE(panel.mc_open);
    // None of the window's actions may touch the wardrobe; only an answer from the services does.
    EXPECT_EQ(w, SkinWardrobe::starting());

    // A name is trimmed first and must then have 1 to 16 characters, each a plain letter, a digit
    // or an underscore. A hyphen or an accented letter is refused.
    for (const char* ok : {"a", " Notch ", "abcdefghijklmnop", "x_1"}) EXPECT_TRUE(skin_look::valid_account_name(ok)) << ok;
    for (const char* bad : {"", "   ", "abcdefghijklmnopq", "a-b", "\u00e9t\u00e9"})
        EXPECT_FALSE(skin_look::valid_account_name(bad)) << bad;
}

TEST(SkinLookActions, AColourSkinHoldsThatTintAndRenameStartsFromTheName) {
    SkinWardrobe w = SkinWardrobe::starting();
    menu::SkinPanelState panel;
    skin_look::carry_out(w, panel, act::NewFromColour{1}, 100);
    // The colour number picks both the pixels and the name: number 1 gives tint 1 here and the
    // name "Red" below.
    EXPECT_EQ(w.active_descriptor().skin_rgba(), texture_gen::tinted_default_skin_rgba(1));
    // The creation time is the clock value passed to carry_out, not one read inside it.
    EXPECT_EQ(w.entries.back().created, 100u);

    skin_look::carry_out(w, panel, act::StartRename{2}, 100);
    EXPECT_EQ(panel.rename_text, "Red");
    EXPECT_EQ(panel.renaming, 2u);
}

// Gives each test a wardrobe file in a temporary folder of its own, removed before and after, so
// that the player's real profile is never read or written.
class SkinLookFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep runs that happen side by side out of each
        // other's folder.
        root = fs::temp_directory_path() /
               ("morvatel-skins-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // The path has to be set before load_once runs, as that is when the file is read. The profile
    // folder is not made here, so persist has to create it.
    std::unique_ptr<GameState> fresh_game() {
        auto gs = GameState::create(nullptr);
        gs->players.skins.path = root / "profile" / "skins.blob";
        return gs;
    }
    fs::path root;
};

TEST_F(SkinLookFile, AWornColourIsBackAfterARestart) {
    auto gs = fresh_game();
    skin_look::load_once(*gs);
    EXPECT_EQ(gs->players.skins.wardrobe, SkinWardrobe::starting());
    skin_look::carry_out(gs->players.skins.wardrobe, gs->players.skins.panel, act::NewFromColour{1}, 100);
    skin_look::persist(gs->players.skins);

    // A second entry in the same run keeps what is in memory.
    gs->players.skins.wardrobe = SkinWardrobe::starting();
    // The file now holds Red, while memory was just reset to the starting wardrobe. A second real
    // load would bring Red back, so finding the starting wardrobe shows that the call did nothing.
    skin_look::load_once(*gs);
    EXPECT_EQ(gs->players.skins.wardrobe, SkinWardrobe::starting());

    // A new GameState has not loaded yet, so it stands for a restarted program and does read the
    // file.
    auto again = fresh_game();
    skin_look::load_once(*again);
    EXPECT_EQ(names(again->players.skins.wardrobe), (std::vector<std::string>{"Default", "Red"}));
    EXPECT_EQ(again->players.skins.wardrobe.equipped, 2u);
}

TEST_F(SkinLookFile, AnUnreadableFileIsKeptAsideNotWrittenOver) {
    // The stream below sits in its own braces so that it is closed, and its text on disk, before
    // load_once looks at the file.
    fs::create_directories(root / "profile");
    { std::ofstream(root / "profile" / "skins.blob") << "not a wardrobe"; }
    auto gs = fresh_game();
    skin_look::load_once(*gs);
    EXPECT_EQ(gs->players.skins.wardrobe, SkinWardrobe::starting());
    // The player can go on as usual after a failed load. This change and the save after it are
    // what would destroy the old bytes if they were not set aside.
    skin_look::carry_out(gs->players.skins.wardrobe, gs->players.skins.panel, act::NewFromColour{2}, 100);
    skin_look::persist(gs->players.skins);

    std::ifstream bad(root / "profile" / "skins.blob.bad");
    std::string kept((std::istreambuf_iterator<char>(bad)), {});
    EXPECT_EQ(kept, "not a wardrobe");
    // The result has two layers: the outer one says whether reading worked, the inner one whether
    // there was a wardrobe. Both are checked before the double dereference.
    auto loaded = skin_wardrobe_store::load_from_path(root / "profile" / "skins.blob");
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(names(**loaded), (std::vector<std::string>{"Default", "Green"}));
}

TEST_F(SkinLookFile, YourLookOpensThePanelAndResumingClosesIt) {
    auto gs = fresh_game();
    // The pause menu is reached from a running world, so both the session flag and the mode are
    // set before the action is carried out.
    gs->world_session.in_play = true;
    gs->mode = PausedMode{};
    carry_out_pause_action(*gs, menu::pause_code::OpenLook, pause_inputs(*gs));
    EXPECT_TRUE(gs->players.skins.panel.open);
    EXPECT_TRUE(gs->hud.ui.notice.empty());
    carry_out_pause_action(*gs, menu::pause_code::Resume, pause_inputs(*gs));
    // Resuming must close the panel too, or it would stay open over the game with the pause menu
    // gone.
    EXPECT_FALSE(gs->players.skins.panel.open);
}

// A picked picture and an account's skin go to a worker to be decoded; the
// frame goes on without them and a frame after the worker is done takes them.
TEST_F(SkinLookFile, PicturesAreDecodedOffTheFrame) {
    auto gs = fresh_game();
    SkinLook& look = gs->players.skins;
    // A single worker makes the order certain: while the job below waits on the gate, no decoding
    // can start, however fast the machine is.
    WorkerPool pool(1);
    look.pool = &pool;
    std::promise<void> gate;
    pool.submit([held = gate.get_future().share()] { held.wait(); });

    // The test holds the sending ends and plays the part of the file dialog and the network fetch,
    // so both answers are ready before the first frame runs.
    auto [dialog_tx, dialog_rx] = make_channel<native_file_dialog::FileDialogResult>();
    auto [import_tx, import_rx] = make_channel<mc_import::McImportOutcome>();
    look.picture_dialog = std::move(dialog_rx);
    look.import = std::move(import_rx);
    look.panel.picking = look.panel.mc_busy = true;
    dialog_tx.send(native_file_dialog::SkinOpened{png_of(64, 64)});
    import_tx.send(mc_import::Fetched{png_of(64, 64, 90), std::string(32, 'a'), "Kestrel", false});

    // This frame receives both answers and queues their decoding behind the blocked job. If it
    // decoded or waited by itself, the names would already differ or the test would hang here.
    skin_look::act_on(*gs, act::None{});
    EXPECT_EQ(names(look.wardrobe), std::vector<std::string>{"Default"}) << "the frame did not wait";
    EXPECT_TRUE(look.panel.picking && look.panel.mc_busy);

    gate.set_value();
    // The marker job goes in after both decode jobs, so on the one worker it runs once they are
    // done. Waiting for it replaces a sleep of guessed length.
    std::promise<void> idle;
    pool.submit([&idle] { idle.set_value(); });
    idle.get_future().wait();
    skin_look::act_on(*gs, act::None{});
    // Kestrel comes before the upload although its answer was sent second: within a frame the
    // import is taken before the picture.
    EXPECT_EQ(names(look.wardrobe), (std::vector<std::string>{"Default", "Kestrel", "Uploaded skin"}));
    EXPECT_FALSE(look.panel.picking || look.panel.mc_busy);
    // The decode handles must be emptied as well, or a later frame could take the same result
    // again.
    EXPECT_FALSE(look.picture_decode || look.import_decode);
}

// Failures show up as an error number in the account window, successes as a notice in the panel.
// The two are never set together in these cases.
TEST(SkinLookImport, AnswersLandInTheWardrobeOrTheAccountWindow) {
    namespace mi = mc_import;
    const std::string id(32, 'a');
    struct Case {
        const char* what;
        mi::McImportOutcome outcome;
        std::optional<std::uint8_t> error;
        std::string notice;
    };
    // Both a 128×128 picture and bytes that are no picture end in error 5, whereas a failure
    // reported by the service has its own number, 3 for the rate limit.
    const Case cases[] = {
        {"slim", mi::Fetched{png_of(64, 64), id, "Kestrel", true}, std::nullopt,
         "✅ Got Kestrel's skin! It's in your wardrobe. (It's a slim/Alex skin — arms may look a touch wide on our "
         "model.)"},
        {"old-style", mi::Fetched{png_of(64, 32), id, "Kestrel", false}, std::nullopt,
         "✅ Got Kestrel's skin! It's in your wardrobe. (Tidied up an old-style skin so it fits.)"},
        {"128 square", mi::Fetched{png_of(128, 128), id, "Kestrel", false}, 5, ""},
        {"not a picture", mi::Fetched{{1, 2, 3}, id, "Kestrel", false}, 5, ""},
        {"rate limited", mi::Failed{mi::McImportError::RateLimited}, 3, ""},
    };
    for (const Case& c : cases) {
        SkinLook look;
        look.panel.mc_open = look.panel.mc_busy = true;
        skin_look::Outcome out;
        skin_look::take_import(look, skin_look::read_skin(c.outcome), 500, out);
        EXPECT_FALSE(look.panel.mc_busy) << c.what;
        EXPECT_EQ(look.panel.mc_error, c.error) << c.what;
        EXPECT_EQ(look.panel.notice.value_or(""), c.notice) << c.what;
        if (c.error) {
            // After a failure the window stays open, so the player can read the error and try
            // again, and the wardrobe keeps just its starting skin.
            EXPECT_EQ(look.wardrobe, SkinWardrobe::starting()) << c.what;
            EXPECT_TRUE(look.panel.mc_open) << c.what;
            continue;
        }
        EXPECT_TRUE(out.save && out.worn_changed) << c.what;
        EXPECT_FALSE(look.panel.mc_open) << c.what;
        const SkinEntry* worn = look.wardrobe.find(look.wardrobe.equipped);
        ASSERT_TRUE(worn && worn->rgba) << c.what;
        EXPECT_EQ(worn->mc_handle, "Kestrel");
        EXPECT_EQ(worn->mc_uuid, id);
        // The stored size is always 64 × 64 × 4 = 16384 bytes. The old-style 64×32 picture decodes
        // to 8192 bytes, so its lower half must have been filled in before it was stored.
        EXPECT_EQ(worn->rgba->size(), 64u * 64u * 4u) << c.what;
        EXPECT_EQ(look.panel.selected, worn->id);
    }
}

TEST(SkinLookImport, OneImportAtATimeFromTheAccountServices) {
    testing::AccountStandIn server;
    // The server's own certificate is written out and handed to the client as its CA file, which
    // lets the HTTPS connection to loopback be verified.
    const fs::path ca = fs::temp_directory_path() / ("morvatel-look-accounts-" + std::to_string(getpid()) + ".pem");
    server.write_certificate(ca);
    const std::string id = "0123456789abcdef0123456789abcdef";
    // The profile answer wraps this document as base64 text inside a "textures" property, so the
    // client has to decode twice to find the picture's address. It is written with http here and
    // https in the re-check test, and both must lead to the same server.
    const nlohmann::json doc{{"profileName", "Kestrel"},
                             {"textures", {{"SKIN", {{"url", "http://" + server.host() + "/texture/k"}}}}}};
    const std::string text = doc.dump();
    const std::string value = base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const auto png = png_of(64, 64);
    server.set_routes({
        {"/users/profiles/minecraft/Kestrel", {200, R"({"id":")" + id + R"(","name":"Kestrel"})"}},
        {"/session/minecraft/profile/" + id,
         {200, nlohmann::json{{"properties", {{{"name", "textures"}, {"value", value}}}}}.dump()}},
        {"/texture/k", {200, std::string(png.begin(), png.end()), "image/png"}},
    });
    // The three service hosts all point at one server, so its request counter sees every step of
    // the import.
    const mc_import::AccountServices services{server.host(), server.host(), server.host(), ca.string()};

    SkinLook look;
    skin_look::start_import(look, "Kestrel", services);
    EXPECT_TRUE(look.panel.mc_busy);
    skin_look::start_import(look, "Kestrel", services);  // a second press while the first runs
    std::optional<mc_import::McImportOutcome> answer;
    // Polls as the frames would, for at most 2000 × 10 ms = 20 seconds, so a lost answer fails the
    // test instead of hanging it.
    for (int frame = 0; frame < 2000 && !answer; ++frame) {
        answer = skin_look::poll_import(look);
        if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(answer);
    skin_look::Outcome out;
    skin_look::take_import(look, skin_look::read_skin(*answer), 500, out);
    EXPECT_EQ(look.panel.notice, "✅ Got Kestrel's skin! It's in your wardrobe.");
    EXPECT_EQ(look.wardrobe.entries.size(), 2u);
    // Two imports would have made six requests; three proves that the second press was ignored.
    EXPECT_EQ(server.requests(), 3) << "one lookup, one profile, one picture";
    fs::remove(ca);
}


// Answers for a card that was brought in earlier, as the frame carries them out.
TEST(SkinLookImport, ARecheckChangesOnlyTheCardItAsksFor) {
    namespace mi = mc_import;
    const std::string id(32, 'b');
    // The bytes match what png_of gives with its default fill of 200, so the first case counts as
    // unchanged and a fill of 90 as a new look.
    const std::vector<std::uint8_t> old_look(64 * 64 * 4, 200);
    struct Case {
        const char* what;
        mi::McImportOutcome outcome;
        bool worn, deleted;
        std::optional<std::string> notice;
        bool changed;
    };
    const Case cases[] = {
        {"same pixels", mi::Fetched{png_of(64, 64), id, "Kestrel", false}, true, false,
         "👍 Kestrel is still wearing the same skin.", false},
        {"new look, worn", mi::Fetched{png_of(64, 64, 90), id, "Kestrel", false}, true, false,
         "✅ Kestrel changed their look! Wardrobe updated.", true},
        {"new look, not worn", mi::Fetched{png_of(64, 64, 90), id, "Kestrel", false}, false, false,
         "✅ Kestrel changed their look! Wardrobe updated.", true},
        {"an old-style picture is widened", mi::Fetched{png_of(64, 32), id, "Kestrel", false}, false, false,
         "✅ Kestrel changed their look! Wardrobe updated.", true},
        {"services down", mi::Failed{mi::McImportError::NotFound}, true, false,
         "😬 Can't reach Minecraft right now — your saved skin is still here.", false},
        {"128 square", mi::Fetched{png_of(128, 128), id, "Kestrel", false}, true, false,
         "😬 That player's skin is an unusual size we can't use yet — kept your saved one.", false},
        {"deleted while asked", mi::Fetched{png_of(64, 64, 90), id, "Kestrel", false}, false, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinLook look;
        const std::uint32_t card = look.wardrobe.add_from_minecraft("Kestrel", id, old_look, 10);
        if (c.worn) look.wardrobe.equipped = card;
        // The card goes before the copy is taken, so the comparison below checks that a late
        // answer does not bring a deleted card back.
        if (c.deleted) {
            ASSERT_TRUE(look.wardrobe.remove(card));
        }
        const SkinWardrobe before = look.wardrobe;
        // Busy flag, notice and card id are set by hand to the state of a running re-check. The id
        // in refreshing is what makes take_import update that card instead of adding a new one.
        look.panel.mc_busy = true;
        look.panel.notice = "⟳ Checking Minecraft for changes…";
        look.refreshing = card;
        skin_look::Outcome out;
        skin_look::take_import(look, skin_look::read_skin(c.outcome), 500, out);
        EXPECT_FALSE(look.panel.mc_busy);
        EXPECT_FALSE(look.refreshing);
        EXPECT_FALSE(look.panel.mc_error) << "a re-check never opens the account window";
        EXPECT_EQ(look.panel.notice, c.notice);
        EXPECT_EQ(look.wardrobe.entries.size(), before.entries.size()) << "a re-check never adds a card";
        EXPECT_EQ(out.save, c.changed);
        // A changed card that is not worn is saved, but the player's figure needs no update.
        EXPECT_EQ(out.worn_changed, c.changed && c.worn);
        if (!c.changed) {
            EXPECT_EQ(look.wardrobe, before);
            continue;
        }
        // The picture drawn for this card shows the old pixels, so the caller is told to drop it.
        EXPECT_EQ(out.forget_thumbnail, card);
        const SkinEntry* e = look.wardrobe.find(card);
        EXPECT_EQ(e->modified, 500u);
        // The widened 64×32 picture must end up as large as the old 64×64 look, 16384 bytes.
        EXPECT_EQ(e->rgba->size(), old_look.size());
        EXPECT_NE(*e->rgba, old_look);
    }
}

// carry_out names a card to refresh when that card came from an account, still exists and no
// request is running. start_refresh then does the asking, if the services are set.
TEST(SkinLookImport, TheRecheckButtonAndItsNotice) {
    SkinLook look;
    const std::uint32_t card = look.wardrobe.add_from_minecraft("Kestrel", std::string(32, 'c'), {}, 10);
    menu::SkinPanelState& panel = look.panel;
    EXPECT_EQ(skin_look::carry_out(look.wardrobe, panel, act::RePull{card}, 100).refresh, card);
    EXPECT_FALSE(skin_look::carry_out(look.wardrobe, panel, act::RePull{1}, 100).refresh) << "not from an account";
    EXPECT_FALSE(skin_look::carry_out(look.wardrobe, panel, act::RePull{9}, 100).refresh) << "gone";
    panel.mc_busy = true;
    EXPECT_FALSE(skin_look::carry_out(look.wardrobe, panel, act::RePull{card}, 100).refresh) << "one at a time";
    panel.mc_busy = false;

    // Switched off: the account window says so, and nothing is asked.
    skin_look::start_refresh(look, card, {}, 100);
    // With empty services no channel is opened and the busy flag stays off; otherwise the button
    // would stay blocked, waiting for an answer that cannot come.
    EXPECT_FALSE(look.import);
    EXPECT_FALSE(panel.mc_busy);
    EXPECT_FALSE(panel.notice);
    EXPECT_TRUE(panel.mc_open);
    EXPECT_EQ(panel.mc_error, menu::MC_IMPORT_SWITCHED_OFF);

    // The notice goes by itself after seven seconds, never by a clock before 1970.
    panel.notice = "⟳ Checking Minecraft for changes…";
    panel.notice_time = 1000;
    // The clock reads 0, earlier than the notice's own time of 1000. That must not count as a
    // great age. At 1006 the notice is 6 seconds old and stays; at 1007 it is 7 and goes.
    skin_look::age_notice(panel, 0);
    skin_look::age_notice(panel, 1006);
    EXPECT_TRUE(panel.notice);
    skin_look::age_notice(panel, 1007);
    EXPECT_FALSE(panel.notice);
}

// The account services on loopback know one account by its id only: a
// re-check must ask by the kept id, not by the shown name.
TEST_F(SkinLookFile, ARecheckAsksByTheKeptIdAndTheSameLookWritesNothing) {
    testing::AccountStandIn server;
    const fs::path ca = root / "accounts.pem";
    // SetUp only clears the folder, so it has to be made before the certificate can be written
    // into it.
    fs::create_directories(root);
    server.write_certificate(ca);
    const std::string id = "fedcba9876543210fedcba9876543210";
    // Replaces the whole route table, so a test can change the account's look between two
    // re-checks. There is no route for looking up a name.
    auto serve = [&](const std::vector<std::uint8_t>& png) {
        const nlohmann::json doc{{"profileName", "Kestrel"},
                                 {"textures", {{"SKIN", {{"url", "https://" + server.host() + "/texture/k"}}}}}};
        const std::string text = doc.dump();
        const std::string value =
            base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        server.set_routes({
            {"/session/minecraft/profile/" + id,
             {200, nlohmann::json{{"properties", {{{"name", "textures"}, {"value", value}}}}}.dump()}},
            {"/texture/k", {200, std::string(png.begin(), png.end()), "image/png"}},
        });
    };
    // Settings belong to the whole process, so the old ones are kept and put back at the end for
    // the tests that follow.
    const ProcessSettings saved_settings = process_settings();
    ProcessSettings with_services = saved_settings;
    for (const char* host : {"MORVATEL_SKIN_LOOKUP_HOST", "MORVATEL_SKIN_SESSION_HOST", "MORVATEL_SKIN_TEXTURE_HOST"})
        with_services.variables[host] = server.host();
    with_services.variables["MORVATEL_SKIN_CA_FILE"] = ca.string();
    // The switch that turns imports off may be set in the environment the tests run in, and it
    // would stop the re-check before any request.
    with_services.variables.erase("MORVATEL_NO_SKIN_IMPORT");
    set_process_settings(with_services);

    auto gs = fresh_game();
    SkinLook& look = gs->players.skins;
    const std::uint32_t card =
        look.wardrobe.add_from_minecraft("Kestrel", id, std::vector<std::uint8_t>(64 * 64 * 4, 200), 10);
    look.wardrobe.equipped = card;
    look.panel.open = true;
    // One press of the button, then empty frames until the answer has been fetched, decoded and
    // applied, for at most about 20 seconds.
    auto recheck = [&] {
        skin_look::act_on(*gs, act::RePull{card});
        // The notice is looked at just while the request runs, as the answer replaces it with its
        // own text.
        if (look.panel.mc_busy) {
            EXPECT_EQ(look.panel.notice, "⟳ Checking Minecraft for changes…");
        }
        for (int frame = 0; frame < 2000 && look.panel.mc_busy; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            skin_look::act_on(*gs, act::None{});
        }
        EXPECT_FALSE(look.panel.mc_busy);
    };

    // The card holds bytes of 200 and the server now offers 90, so the first re-check finds a new
    // look. The second is served the same 90 and finds no change.
    serve(png_of(64, 64, 90));
    recheck();
    EXPECT_EQ(look.panel.notice, "✅ Kestrel changed their look! Wardrobe updated.");
    EXPECT_EQ(*look.wardrobe.find(card)->rgba, std::vector<std::uint8_t>(64 * 64 * 4, 90));
    EXPECT_EQ(server.requests(), 2) << "the profile and the picture; no name lookup";
    auto on_disk = skin_wardrobe_store::load_from_path(look.path);
    ASSERT_TRUE(on_disk && *on_disk);
    // The frame that took the answer also saved it: the file equals the wardrobe in memory without
    // a call to persist here.
    EXPECT_EQ(**on_disk, look.wardrobe);

    // With the file gone, any save during the second re-check would show up as the file being
    // back.
    fs::remove(look.path);
    recheck();
    EXPECT_EQ(look.panel.notice, "👍 Kestrel is still wearing the same skin.");
    EXPECT_FALSE(fs::exists(look.path)) << "the same look writes nothing";
    set_process_settings(saved_settings);
}

}  // namespace
}  // namespace morvatel
