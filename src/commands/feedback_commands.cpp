// Bug reports and ideas for the makers, and their replies: the commands only
// hand work to the mailbox, which stores it and sends it on its own thread.
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commands/builtins.hpp"
#include "common/log.hpp"
#include "identity/varnet/native_identity.hpp"
#include "mailbox/mailbox.hpp"

namespace morvatel::commands {

namespace feedback {

// Cuts white space off both ends by Unicode's rules, so a no-break space goes as well as a plain
// one. Space between words stays.
std::string trim_unicode(std::string_view text) {
    auto is_space_at = [&](std::int32_t i, std::int32_t& next) {
        UChar32 c = 0;
        next = i;
        U8_NEXT(text.data(), next, static_cast<std::int32_t>(text.size()), c);
        // U8_NEXT moves next past one whole character and gives a negative c for malformed bytes.
        // Those count as text and are kept.
        return c >= 0 && u_isUWhiteSpace(c);
    };
    std::int32_t begin = 0, next = 0, size = static_cast<std::int32_t>(text.size());
    while (begin < size && is_space_at(begin, next)) begin = next;
    // UTF-8 is walked forwards only, so the end is found by remembering where the last non-space
    // character stopped. For " a b " begin is 1 and end goes to 2, then 4, which leaves "a b".
    std::int32_t end = begin;
    for (std::int32_t i = begin; i < size;) {
        bool space = is_space_at(i, next);
        i = next;
        if (!space) end = i;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). "é" is two bytes,
// C3 A9, and counts as one.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Common path of /bug and /idea. An empty or overlong message is answered here and never reaches
// the mailbox; neither case is an Error result.
CommandResult handle(std::string_view kind, CommandContext& ctx, std::span<const std::string> args) {
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) joined.push_back(' ');
        joined += args[i];
    }
    std::string body = trim_unicode(joined);
    if (body.empty()) {
        ctx.success(fmt::format("Type /{} <{}> — it goes straight to the makers.", kind,
                                kind == "bug" ? "what went wrong" : "your idea"));
        return result::Unchanged{};
    }
    // Measured after trimming, so blanks around the text do not use up the limit. The 2000 in the
    // answer is written out separately from the constant and has to change with it.
    if (scalar_count(body) > MAX_REPORT_CHARS) {
        ctx.success("Message too long (max 2000 characters).");
        return result::Unchanged{};
    }
    std::optional<std::string> persona;
    // The persona stays empty when no identity loads, and the report is queued all the same.
    if (auto id = varnet::load_identity()) persona = id->pubkey_hex;
    auto queued = native_mailbox::enqueue_and_flush(kind, body, persona);
    if (!queued) {
        log::get("morvatel_engine::commands::builtins::feedback")->warn("[mailbox] enqueue failed: {}", queued.error());
        // Claim nothing that did not happen: the report is not on this computer.
        return ctx.fail(fmt::format("Report not queued: {}", queued.error()));
    }
    ctx.success(fmt::format("{} ({})", native_mailbox::confirmation_line(queued->delivery), kind));
    return result::Unchanged{};
}

}  // namespace feedback

namespace detail {

CommandResult run_bug(CommandContext& ctx, std::span<const std::string> args) {
    return feedback::handle("bug", ctx, args);
}

CommandResult run_idea(CommandContext& ctx, std::span<const std::string> args) {
    return feedback::handle("idea", ctx, args);
}

CommandResult run_mailbox(CommandContext& ctx, std::span<const std::string>) {
    auto replies = native_mailbox::list_and_mark_read();
    if (replies.empty()) {
        ctx.success("No messages from the makers yet.");
        return result::Unchanged{};
    }
    // Prints from the front of the list and stops after MAILBOX_LINES replies.
    for (std::size_t i = 0; i < replies.size() && i < feedback::MAILBOX_LINES; ++i) ctx.success(fmt::format("📬 {}", replies[i].body));
    return result::Unchanged{};
}

}  // namespace detail
}  // namespace morvatel::commands
