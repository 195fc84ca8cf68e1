/*
 * Passes the command-line words after the program name to run_worldtool and exits with its result.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "worldgen/worldtool.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return morvatel::worldgen::run_worldtool(args, std::cout, std::cerr);
}
