// Bounds of every text the launcher keeps in a file of its own: the store's members, a colour
// theme's texts and a workshop work's. Each fits what the text holds (a path, a file name, an id made
// of a file name, an address, a nickname, JVM arguments, a token…): far above what a person types or
// a server sends, far below what would slow every write of the file. Counted in characters, which is
// also what the page's fields count (a field of N UTF-16 units never holds more than N characters).
//
// The store's save step holds every settings change to them, whichever command makes it, and
// start-up gives a stored value past them its default (core/store_file.h); the workshop list's writer
// and reader hold its works to them, and a theme file is written only within them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/result.h"

// A bound and what the refusal calls the text: "<what> длиннее <max_chars> символов".
struct TextBound {
    std::string_view what;
    std::size_t max_chars;
};

// The figures by what a text holds.
inline constexpr std::size_t kMaxNicknameChars = 64;       // a player's name; the game's own stop at 16
inline constexpr std::size_t kMaxIdentifierChars = 64;     // a short name the launcher or a server picks
inline constexpr std::size_t kMaxFileNameChars = 255;      // one file name (NAME_MAX bytes on Linux)
inline constexpr std::size_t kMaxBackgroundIdChars = 2 + kMaxFileNameChars;  // "b:" or "u:" and a file name
inline constexpr std::size_t kMaxPathChars = 4096;         // a whole path (PATH_MAX bytes on Linux)
inline constexpr std::size_t kMaxAddressChars = 2048;      // a web address
inline constexpr std::size_t kMaxServerAddressChars = 300; // a host name (253 at most) and a port, with blanks
inline constexpr std::size_t kMaxJvmArgsChars = 8192;      // the player's JVM options
inline constexpr std::size_t kMaxTokenChars = 8192;        // a session token the account server hands out
inline constexpr std::size_t kMaxThemeNameChars = 100;
inline constexpr std::size_t kMaxThemeAuthorChars = 100;
inline constexpr std::size_t kMaxThemeColourChars = 64;
inline constexpr std::size_t kMaxWorkTitleChars = 100;
inline constexpr std::size_t kMaxWorkAuthorChars = 100;
inline constexpr std::size_t kMaxWorkDescriptionChars = 2000;

// The store's texts ("launcher.json").
inline constexpr TextBound kNicknameBound{"Никнейм", kMaxNicknameChars};
inline constexpr TextBound kAuthUrlBound{"Адрес сервера аккаунтов", kMaxAddressChars};
inline constexpr TextBound kBackgroundIdBound{"Идентификатор фона", kMaxBackgroundIdChars};
inline constexpr TextBound kSceneBound{"Название сцены", kMaxIdentifierChars};
inline constexpr TextBound kJavaPathBound{"Путь к Java", kMaxPathChars};
inline constexpr TextBound kJvmArgsBound{"Аргументы JVM", kMaxJvmArgsChars};
inline constexpr TextBound kServerAddressBound{"Адрес игрового сервера", kMaxServerAddressChars};
inline constexpr TextBound kGameDirBound{"Путь к папке игры", kMaxPathChars};
inline constexpr TextBound kSkinModelBound{"Модель скина", kMaxIdentifierChars};
inline constexpr TextBound kSkinFileBound{"Имя файла скина", kMaxFileNameChars};
inline constexpr TextBound kBgRefNameBound{"Название фона", kMaxFileNameChars};
inline constexpr TextBound kBgRefFileBound{"Путь к файлу фона", kMaxPathChars};
inline constexpr TextBound kLastVersionBound{"Версия игры", kMaxIdentifierChars};
inline constexpr TextBound kLastServerBound{"Идентификатор сервера", kMaxIdentifierChars};
inline constexpr TextBound kTokenBound{"Токен сессии", kMaxTokenChars};
inline constexpr TextBound kSessionNickBound{"Никнейм сессии", kMaxNicknameChars};
inline constexpr TextBound kSessionUuidBound{"UUID игрока", kMaxIdentifierChars};

// A theme's texts, in the store, a theme file and the workshop list alike.
inline constexpr TextBound kThemeNameBound{"Название темы", kMaxThemeNameChars};
inline constexpr TextBound kThemeAuthorBound{"Автор темы", kMaxThemeAuthorChars};
inline constexpr TextBound kThemeBackgroundIdBound{"Фон темы", kMaxBackgroundIdChars};

// A workshop work's own texts ("workshop.json"); its theme keeps the theme's.
inline constexpr TextBound kWorkIdBound{"Идентификатор работы", kMaxIdentifierChars};
inline constexpr TextBound kWorkTitleBound{"Название работы", kMaxWorkTitleChars};
inline constexpr TextBound kWorkAuthorBound{"Автор работы", kMaxWorkAuthorChars};
inline constexpr TextBound kWorkDescriptionBound{"Описание работы", kMaxWorkDescriptionChars};

// The twelve colours of a theme in field order, which is also their order in a theme file.
struct ThemeColour {
    const char* key;
    std::string UserTheme::*member;
};
inline constexpr std::array<ThemeColour, 12> kThemeColours{{
    {"bg", &UserTheme::bg},
    {"panel", &UserTheme::panel},
    {"panel2", &UserTheme::panel2},
    {"line", &UserTheme::line},
    {"line2", &UserTheme::line2},
    {"line3", &UserTheme::line3},
    {"chip", &UserTheme::chip},
    {"chipHover", &UserTheme::chipHover},
    {"accent", &UserTheme::accent},
    {"accentHover", &UserTheme::accentHover},
    {"accentSoft", &UserTheme::accentSoft},
    {"cyan", &UserTheme::cyan},
}};

// Characters of UTF-8 text; a byte that starts no character counts as one.
std::size_t character_count(std::string_view text);

// Whether the text keeps its bound. Looks at no more of the text than the bound needs, so a text of
// megabytes costs no more than one at the bound.
bool fits_bound(std::string_view text, TextBound bound);
// Fails with "<what> длиннее <max_chars> символов" when the text is past its bound.
Status check_bound(std::string_view text, TextBound bound);

// Fails with a text naming the first text of the theme past its bound: the name, the author, the
// background id and the twelve colours.
Status check_theme_texts(const UserTheme& theme);
