/*
 * Reads the machine id from the first candidate file that holds non-blank text, and builds a
 * processor description from PROCESSOR_IDENTIFIER or else from the first processor block of
 * /proc/cpuinfo. Both files go through read_small_file, which caps reads at
 * kMachineIdFileMaxBytes. A failed read counts like an empty file, so each result falls back to an
 * empty string instead of failing.
 */
#include "platform/machine_id.h"

#include <array>
#include <cstdlib>
#include <cstdint>
#include <optional>

#include "core/file_io.h"
#include "core/text.h"

namespace {

// A machine id is 32 hexadecimal digits and a line feed; anything much larger is not one.
constexpr std::uint64_t kMachineIdFileMaxBytes = 4096;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    auto text = read_file_up_to(path, kMachineIdFileMaxBytes);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The value of "key<blanks>: value" when the line's key is exactly `key`.
std::optional<std::string_view> cpuinfo_value(std::string_view line, std::string_view key) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim_ws(line.substr(0, colon)) != key) return std::nullopt;
    return trim_ws(line.substr(colon + 1));
}

}  // namespace

std::string machine_identifier_from(std::span<const std::filesystem::path> candidates) {
    for (const auto& path : candidates) {
        auto text = read_small_file(path);
        if (!text) continue;
        // Trimming first means a file holding only white space is skipped like an unreadable one,
        // and the next candidate is tried.
        std::string id(trim_ws(*text));
        if (!id.empty()) return id;
    }
    return {};
}

std::string machine_identifier() {
    static const std::array<std::filesystem::path, 2> candidates{"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return machine_identifier_from(candidates);
}

std::string processor_description_from_cpuinfo(std::string_view cpuinfo) {
    std::string vendor, family, model, stepping;
    while (!cpuinfo.empty()) {
        const auto end = cpuinfo.find('\n');
        const std::string_view line = cpuinfo.substr(0, end);
        // With no line feed left, end is npos and the whole rest is consumed, so the loop ends
        // after the last line.
        cpuinfo.remove_prefix(end == std::string_view::npos ? cpuinfo.size() : end + 1);
        // A blank line ends the first processor's block; the others repeat it.
        if (is_blank(line)) {
            // Blank lines before any wanted field are skipped. The first blank line after one ends
            // the scan, so a text listing four cores yields only the first block's fields.
            if (!vendor.empty() || !family.empty() || !model.empty() || !stepping.empty()) break;
            continue;
        }
        // A line matches at most one key, and cpuinfo_value compares the whole trimmed key, so
        // "model name" never fills model.
        if (auto v = cpuinfo_value(line, "vendor_id")) vendor = *v;
        else if (auto f = cpuinfo_value(line, "cpu family")) family = *f;
        else if (auto m = cpuinfo_value(line, "model")) model = *m;
        else if (auto s = cpuinfo_value(line, "stepping")) stepping = *s;
    }
    if (vendor.empty() && family.empty() && model.empty() && stepping.empty()) return {};
    // Missing fields stay empty: a text with only vendor_id gives "Family  Model  Stepping ,
    // GenuineIntel".
    return "Family " + family + " Model " + model + " Stepping " + stepping + ", " + vendor;
}

std::string processor_description() {
    if (const char* value = std::getenv("PROCESSOR_IDENTIFIER")) {
        const std::string text(value);
        // A value that is not valid UTF-8 gives an empty string; cpuinfo is not consulted then.
        return to_valid_utf8(text) == text ? text : std::string();
    }
    return processor_description_from_cpuinfo(read_small_file("/proc/cpuinfo").value_or(""));
}
