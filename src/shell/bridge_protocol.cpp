/*
 * Reads page messages and writes the shell's replies. A message must be a JSON object carrying
 * this run's random key and a known kind, and each kind names its target under its own member.
 * Replies wrap compact JSON in an ok or error envelope, with the two line separators escaped.
 */
#include "shell/bridge_protocol.h"

#include <openssl/rand.h>

#include "core/fatal.h"
#include "core/hex.h"

std::string make_run_key() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) fatal("no random bytes for the page key");
    // 32 bytes become 64 hex characters, so the key can sit inside script text as it is.
    return to_hex({reinterpret_cast<const char*>(bytes), sizeof bytes});
}

namespace {

// Constant time, so the key cannot be guessed a character at a time from how fast refusals come.
bool same_key(std::string_view a, std::string_view b) {
    // Keys of different lengths are refused at once; only same-length contents are compared in
    // constant time.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

Result<PageMessage> read_page_message(std::string_view json_text, std::string_view run_key, bool allow_test) {
    auto parsed = parse_json_limited(json_text);
    // Text that does not parse becomes null, so it meets the same refusal as any non-object.
    const Json message = parsed ? std::move(*parsed) : Json(nullptr);
    if (!message.is_object()) return fail("bridge: a message must be an object");
    const Json* key = member(message, "key");
    // An empty run key refuses every message, even one whose key is empty too.
    if (!key || !key->is_string() || run_key.empty() || !same_key(key->get_ref<const std::string&>(), run_key))
        return fail("bridge: message refused: it does not carry this run's key");
    const Json* kind = member(message, "kind");
    if (!kind || !kind->is_string()) return fail("bridge: message without a kind");

    const std::string& k = kind->get_ref<const std::string&>();
    PageMessage out;
    const char* name_key = nullptr;
    if (k == "invoke") {
        out.kind = PageMessage::Kind::Invoke;
        name_key = "cmd";
    } else if (k == "listen") {
        out.kind = PageMessage::Kind::Listen;
        name_key = "event";
    } else if (k == "shell") {
        out.kind = PageMessage::Kind::Shell;
        name_key = "op";
    } else if (k == "test" && allow_test) {
        out.kind = PageMessage::Kind::Test;
        name_key = "op";
    } else {
        return fail("bridge: unknown message kind " + k);
    }
    const Json* name = member(message, name_key);
    if (!name || !name->is_string()) return fail(std::string("bridge: message without ") + name_key);
    out.name = name->get<std::string>();
    // args may be missing, which leaves PageMessage's empty object; when present, it must be an
    // object.
    if (const Json* args = member(message, "args")) {
        if (!args->is_object()) return fail("bridge: args must be an object");
        out.args = *args;
    }
    return out;
}

std::string escape_line_separators(std::string text) {
    // In UTF-8, U+2028 is E2 80 A8 and U+2029 is E2 80 A9; in JSON they can only sit inside strings,
    // where the escape means the same character.
    // Most replies hold neither: they go back as they are.
    if (text.find('\xE2') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The i + 2 bound stops a lone E2 near the end from reading past the text. Any other E2
        // sequence is copied byte by byte.
        if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string reply_ok(std::string_view value_json) {
    std::string out;
    out.reserve(value_json.size() + 20);
    out += R"({"ok":true,"value":)";
    out += value_json;
    out += '}';
    // The added prefix and brace hold no E2 byte, so escaping after wrapping changes only
    // separators inside value_json.
    return escape_line_separators(std::move(out));
}

std::string reply_error(std::string_view text) {
    return escape_line_separators(dump_compact(Json{{"ok", false}, {"error", std::string(text)}}));
}
