/*
 * Hands out BUNDLED_PLANS as a span, so callers view the table's pairs without copying them.
 */
#include <string_view>
#include <utility>

#include "world/plan_registry.hpp"

namespace morvatel::plan_registry {

namespace {
#include "bundled_plans.inc"
}  // namespace

std::span<const std::pair<std::string_view, std::string_view>> bundled_documents() { return BUNDLED_PLANS; }

}  // namespace morvatel::plan_registry
