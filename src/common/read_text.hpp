// Texts in records are UTF-8: reading one that is not fails the read.
#pragma once

#include <string>

#include "common/binary.hpp"
#include "common/text.hpp"

namespace morvatel {

inline std::string read_utf8_text(Reader& r) {
    std::string s = r.str();
    if (r.ok() && !valid_utf8(s)) {
        r.set_error("decode: text is not UTF-8");
        return {};
    }
    return s;
}

}  // namespace morvatel
