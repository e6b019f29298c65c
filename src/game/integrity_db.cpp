/*
 * Builds, writes and checks the signed record of mod digests. Writing lays out the indented text
 * by hand and stores it under kIntegrityRecordLimit. Reading takes at most that limit's bytes and
 * parses them through the IntegrityDb spec, where both fields are required. It then recomputes the
 * HMAC over integrity_signed_text of the parsed entries. Both texts come from the same ordered map
 * and the same escaper, so the signature depends only on the entries, not on the file's layout.
 */
#include "game/integrity_db.h"

#include "core/file_io.h"
#include "net/hashing.h"

namespace {

// A compact JSON string literal that keeps non-ASCII as UTF-8 and replaces invalid UTF-8 instead
// of throwing, so any name can be written.
std::string json_string(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

template <>
const RecordSpec<IntegrityDb>& record_spec<IntegrityDb>() {
    static const RecordSpec<IntegrityDb> spec{"IntegrityDb", {
        required("hashes", &IntegrityDb::hashes),
        required("signature", &IntegrityDb::signature),
    }};
    return spec;
}

std::string integrity_signed_text(const IntegrityHashes& hashes) {
    std::string out = "{";
    for (const auto& [name, hash] : hashes) {
        // Only the bare "{" has size 1, so each entry after the first gets a leading comma.
        if (out.size() > 1) out += ',';
        out += json_string(name) + ':' + json_string(hash);
    }
    return out + "}";
}

std::string sign_integrity(std::string_view key, std::string_view bytes) {
    return to_hex(hmac_sha256(key, bytes));
}

std::string integrity_file_text(const IntegrityDb& db) {
    std::string out = "{\n  \"hashes\": ";
    if (db.hashes.empty()) {
        out += "{}";
    } else {
        out += "{\n";
        bool first = true;
        for (const auto& [name, hash] : db.hashes) {
            if (!first) out += ",\n";
            first = false;
            out += "    " + json_string(name) + ": " + json_string(hash);
        }
        out += "\n  }";
    }
    return out + ",\n  \"signature\": " + json_string(db.signature) + "\n}";
}

Status write_integrity_record(const std::filesystem::path& file, const IntegrityDb& db) {
    return write_record(file, integrity_file_text(db), kIntegrityRecordLimit);
}

IntegrityHashes read_trusted_integrity(const std::filesystem::path& file, std::string_view key) {
    auto text = read_file_up_to(file, kIntegrityRecordLimit.max_bytes);
    if (!text) return {};
    auto db = read_record_text<IntegrityDb>(*text);
    if (!db) return {};
    // A read, parse or signature failure gives the same empty map as a record with no entries.
    if (sign_integrity(key, integrity_signed_text(db->hashes)) != db->signature) return {};
    return std::move(db->hashes);
}
