#include "nostr/varnet_wire.hpp"

namespace morvatel {
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

namespace {

Tags read_tags(Reader& r) {
    std::size_t n = r.len(8);
    Tags tags;
    tags.reserve(n);
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        std::size_t m = r.len(8);
        std::vector<std::string> tag;
        tag.reserve(m);
        for (std::size_t k = 0; k < m && r.ok(); ++k) tag.push_back(read_utf8(r));
        tags.push_back(std::move(tag));
    }
    return tags;
}

template <class T>
void read_event_fields(Reader& r, T& out) {
    r.raw(out.pubkey);
    out.created_at = r.u32();
    out.kind = r.u32();
    out.tags = read_tags(r);
    out.content = read_utf8(r);
    r.raw(out.id);
    out.sig = r.blob();
}

template <class T>
void write_event_fields(Writer& w, const T& v) {
    w.raw(v.pubkey);
    w.u32(v.created_at);
    w.u32(v.kind);
    w.put(v.tags);
    w.str(v.content);
    w.raw(v.id);
    w.blob(v.sig);
}

}  // namespace

std::string read_utf8(Reader& r) {
    std::string s = r.str();
    if (r.ok() && !valid_utf8(s)) {
        r.set_error("decode: text is not UTF-8");
        return {};
    }
    return s;
}

void VarnetAuthEventWire::encode(Writer& w) const {
    write_event_fields(w, *this);
    w.boolean(natural_person);
}

VarnetAuthEventWire VarnetAuthEventWire::decode(Reader& r) {
    VarnetAuthEventWire out;
    read_event_fields(r, out);
    out.natural_person = r.boolean();
    return out;
}

void VarnetCredentialWire::encode(Writer& w) const { write_event_fields(w, *this); }

VarnetCredentialWire VarnetCredentialWire::decode(Reader& r) {
    VarnetCredentialWire out;
    read_event_fields(r, out);
    return out;
}

void ServerIdentityProof::encode(Writer& w) const {
    w.str(attestation);
    w.blob(signature);
}

ServerIdentityProof ServerIdentityProof::decode(Reader& r) {
    ServerIdentityProof out;
    out.attestation = read_utf8(r);
    out.signature = r.blob();
    return out;
}

}  // namespace morvatel
