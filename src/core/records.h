// The records of "launcher.json": plain data, declaration order is the JSON order.
// Their JSON forms (writers, strict readers, defaults) are in records_json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UserTheme {
    std::string name;
    std::string author;
    std::optional<std::string> bgId;
    std::string bg;
    std::string panel;
    std::string panel2;
    std::string line;
    std::string line2;
    std::string line3;
    std::string chip;
    std::string chipHover;
    std::string accent;
    std::string accentHover;
    std::string accentSoft;
    std::string cyan;

    bool operator==(const UserTheme&) const = default;
};

struct Settings {
    std::string nickname;
    std::string authUrl;
    std::string backgroundId;
    std::string scene;
    std::optional<UserTheme> userTheme;
    std::optional<std::string> javaPath;
    std::uint32_t memoryMb = 0;
    std::string jvmArgs;
    std::uint32_t resolutionW = 0;
    std::uint32_t resolutionH = 0;
    bool fullscreen = false;
    std::string serverAddress;
    bool autoJoin = false;
    bool closeOnPlay = false;
    std::optional<std::string> gameDir;

    bool operator==(const Settings&) const = default;
};

struct Skin {
    std::string model;
    std::optional<std::string> file;

    bool operator==(const Skin&) const = default;
};

struct BgRef {
    std::string id;
    std::string name;
    std::string file;

    bool operator==(const BgRef&) const = default;
};

struct AuthState {
    std::string token;
    std::string nick;
    std::string uuid;

    bool operator==(const AuthState&) const = default;
};

// A value-initialised StoreShape is the all-empty store that start-up falls back to when
// "launcher.json" cannot be used: every text empty, numbers 0, flags false, optionals absent.
struct StoreShape {
    Settings settings;
    std::optional<Skin> skin;
    std::vector<BgRef> backgrounds;
    std::string lastVersion;
    std::string lastServer;
    std::optional<AuthState> auth;

    bool operator==(const StoreShape&) const = default;
};
