/*
 * Walks UTF-8 text one sequence at a time through utf8_step, and the other helpers here build on
 * that one decoder: testing for and stripping control characters, trimming and splitting at
 * Unicode white space, replacing ill-formed bytes with U+FFFD, lower-casing through GLib, and
 * percent-encoding. Each loop advances by the step's length, which is at least one byte in every
 * case, so every loop ends even on arbitrary bytes. Functions that return string_view pieces point
 * into the caller's text and live only as long as it does.
 */
#include "core/text.h"

#include <glib.h>

#include <memory>

// Checks the lead byte first, then narrows the second byte's range for that lead, so overlong
// forms, surrogates and values past U+10FFFF are refused. On failure the length is the number of
// bytes checked so far, so the next step starts at the byte that broke the sequence: for E2 28 A1
// the step is {1, U+FFFD, false}, and 28 is then read as '('.
Utf8Step utf8_step(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, lead, true};
    std::size_t need = 0;
    char32_t code = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 are left out because they could only encode values below 0x80, which would be an
    // overlong form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {1, 0xFFFD, false};
    }
    for (std::size_t j = 1; j <= need; ++j) {
        // The text ends mid-sequence, so the j bytes from the lead to the end form one ill-formed
        // piece.
        if (at + j >= text.size()) return {j, 0xFFFD, false};
        const auto c = static_cast<unsigned char>(text[at + j]);
        // Only the second byte gets the narrowed range; later bytes only need to be continuation
        // bytes.
        const bool fits = j == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!fits) return {j, 0xFFFD, false};
        // Each continuation byte adds six bits: E2 82 AC gives ((0x2 << 6) | 0x02) << 6 | 0x2C =
        // U+20AC.
        code = (code << 6) | (c & 0x3F);
    }
    return {need + 1, code, true};
}

bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool has_control_character(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        // Ill-formed bytes never count as control characters, even a lone byte 0x85, which on its
        // own is a continuation byte and not U+0085.
        if (step.valid && is_control_character(step.code)) return true;
        at += step.length;
    }
    return false;
}

std::string without_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        // The step's original bytes are copied, so ill-formed input stays ill-formed in the
        // output.
        if (!step.valid || !is_control_character(step.code)) out.append(text.substr(at, step.length));
        at += step.length;
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// Where the white space at the start ends.
std::size_t skip_leading_ws(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid || !is_unicode_white_space(step.code)) break;
        at += step.length;
    }
    return at;
}

// Where the white space at the end begins (never before `from`).
std::size_t trailing_ws_start(std::string_view text, std::size_t from) {
    std::size_t end = text.size();
    // The scan runs backwards, and stopping at `from` keeps the end from crossing what
    // skip_leading_ws already consumed.
    while (end > from) {
        // Step back to the start of the last sequence (at most three continuation bytes).
        std::size_t start = end - 1;
        while (start > from && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const Utf8Step step = utf8_step(text, start);
        // The decode must end exactly at `end`; if it doesn't, the bytes stepped over were not one
        // whole sequence, and the scan stops there, treating them as non-space.
        if (!step.valid || start + step.length != end || !is_unicode_white_space(step.code)) break;
        end = start;
    }
    return end;
}

}  // namespace

std::string_view trim_ws(std::string_view text) {
    const std::size_t begin = skip_leading_ws(text, 0);
    // The trailing search starts at begin, so all-space text gives begin == size and an empty
    // view, never a negative length.
    return text.substr(begin, trailing_ws_start(text, begin) - begin);
}

bool is_blank(std::string_view text) { return trim_ws(text).empty(); }

std::vector<std::string_view> split_ws(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (true) {
        at = skip_leading_ws(text, at);
        if (at >= text.size()) break;
        std::size_t end = at;
        while (end < text.size()) {
            const Utf8Step step = utf8_step(text, end);
            // Ill-formed bytes belong to a piece and never act as a separator.
            if (step.valid && is_unicode_white_space(step.code)) break;
            end += step.length;
        }
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, at);
        if (step.valid)
            out.append(bytes.substr(at, step.length));
        else
            out.append("\xEF\xBF\xBD");
        at += step.length;
    }
    return out;
}

// Any ill-formed byte of the native name becomes U+FFFD, so two different file names can yield the
// same text.
std::string path_to_utf8(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

std::string to_lower_unicode(std::string_view text) {
    // g_utf8_strdown expects valid UTF-8, so the text is made valid before lowering.
    const std::string valid = to_valid_utf8(text);
    // g_utf8_strdown stops at a NUL, so each NUL-separated piece is lowered on its own.
    std::string out;
    out.reserve(valid.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t nul = valid.find('\0', at);
        const std::size_t end = nul == std::string::npos ? valid.size() : nul;
        if (end > at) {
            std::unique_ptr<gchar, decltype(&g_free)> lowered(
                g_utf8_strdown(valid.data() + at, static_cast<gssize>(end - at)), &g_free);
            // A null result adds nothing for that piece.
            if (lowered) out.append(lowered.get());
        }
        if (nul == std::string::npos) break;
        // NUL bytes stay in place between the lowered pieces, so "A\0B" becomes "a\0b".
        out.push_back('\0');
        at = nul + 1;
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble comes first, then the low one: a space (0x20) becomes "%20" and a
            // byte 0xC3 becomes "%C3".
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}
