#include "core/base64.h"

#include <array>
#include <cstdint>

#include "core/text.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = decode_table();

}  // namespace

namespace {

std::size_t encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes the Base64 form of `bytes` at `to`, which has room for encoded_size(bytes.size()) characters.
void encode_into(char* to, std::string_view bytes) {
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, to += 4) {
        const std::uint32_t v = std::uint32_t{from[i]} << 16 | std::uint32_t{from[i + 1]} << 8 | from[i + 2];
        to[0] = kAlphabet[v >> 18 & 63];
        to[1] = kAlphabet[v >> 12 & 63];
        to[2] = kAlphabet[v >> 6 & 63];
        to[3] = kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{from[i]} << 16;
        if (rest == 2) v |= std::uint32_t{from[i + 1]} << 8;
        to[0] = kAlphabet[v >> 18 & 63];
        to[1] = kAlphabet[v >> 12 & 63];
        to[2] = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        to[3] = '=';
    }
}

}  // namespace

// Both write in place, into one string of the final size: pictures of several megabytes pass here on
// their way to the page, and workshop previews of tens of megabytes at every reading of the list.
std::string base64_encode(std::string_view bytes) {
    std::string out(encoded_size(bytes.size()), '\0');
    encode_into(out.data(), bytes);
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::int8_t d[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                d[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after "="
            d[k] = kDecode[static_cast<unsigned char>(c)];
            if (d[k] < 0) return std::nullopt;
        }
        const std::uint32_t v = static_cast<std::uint32_t>(d[0]) << 18 | static_cast<std::uint32_t>(d[1]) << 12 |
                                static_cast<std::uint32_t>(d[2]) << 6 | static_cast<std::uint32_t>(d[3]);
        if (padding == 2 && (v & 0xffff) != 0) return std::nullopt;  // bits beyond the data
        if (padding == 1 && (v & 0xff) != 0) return std::nullopt;
        out[length++] = static_cast<char>(v >> 16);
        if (padding < 2) out[length++] = static_cast<char>(v >> 8 & 0xff);
        if (padding < 1) out[length++] = static_cast<char>(v & 0xff);
    }
    out.resize(length);
    return out;
}

std::string make_data_url(std::string_view media_type, std::string_view bytes) {
    std::string out = "data:";
    out += media_type;
    out += ";base64,";
    const std::size_t at = out.size();
    out.resize(at + encoded_size(bytes.size()));
    encode_into(out.data() + at, bytes);
    return out;
}

std::optional<std::string_view> data_url_payload(std::string_view data_url) {
    const auto first = data_url.find(',');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = data_url.substr(first + 1);
    return rest.substr(0, rest.find(','));
}

std::optional<std::string> base64_data_url_bytes(std::string_view data_url) {
    // A media type and its parameters are short: a header of kilobytes is no data URL the launcher
    // makes or takes.
    const auto comma = data_url.substr(0, 1024).find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // The header as a browser takes it: ASCII blanks at its end dropped, and ";" with any spaces
    // before the Base64 mark. Only the header is lowered; the rest may be megabytes.
    std::string header = ascii_lower(data_url.substr(0, comma));
    while (!header.empty() && std::string_view(" \t\n\f\r").find(header.back()) != std::string_view::npos)
        header.pop_back();
    if (!header.starts_with("data:") || !header.ends_with("base64")) return std::nullopt;
    std::string_view before = std::string_view(header).substr(0, header.size() - 6);
    while (before.ends_with(' ')) before.remove_suffix(1);
    if (!before.ends_with(';')) return std::nullopt;
    // No comma, "%" or blank is Base64, so the strict reader refuses what a browser would read otherwise.
    return base64_decode(data_url.substr(comma + 1));
}
