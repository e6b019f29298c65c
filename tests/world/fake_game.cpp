/*
 * Plays the game role of the fake Java program, driven by environment variables. With no script,
 * play_default greets on both streams and prints a tick each second. With a script, run_fake_game
 * reads it line by line and runs each command. Output goes through write_all, and script texts are
 * decoded by unescape_script_text. Unknown commands are skipped.
 */
#include "world/fake_game.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// A missing variable reads as "", so callers test *env(...) for presence.
const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // On an error or a zero-byte write, the rest of the bytes is dropped without notice.
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Any name other than "err" selects standard output, including an unknown stream word in repeat.
int stream_fd(std::string_view name) { return name == "err" ? 2 : 1; }

int play_default() {
    const std::string nick = env("VELMORAN_AUTH_NICK");
    write_all(1, "[fake game] starting for " + nick + "\n");
    write_all(2, "[fake game] no window here: this is the test world's stand-in for the game\n");
    // Unset or empty gives 20 seconds; a non-numeric value parses as 0, so the game stops at once.
    const int seconds = *env("VELMORAN_FAKE_GAME_SECONDS") ? std::atoi(env("VELMORAN_FAKE_GAME_SECONDS")) : 20;
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        write_all(1, "[fake game] tick " + std::to_string(i + 1) + "\n");
    }
    write_all(1, "[fake game] stopping\n");
    return 0;
}

}  // namespace

std::string unescape_script_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end of the text is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

bool is_fake_game_run() { return *env("VELMORAN_AUTH_TOKEN") != '\0'; }

int run_fake_game() {
    const char* script_path = env("VELMORAN_FAKE_GAME_SCRIPT");
    if (!*script_path) return play_default();
    std::ifstream script(script_path);
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        // rest is the line after the command and one separator character, so "out  hi" keeps " hi"
        // with its leading space.
        const std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
        if (command == "out" || command == "err") {
            write_all(stream_fd(command), unescape_script_text(rest));
        } else if (command == "repeat") {
            long count = 0;
            std::string stream;
            words >> count >> stream;
            std::string text;
            // After the count and the stream, the text starts at the first non-space character.
            std::getline(words >> std::ws, text);
            const std::string bytes = unescape_script_text(text);
            std::string all;
            for (long i = 0; i < count; ++i) all += bytes;
            write_all(stream_fd(stream), all);
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(rest.c_str())));
        } else if (command == "wait-file") {
            while (!std::filesystem::exists(rest)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (command == "touch") {
            // Opening and then destroying a temporary ofstream creates the file, or truncates it
            // if it exists.
            std::ofstream{rest};
        } else if (command == "exit") {
            return std::atoi(rest.c_str());
        } else if (command == "signal") {
            const int sig = std::atoi(rest.c_str());
            ::signal(sig, SIG_DFL);
            ::raise(sig);
        }
    }
    // Running off the end of the script exits with 0.
    return 0;
}
