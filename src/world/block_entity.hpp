// Block entities and face attachments, kept by position.
#pragma once

namespace morvatel {

struct WorldBlockEntities {
    void clear_block_entities() {}
};

}  // namespace morvatel
