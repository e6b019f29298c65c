// "update_install": check again, refuse anything that is not a checked HTTPS download from the
// maker's hosts, download, verify the digest, stage the new executable beside the running one and
// hand the replacement to a script that runs after the launcher has ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

class Host;

// What the installer takes from the system; tests give a fake executable, their own temporary
// folder, a recording spawner and the id of a process that has already ended.
struct UpdatePlatform {
    std::function<Result<std::filesystem::path>()> executable;
    std::filesystem::path temp;
    std::function<Status(const std::vector<std::string>&)> spawn;
    long pid = 0;
};
UpdatePlatform system_update_platform();

// The largest update body kept in memory.
inline constexpr std::uint64_t kMaxUpdateBytes = 512ull << 20;

// The name of the replacement script inside its private folder.
inline constexpr const char* kUpdateScriptName = "velmoran-update.sh";

// Whether a download host is the maker's domain or a name under it.
bool is_trusted_update_host(std::string_view host);

Result<Json> install_update(Host& host, const UpdatePlatform& platform);
