// The GLSL 450 sources of every world and overlay stage. One common prelude
// (camera block, lighting terms) is put in front of each stage's body.
#pragma once

#include <string>
#include <string_view>

namespace morvatel::shaders {

enum class Stage {
    VsMain, VsPlant, VsMicro, VsParticle, VsBlit, VsWire, VsCrosshair,
    FsMain, FsPlant, FsAvatar, FsCrack, FsDecal, FsPainting, FsPaintingAlpha, FsWater, FsTransparent,
    FsParticle, FsBlit, FsWire, FsCrosshair,
};

bool is_vertex(Stage s);
// Full source text of a stage, prelude included.
std::string source(Stage s);
std::string_view name(Stage s);

}  // namespace morvatel::shaders
