// Standard Base64 (RFC 4648: "+" and "/", "=" padding) and the data URLs files travel in to the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Padded to a multiple of four characters, no line breaks.
std::string base64_encode(std::string_view bytes);

// Strict: only the standard alphabet, "=" exactly where the encoding puts it, unused bits of the
// last character zero; white space and line breaks are errors. Nothing on an error.
std::optional<std::string> base64_decode(std::string_view text);

// "data:" + media type + ";base64," + the Base64 of the bytes.
std::string make_data_url(std::string_view media_type, std::string_view bytes);

// The piece of a data URL that holds the Base64 text: between the first comma and the second (or
// the end). Nothing when the text has no comma. What stands before the first comma is not examined.
std::optional<std::string_view> data_url_payload(std::string_view data_url);

// The bytes of a data URL the way a browser reads it, when it is a Base64 data URL: "data:" (any
// letter case), a header whose last parameter is ";base64", one comma and strict Base64 after it.
// Nothing for any other form (no comma in its first kilobyte, no ";base64", a second comma,
// percent-encoding, white space):
// what the launcher hands to the page as it stands must be what it measured.
std::optional<std::string> base64_data_url_bytes(std::string_view data_url);
