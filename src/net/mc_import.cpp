/*
 * Turns an account name or id into skin picture bytes through up to three GETs, one after another.
 * run_mc_import drives the steps: the lookup answer goes through read_lookup to an id, the session
 * profile goes through read_profile to a picture address, and http_get_png fetches that address.
 * The first step that fails ends the import with its error code. The two readers take plain text
 * and touch no network, so they can be run on canned answers. spawn_mc_import puts the whole
 * sequence on a detached thread and hands the outcome back over a channel.
 */
#include "net/mc_import.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/json_depth.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "net/https_get.hpp"

namespace morvatel::mc_import {

namespace {

using json = nlohmann::json;

struct Target {
    std::string host, port = "443", target;
};

std::optional<Target> parse_https(std::string_view url) {
    constexpr std::string_view SCHEME = "https://";
    if (!url.starts_with(SCHEME)) return std::nullopt;
    std::string_view rest = url.substr(SCHEME.size());
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    Target t;
    t.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // User info, bracketed addresses and a query or fragment straight after the host are refused,
    // not interpreted.
    if (authority.empty() || authority.find_first_of("@ ?#[]") != std::string_view::npos) return std::nullopt;
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        t.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
    }
    // Checked again after the split, because ":443" leaves no host and "h:" leaves no port.
    if (authority.empty() || t.port.empty()) return std::nullopt;
    t.host = std::string(authority);
    return t;
}

std::optional<HttpsAnswer> get(std::string_view url, const std::string& ca_file, std::size_t body_limit) {
    auto t = parse_https(url);
    if (!t) return std::nullopt;
    // The time limit covers one GET, so an import by name can take three times 4 seconds and one
    // by id two times.
    return https_get({t->host, t->port, t->target}, {REQUEST_LIMIT, body_limit, ca_file, {}});
}

// The depth check comes first, so text nested too deeply is never built into a tree. The false
// argument makes a syntax error come back as a discarded value instead of an exception.
std::optional<json> parse_json(std::string_view text) {
    if (!check_json_depth(text)) return std::nullopt;
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// The pointer reaches into j and lasts as long as that value stays unchanged. A non-object, a
// missing key and a value that is not a string all give null.
const std::string* text_at(const json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Takes both letter cases but no dashes, so the 36-character dashed form of an id is refused.
bool is_hex_id(std::string_view id) {
    return id.size() == 32 && std::ranges::all_of(id, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A variable that is not set reads the same as an empty one.
std::string setting(const char* name) {
    const auto& vars = process_settings().variables;
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : std::string(trim(it->second));
}

McImportOutcome fail(McImportError code) { return Failed{code}; }

}  // namespace

AccountServices services_from_settings() {
    // The empty struct makes switched_on() false. Other values such as "true" do not switch the
    // import off.
    if (setting("MORVATEL_NO_SKIN_IMPORT") == "1") return {};
    return {setting("MORVATEL_SKIN_LOOKUP_HOST"), setting("MORVATEL_SKIN_SESSION_HOST"),
            setting("MORVATEL_SKIN_TEXTURE_HOST"), setting("MORVATEL_SKIN_CA_FILE")};
}

// The length is counted after trimming, so a caller that uses the name must trim it too, as
// run_mc_import does. The accepted characters need no escaping in a URL path.
bool validate_username(std::string_view name) {
    const std::string_view t = trim(name);
    if (t.empty() || t.size() > 16) return false;
    return std::ranges::all_of(t, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool texture_url_is_mojang(std::string_view url, std::string_view texture_host) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return false;
    std::string_view host = url.substr(sep + 3);
    host = host.substr(0, host.find('/'));
    return std::ranges::equal(host, texture_host, [](char a, char b) { return lower(a) == lower(b); });
}

// Nothing means no whole answer arrived. An HTTP error still returns its status, which the caller
// has to test before reading the body.
std::optional<TextAnswer> http_get_text(std::string_view url, const std::string& ca_file) {
    auto raw = get(url, ca_file, JSON_LIMIT);
    if (!raw) return std::nullopt;
    TextAnswer out{raw->status, {}};
    if (raw->status >= 200 && raw->status < 300) out.body = std::move(raw->body);
    return out;
}

std::optional<std::vector<std::uint8_t>> http_get_png(std::string_view url, const std::string& ca_file) {
    auto raw = get(url, ca_file, PICTURE_LIMIT);
    // Just the status and the content type are examined; the bytes are passed on undecoded.
    if (!raw || raw->status != 200 || raw->content_type != "image/png") return std::nullopt;
    return std::vector<std::uint8_t>(raw->body.begin(), raw->body.end());
}

std::optional<LookupAnswer> read_lookup(std::string_view body) {
    auto doc = parse_json(body);
    const std::string* found = doc ? text_at(*doc, "id") : nullptr;
    // The id goes into a path and into the wardrobe file: only a real one.
    if (!found || !is_hex_id(*found)) return std::nullopt;
    LookupAnswer out{*found, {}};
    // A missing name is no failure. Reading *doc is valid here because found can be non-null only
    // when the document parsed.
    if (const std::string* n = text_at(*doc, "name")) out.name = *n;
    return out;
}

// Unwraps two layers: the outer JSON lists properties, and the value of the one named "textures"
// is base64 of a second JSON document holding textures.SKIN.url. Text that cannot be decoded gives
// Unreachable, while readable text without a skin gives DefaultSkin.
std::variant<ProfileSkin, McImportError> read_profile(std::string_view body, std::string_view texture_host) {
    using E = McImportError;
    auto doc = parse_json(body);
    if (!doc) return E::Unreachable;
    // contains() has to come before [], which would insert a null member into this non-const
    // document.
    if (!doc->is_object() || !doc->contains("properties") || !(*doc)["properties"].is_array())
        return E::DefaultSkin;
    const std::string* value = nullptr;
    for (const json& entry : (*doc)["properties"]) {
        const std::string* name = text_at(entry, "name");
        // The assignment inside the condition is intended: a "textures" entry without a string
        // value leaves value null, and the search goes on to the next entry.
        if (name && *name == "textures" && (value = text_at(entry, "value"))) break;
    }
    if (!value) return E::DefaultSkin;
    auto decoded = base64_decode(trim(*value));
    if (!decoded) return E::Unreachable;
    auto textures = parse_json(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
    if (!textures) return E::Unreachable;

    ProfileSkin out;
    if (const std::string* profile_name = text_at(*textures, "profileName")) out.profile_name = *profile_name;
    const json* skin = nullptr;
    if (textures->is_object() && textures->contains("textures")) {
        const json& all = (*textures)["textures"];
        // Through a const reference, [] on a missing key is undefined, so contains() guards it.
        if (all.is_object() && all.contains("SKIN")) skin = &all["SKIN"];
    }
    const std::string* url = skin ? text_at(*skin, "url") : nullptr;
    if (!url) return E::DefaultSkin;
    if (skin->contains("metadata")) {
        const std::string* model = text_at((*skin)["metadata"], "model");
        // Any model other than "slim", or none, leaves the flag false.
        out.slim = model && *model == "slim";
    }
    if (!texture_url_is_mojang(*url, texture_host)) return E::Unreachable;
    std::string fetch = *url;
    // The host test above has already found "://", so scheme_end is a real position.
    const auto scheme_end = fetch.find("://");
    std::string scheme = fetch.substr(0, scheme_end);
    std::ranges::transform(scheme, scheme.begin(), lower);
    if (scheme != "http" && scheme != "https") return E::Unreachable;
    out.url = "https" + fetch.substr(scheme_end);
    return out;
}

McImportOutcome run_mc_import(const McImportRequest& request, const AccountServices& services) {
    using E = McImportError;
    std::string id;
    std::string first_name = "Player";
    if (const auto* by_uuid = std::get_if<ByUuid>(&request)) {
        // An id given directly skips the lookup, so it must pass the same test that read_lookup
        // applies to a fetched one.
        if (!is_hex_id(trim(by_uuid->uuid))) return fail(E::InvalidName);
        id = std::string(trim(by_uuid->uuid));
    } else {
        const auto& name = std::get<ByName>(request).name;
        if (!validate_username(name)) return fail(E::InvalidName);
        auto answer = http_get_text("https://" + services.lookup_host + "/users/profiles/minecraft/" + std::string(trim(name)),
                                    services.ca_file);
        if (!answer) return fail(E::Unreachable);
        // Statuses with a meaning of their own are sorted out before the catch-all for anything
        // but 200.
        if (answer->status == 429) return fail(E::RateLimited);
        if (answer->status == 404) return fail(E::NotFound);
        if (answer->status != 200) return fail(E::Unreachable);
        auto found = read_lookup(answer->body);
        if (!found) return fail(E::NotFound);
        id = std::move(found->id);
        if (found->name) first_name = std::move(*found->name);
    }

    // On both paths id is 32 hex digits by now, so it can go into the URL path unescaped.
    auto profile = http_get_text("https://" + services.session_host + "/session/minecraft/profile/" + id,
                                 services.ca_file);
    if (!profile) return fail(E::Unreachable);
    if (profile->status == 429) return fail(E::RateLimited);
    // An unknown account shows up here as 204, not as the lookup's 404; a 404 at this step ends as
    // Unreachable.
    if (profile->status == 204) return fail(E::NotFound);
    if (profile->status != 200) return fail(E::Unreachable);
    auto skin = read_profile(profile->body, services.texture_host);
    if (const auto* code = std::get_if<E>(&skin)) return fail(*code);
    auto& found = std::get<ProfileSkin>(skin);
    auto png = http_get_png(found.url, services.ca_file);
    if (!png) return fail(E::Unreachable);

    const std::string shown = found.profile_name.value_or("Player");
    // "Player" stands for no name given. The profile's own name wins; without it the lookup's name
    // is used, and an import by id with neither ends up as "Player".
    return Fetched{std::move(*png), id, shown == "Player" ? first_name : shown, found.slim};
}

Receiver<McImportOutcome> spawn_mc_import(McImportRequest request, AccountServices services) {
    auto [tx, rx] = make_channel<McImportOutcome>();
    try {
        // The thread owns the sender, the request and the services, so nothing it uses depends on
        // the caller's lifetime after detach().
        std::thread([tx = std::move(tx), request = std::move(request), services = std::move(services)] {
            tx.send(run_mc_import(request, services));
        }).detach();
    } catch (const std::system_error&) {
        // std::thread throws when the system cannot start a thread; the process then stops, and no
        // receiver is returned.
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
    // rx is a structured binding, which a return statement does not move from by itself, so the
    // move is spelled out.
    return std::move(rx);
}

}  // namespace morvatel::mc_import
