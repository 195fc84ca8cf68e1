// A GUI over a headless GL context at 1280x720, for tests that draw real
// windows and read back what the kit laid out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "render/gl_context.hpp"
#include "ui/gui_integration.hpp"

namespace morvatel::testing {

struct HeadlessGui : ::testing::Test {
    void SetUp() override {
        auto made = GlContext::create_headless();
        ASSERT_TRUE(made.has_value()) << made.error();
        gl = std::move(*made);
        gl->make_current();
        gui.emplace(nullptr, nullptr, 1280, 720);
    }
    std::unique_ptr<GlContext> gl;
    std::optional<GuiIntegration> gui;
};

}  // namespace morvatel::testing
