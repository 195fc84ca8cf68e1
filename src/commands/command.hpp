// Chat commands: the interface every command implements, what a command may
// touch of the running game for one line, the lines it answers with and the
// result the frame carries out afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "scenario/scenario_def.hpp"
#include "common/geom.hpp"
#include "common/player_intent.hpp"
#include "entities/mob.hpp"
#include "world/item.hpp"
#include "worldgen/region_tools.hpp"

namespace morvatel {

struct World;
struct PlayerRecord;
struct Exhibit;

namespace commands {

enum class ChatLineKind : std::uint8_t { Info = 0, Echo = 1, Success = 2, Error = 3 };

struct ChatLine {
    std::string text;
    std::uint64_t stamp = 0;
    ChatLineKind kind = ChatLineKind::Info;
    bool operator==(const ChatLine&) const = default;
};

// The world-edit corners and clipboard of one player; they last as long as the slot.
struct WorldEditSlot {
    std::optional<BlockPos> pos1, pos2;
    std::optional<worldedit::Clipboard> clipboard;
};

// One local player as a command sees it.
struct CommandSlot {
    PlayerRecord* player = nullptr;
    WorldEditSlot* edit = nullptr;
    // The block under the crosshair and the face it is aimed at.
    std::optional<BlockPos> target;
    std::array<std::int32_t, 3> normal{};
};

// ---- Results: the variant index is the result's number -------------------------

namespace result {
struct Changed {};
struct Error {
    std::string text;
};
struct Unchanged {};
struct KillAllMobs {};
struct SpawnMob {
    std::array<float, 3> pos{};
    MobType mob = MobType::Cow;
};
struct PlaceAnimal {
    std::array<float, 3> pos{};
    MobType mob = MobType::Cow;
};
struct SpawnCart {};
struct ClearDroppedItems {};
struct RegionChanged {
    BlockPos min, max;
};
struct StartBuildGuide {
    std::string plan;
    BlockPos anchor;
};
struct StopBuildGuide {};
struct StartScenario {
    ScenarioDef def;
};
struct ReapplyDesigns {};
struct CommitLockedCell {
    std::uint32_t project = 0;
};
struct ReshapeBlock {
    PlanData plan;
    std::uint16_t block = 0;
};
struct OpenPainter {
    std::string target;
    std::uint8_t part = 0;
    // Bits 0–7 the kind (0 block, 1 mob part), 8–15 the part, 16–31 the block or mob kind.
    std::uint32_t target_bits = 0;
};
struct SetMannequinAnimation {
    bool on = false;
};
struct PublishDesigns {
    std::string name;
    std::vector<std::uint8_t> data;
};
struct FollowAuthor {
    std::string author;
    bool follow = false;
};
struct ListFollowing {};
struct BrowseDesigns {
    std::optional<std::string> author;
};
struct AdoptDesign {
    std::string reference;
};
struct OpenWardrobe {};
struct StartTrial {
    std::string race;
};
struct StopTrial {};
}  // namespace result

using CommandResult =
    std::variant<result::Changed, result::Error, result::Unchanged, result::KillAllMobs, result::SpawnMob,
                 result::PlaceAnimal, result::SpawnCart, result::ClearDroppedItems, result::RegionChanged,
                 result::StartBuildGuide, result::StopBuildGuide, result::StartScenario, result::ReapplyDesigns,
                 result::CommitLockedCell, result::ReshapeBlock, result::OpenPainter, result::SetMannequinAnimation,
                 result::PublishDesigns, result::FollowAuthor, result::ListFollowing, result::BrowseDesigns,
                 result::AdoptDesign, result::OpenWardrobe, result::StartTrial, result::StopTrial>;
static_assert(std::variant_size_v<CommandResult> == 25);

// Whether a cheat command's result marks the world as cheated.
bool result_marks(const CommandResult& r);

class CommandRegistry;
struct WorkshopDesk;

struct CommandContext {
    World& world;
    std::uint32_t& time_of_day;
    std::uint32_t& time_speed;
    bool& creative;
    PlayMode& play_mode;
    std::vector<CommandSlot>& slots;
    std::vector<ChatLine>& lines;
    const CommandRegistry& registry;
    bool& cheats_used;
    bool& ever_creative;
    bool& lost_pure_survival;
    std::size_t slot = 0;
    std::uint64_t stamp = 0;
    std::uint32_t world_seed = 0;
    std::uint8_t op_level = 1;
    // The world's pictures; none where the host keeps no list.
    std::vector<Exhibit>* exhibits = nullptr;
    // The Workshop's projects and designs to share; none where there is no desk.
    WorkshopDesk* workshop = nullptr;

    void info(std::string text);
    void success(std::string text);
    void error(std::string text);
    // Pushes the text as an error line and gives the matching result.
    CommandResult fail(std::string text);

    PlayerRecord* player() const;
    WorldEditSlot* edit() const;
    void mark_cheat_and_impure() {
        cheats_used = true;
        lost_pure_survival = true;
    }
};

class Command {
public:
    virtual ~Command() = default;
    virtual std::string_view name() const = 0;
    virtual std::span<const std::string_view> aliases() const { return {}; }
    virtual std::string_view help() const = 0;
    virtual std::string_view usage() const = 0;
    virtual std::uint8_t min_op_level() const = 0;
    virtual bool is_cheat() const = 0;
    virtual CommandResult execute(CommandContext& ctx, std::span<const std::string> args) const = 0;
};

class CommandRegistry {
public:
    void register_command(std::unique_ptr<Command> command);
    const Command* lookup(std::string_view name) const;
    const std::vector<std::string>& order() const { return order_; }

private:
    std::vector<std::string> order_;
    std::unordered_map<std::string, std::unique_ptr<Command>> commands_;
    std::unordered_map<std::string, std::string> aliases_;
};

}  // namespace commands
}  // namespace morvatel
