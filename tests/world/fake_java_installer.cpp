/*
 * Acts as the NeoForge installer when the arguments match the installer's shape. It checks the
 * target folder for launcher_profiles.json. It then reads the "jar" as JSON instructions and
 * carries them out in a fixed order: bulk stdout, files written under the folder, an optional FIFO
 * hold, then stderr and the exit code. The file contents and stderr bytes are given as hex and
 * decoded by from_hex.
 */
#include "world/fake_java_installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

std::string from_hex(const std::string& hex) {
    std::string out;
    // Two hex digits make one byte; an odd trailing digit is ignored, and an empty string gives an
    // empty result.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

int run_installer_role(int argc, char** argv, bool& handled) {
    // Only exactly five arguments of this shape count; for anything else, handled stays false and
    // the caller goes on.
    handled = argc == 6 && std::string(argv[1]) == "-Xmx2G" && std::string(argv[2]) == "-jar" &&
              std::string(argv[4]) == "--installClient";
    if (!handled) return 0;
    const std::filesystem::path folder = argv[5];
    if (!std::filesystem::exists(folder / "launcher_profiles.json")) {
        std::fprintf(stderr, "There is no minecraft launcher profile in %s\n", argv[5]);
        return 1;
    }
    std::stringstream jar;
    // A missing jar reads as empty, which fails to parse. Parsing without exceptions marks bad
    // input as discarded.
    jar << std::ifstream(argv[3], std::ios::binary).rdbuf();
    nlohmann::json script = nlohmann::json::parse(jar.str(), nullptr, false);
    if (script.is_discarded()) {
        std::fputs("Invalid or corrupt jarfile\n", stderr);
        return 1;
    }
    const std::string line(1023, 'o');
    // Written in chunks of at most 1023 bytes: 2500 gives 1023, 1023 and 454.
    for (std::size_t left = script.value("stdout_bytes", std::size_t{0}); left > 0;) {
        std::size_t n = std::min(left, line.size());
        std::fwrite(line.data(), 1, n, stdout);
        left -= n;
    }
    std::fflush(stdout);
    for (const auto& file : script.value("files", nlohmann::json::array())) {
        // Each entry is [relative path, hex bytes]; the parent folders are created before the file
        // is written.
        const auto target = folder / file[0].get<std::string>();
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << from_hex(file[1].get<std::string>());
    }
    if (const std::string hold = script.value("hold_at", ""); !hold.empty()) {
        // Its files are written: the test hears so (with the id to kill) and the run goes no further.
        const int fd = ::open(hold.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (fd >= 0) (void)!::write(fd, pid.data(), pid.size());
        if (fd >= 0) ::close(fd);
        // pause returns only when a signal is handled, so the loop waits until a signal ends the
        // process.
        for (;;) ::pause();
    }
    const std::string err = from_hex(script.value("stderr_hex", ""));
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stderr);
    // The exit code comes from "exit" and is 0 when that field is absent.
    return script.value("exit", 0);
}
