// What /ws works on beyond the world: the Workshop projects, the name staged
// for sharing and the list of published redesigns last browsed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "save/workshop_projects.hpp"

namespace morvatel::commands {

// Three texts: the label shown, the author, the reference handed back to adopt.
struct BrowseEntry {
    std::string label, author, reference;
};

struct WorkshopDesk {
    WorkshopProjects& projects;
    std::optional<std::string>& pending_publish;
    const std::vector<BrowseEntry>& browse_entries;
};

}  // namespace morvatel::commands
