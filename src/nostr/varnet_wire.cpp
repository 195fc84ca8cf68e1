/*
 * Converts the signed join records and the server's proof to and from the binary wire form. Fields
 * carry no names there, so each decode must read in exactly the order its encode writes. Errors
 * collect in the Reader, so a decoded value means something only if the reader is still ok()
 * afterwards.
 */
#include "nostr/varnet_wire.hpp"

namespace morvatel {
namespace {

Tags read_tags(Reader& r) {
    std::size_t n = r.len(8);
    Tags tags;
    tags.reserve(n);
    // Testing ok() each round ends the loop at the first failed read instead of running through
    // the whole announced count.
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
    // Checking ok() first keeps an earlier error from being replaced by this one.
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
    // Follows the shared event fields; a credential ends without it.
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
