// Headless pictures of the Workshop: the face painter and the room with its
// projects blown up.
#pragma once

#include <string>
#include <vector>

namespace morvatel {

int run_shot_painter(const std::vector<std::string>& args);
int run_shot_workshop(const std::vector<std::string>& args);

}  // namespace morvatel
