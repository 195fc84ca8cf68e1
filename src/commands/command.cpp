/*
 * Shared ground of the chat commands: the answers a command writes into the chat lines, its access
 * to the current slot, and the registry that finds a command by name or alias. A command can be
 * looked up only once it is registered, and an unknown name gives null.
 */
#include "commands/command.hpp"

#include "sim/state/player_record.hpp"

namespace morvatel::commands {

// A result type not named here, RegionChanged for example, does not mark; a new type stays that
// way until it is added.
bool result_marks(const CommandResult& r) {
    return std::holds_alternative<result::Changed>(r) || std::holds_alternative<result::KillAllMobs>(r) ||
           std::holds_alternative<result::SpawnMob>(r) || std::holds_alternative<result::PlaceAnimal>(r) ||
           std::holds_alternative<result::SpawnCart>(r) || std::holds_alternative<result::ClearDroppedItems>(r) ||
           std::holds_alternative<result::PublishDesigns>(r) || std::holds_alternative<result::AdoptDesign>(r);
}

void CommandContext::info(std::string text) { lines.push_back({std::move(text), stamp, ChatLineKind::Info}); }
void CommandContext::success(std::string text) { lines.push_back({std::move(text), stamp, ChatLineKind::Success}); }
void CommandContext::error(std::string text) { lines.push_back({std::move(text), stamp, ChatLineKind::Error}); }

CommandResult CommandContext::fail(std::string text) {
    // The chat line takes a copy, because the next line moves the text away.
    error(text);
    return result::Error{std::move(text)};
}

PlayerRecord* CommandContext::player() const { return slot < slots.size() ? slots[slot].player : nullptr; }
WorldEditSlot* CommandContext::edit() const { return slot < slots.size() ? slots[slot].edit : nullptr; }

void CommandRegistry::register_command(std::unique_ptr<Command> command) {
    // Name and aliases are read before the command is moved into the map. Registering a name again
    // replaces the command but keeps its place in the order.
    std::string name(command->name());
    if (!commands_.contains(name)) order_.push_back(name);
    for (std::string_view alias : command->aliases()) aliases_[std::string(alias)] = name;
    commands_[name] = std::move(command);
}

const Command* CommandRegistry::lookup(std::string_view name) const {
    std::string key(name);
    // A real name wins over an alias of the same spelling.
    if (auto it = commands_.find(key); it != commands_.end()) return it->second.get();
    if (auto a = aliases_.find(key); a != aliases_.end()) {
        if (auto it = commands_.find(a->second); it != commands_.end()) return it->second.get();
    }
    return nullptr;
}

}  // namespace morvatel::commands
