// Where the checkout and the shared vectors are, for tests that read fixtures.
// Kept out of every other file's compile flags so cached objects stay valid
// for a checkout at another path.
#pragma once

namespace morvatel::test {
const char* source_dir();
const char* shared_dir();
}  // namespace morvatel::test
