/*
 * Fetches the launcher's version document from the content host and decides whether it names a
 * newer launcher. The record specs tell the record reader which fields must be present and which
 * default to empty. check_update fetches and parses the document, then is_newer_version compares
 * its numeric pieces with the running kAppVersion. sha256_hex_equal is the digest comparison used
 * when an update is installed.
 */
#include "app/update_check.h"

#include <chrono>
#include <charconv>

#include "core/constants.h"
#include "net/http_client.h"

template <>
const RecordSpec<UpdateInfo>& record_spec<UpdateInfo>() {
    static const RecordSpec<UpdateInfo> spec{"UpdateInfo", {
        required("version", &UpdateInfo::version),
        required("url", &UpdateInfo::url),
        defaulted("notes", &UpdateInfo::notes, std::string()),
        defaulted("sha256", &UpdateInfo::sha256, std::string()),
    }};
    return spec;
}

template <>
const RecordSpec<UpdateCheck>& record_spec<UpdateCheck>() {
    static const RecordSpec<UpdateCheck> spec{"UpdateCheck", {
        required("available", &UpdateCheck::available),
        required("current", &UpdateCheck::current),
        required("info", &UpdateCheck::info),
    }};
    return spec;
}

std::vector<std::uint64_t> version_numbers(std::string_view version) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        // With dot at npos the length stays npos, so the last piece runs to the end of the text:
        // "1.20.3" gives the pieces "1", "20" and "3".
        std::string_view piece = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (piece.starts_with('+')) piece.remove_prefix(1);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // from_chars would take a "-" or stop early; the whole piece must be digits.
        const bool digits_only = !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
        // A piece that is not all digits is dropped rather than read as 0, so later numbers shift
        // left: "1.x.2" gives [1, 2], and "2.0-beta" gives only [2].
        if (digits_only && error == std::errc() && end == piece.data() + piece.size()) numbers.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return numbers;
}

bool is_newer_version(std::string_view published, std::string_view running) {
    const auto a = version_numbers(published);
    const auto b = version_numbers(running);
    // The loop runs to the longer list, reading missing places as 0: "1.2" against "1.2.0" ends
    // equal, so the result is false; "1.10" against "1.9" is true because 10 > 9.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::uint64_t x = i < a.size() ? a[i] : 0;
        const std::uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

Result<UpdateCheck> check_update() {
    using namespace std::chrono_literals;
    // The document holds a version, an address and a digest: 1 MiB is far more than it needs.
    auto client = HttpClient::make({.request_timeout = 10s, .max_body_bytes = 1u << 20});
    if (!client) return fail(client.error());
    const std::string url = std::string(velmoran::kContentHost) + "/launcher/version.json";
    auto reply = client->send({.url = url});
    if (!reply) return fail("не удалось проверить обновления: " + reply.error());
    // Only a 2xx reply is parsed; a redirect or an error page is turned into a failure text before
    // its body is read.
    if (reply->status < 200 || reply->status > 299)
        return fail("проверка обновлений: " + status_text(reply->status));
    auto info = read_record_text<UpdateInfo>(reply->body);
    if (!info) return fail(info.error());

    const std::string running(velmoran::kAppVersion);
    // An equal version is not newer, so available is false and the install command refuses.
    return UpdateCheck{is_newer_version(info->version, running), running, std::move(*info)};
}

bool sha256_hex_equal(std::string_view computed, std::string_view expected) {
    // Only the first 64 bytes of the expected digest are compared, so trailing text after it is
    // ignored; the computed one must be exactly 64 long.
    if (computed.size() != 64 || expected.size() < 64) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < 64; ++i)
        if (lower(computed[i]) != lower(expected[i])) return false;
    return true;
}
