// The launcher's version document and the check against the running version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_reader.h"
#include "core/result.h"

// The version document "/launcher/version.json" of the content host.
struct UpdateInfo {
    std::string version;
    std::string url;
    std::string notes;
    std::string sha256;

    bool operator==(const UpdateInfo&) const = default;
};

// The reply of "update_check".
struct UpdateCheck {
    bool available = false;
    std::string current;
    UpdateInfo info;

    bool operator==(const UpdateCheck&) const = default;
};

template <> const RecordSpec<UpdateInfo>& record_spec<UpdateInfo>();
template <> const RecordSpec<UpdateCheck>& record_spec<UpdateCheck>();

// The numbers of a version text: its "."-separated pieces that read as unsigned 64-bit numbers (one
// leading "+" allowed); every other piece is dropped. The text is not trimmed.
std::vector<std::uint64_t> version_numbers(std::string_view version);

// Whether `published` is greater than `running`, missing positions counting as 0.
bool is_newer_version(std::string_view published, std::string_view running);

// GETs the version document (10 s, no user agent, no mirror) and compares it with this launcher.
Result<UpdateCheck> check_update();

// The computed digest (64 lower-case hex digits) against the first 64 bytes of the expected one,
// letters compared without regard to case.
bool sha256_hex_equal(std::string_view computed, std::string_view expected);
