// The JSON forms of the store records: field tables, key matchers, writers, readers, defaults and
// copies. Compact text is for replies, pretty text for "launcher.json".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_reader.h"
#include "core/records.h"

template <> const RecordSpec<UserTheme>& record_spec<UserTheme>();
template <> const RecordSpec<Settings>& record_spec<Settings>();
template <> const RecordSpec<Skin>& record_spec<Skin>();
template <> const RecordSpec<BgRef>& record_spec<BgRef>();
template <> const RecordSpec<AuthState>& record_spec<AuthState>();
template <> const RecordSpec<StoreShape>& record_spec<StoreShape>();

// The field position (0–14) of exactly this key; letter case matters.
std::optional<std::size_t> match_settings_key(std::string_view key);
std::optional<std::size_t> match_user_theme_key(std::string_view key);

// Writers.
std::string write_settings(const Settings& settings);
std::string write_user_theme(const UserTheme& theme);
// The pretty form of a theme standing at this nesting depth of a pretty document (0 = top level).
std::string write_user_theme_pretty(const UserTheme& theme, std::size_t depth);
std::string write_auth_state(const std::optional<AuthState>& auth);
// The member "auth":<state>, for an object being written.
std::string write_auth_entry(const std::optional<AuthState>& auth);
std::string write_store_shape(const StoreShape& store);
std::string write_store_shape_pretty(const StoreShape& store);

// Readers of JSON text (texts end with " at line L column C").
Result<StoreShape> read_store_shape(std::string_view text, const ReadContext& context = ReadContext{});
Result<Settings> read_settings(std::string_view text, const ReadContext& context = ReadContext{});
Result<UserTheme> read_user_theme(std::string_view text);
Result<std::optional<Skin>> read_skin(std::string_view text);
Result<std::optional<AuthState>> read_auth_state(std::string_view text);
Result<std::vector<BgRef>> read_bg_ref(std::string_view text);
// Readers of in-memory values: the `userTheme` member of merged settings (null is absent), and a
// command argument that holds a theme (null is an error).
Result<std::optional<UserTheme>> read_user_theme_value(const Json& value);
Result<UserTheme> read_user_theme_arg(const Json& value);

// Defaults, each a fresh value.
std::string default_auth_url();
std::string default_background_id();
std::string default_scene();
// The memory tier: 8192 from 32768 MiB installed, 4096 below 16384, 6144 between; a failed query
// counts as 16384.
std::uint32_t default_memory_mb(const MemoryQuery& memory);
std::string default_server_address();
std::string default_last_version();
std::string default_last_server();

Settings clone_settings(const Settings& settings);
UserTheme clone_user_theme(const UserTheme& theme);
