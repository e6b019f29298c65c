/*
 * Holds the field tables for the records of "launcher.json" and the named writers, readers and
 * defaults built on them. Each table lists its fields in declaration order, and that order is both
 * the written member order and the array-form element order. Each table is a function-local static
 * built on first use and shared by every later read and write. The writers wrap record_to_json
 * with compact or pretty output, and the readers wrap read_record_text or read_record_value.
 * Defaults are plain functions that run only when a read needs them.
 */
#include "core/records_json.h"

#include "core/constants.h"

template <>
const RecordSpec<UserTheme>& record_spec<UserTheme>() {
    // Only bgId has a fill, so every other key must be present in both forms. A two-element array
    // reads name and author, makes bgId absent, then fails at bg with "invalid length 3, expected
    // struct UserTheme with 15 elements".
    static const RecordSpec<UserTheme> spec{"UserTheme", {
        required("name", &UserTheme::name),
        required("author", &UserTheme::author),
        optional_field("bgId", &UserTheme::bgId),
        required("bg", &UserTheme::bg),
        required("panel", &UserTheme::panel),
        required("panel2", &UserTheme::panel2),
        required("line", &UserTheme::line),
        required("line2", &UserTheme::line2),
        required("line3", &UserTheme::line3),
        required("chip", &UserTheme::chip),
        required("chipHover", &UserTheme::chipHover),
        required("accent", &UserTheme::accent),
        required("accentHover", &UserTheme::accentHover),
        required("accentSoft", &UserTheme::accentSoft),
        required("cyan", &UserTheme::cyan),
    }};
    return spec;
}

template <>
const RecordSpec<Settings>& record_spec<Settings>() {
    // javaPath has no array default, so an array of five elements (nickname to userTheme) fails
    // there with "invalid length 5". An object missing javaPath just leaves it absent. The
    // memoryMb lambda takes the ReadContext, so defaulted asks the machine only when that key is
    // missing.
    static const RecordSpec<Settings> spec{"Settings", {
        required("nickname", &Settings::nickname),
        defaulted("authUrl", &Settings::authUrl, default_auth_url),
        defaulted("backgroundId", &Settings::backgroundId, default_background_id),
        defaulted("scene", &Settings::scene, default_scene),
        optional_field("userTheme", &Settings::userTheme),
        optional_field("javaPath", &Settings::javaPath).no_array_default(),
        defaulted("memoryMb", &Settings::memoryMb,
                  [](const ReadContext& context) { return default_memory_mb(context.memory); }),
        defaulted("jvmArgs", &Settings::jvmArgs, std::string()),
        defaulted("resolutionW", &Settings::resolutionW, std::uint32_t{1920}),
        defaulted("resolutionH", &Settings::resolutionH, std::uint32_t{1080}),
        defaulted("fullscreen", &Settings::fullscreen, false),
        defaulted("serverAddress", &Settings::serverAddress, default_server_address),
        defaulted("autoJoin", &Settings::autoJoin, true),
        defaulted("closeOnPlay", &Settings::closeOnPlay, false),
        optional_field("gameDir", &Settings::gameDir),
    }};
    return spec;
}

template <>
const RecordSpec<Skin>& record_spec<Skin>() {
    // The file field needs an element in array form, so ["classic"] fails with "invalid length 1".
    static const RecordSpec<Skin> spec{"Skin", {
        required("model", &Skin::model),
        optional_field("file", &Skin::file).no_array_default(),
    }};
    return spec;
}

template <>
const RecordSpec<BgRef>& record_spec<BgRef>() {
    static const RecordSpec<BgRef> spec{"BgRef", {
        required("id", &BgRef::id),
        required("name", &BgRef::name),
        required("file", &BgRef::file),
    }};
    return spec;
}

template <>
const RecordSpec<AuthState>& record_spec<AuthState>() {
    static const RecordSpec<AuthState> spec{"AuthState", {
        required("token", &AuthState::token),
        required("nick", &AuthState::nick),
        required("uuid", &AuthState::uuid),
    }};
    return spec;
}

template <>
const RecordSpec<StoreShape>& record_spec<StoreShape>() {
    // skin and auth have no array default, so any array shorter than six elements fails. An array
    // holding only the settings fails at index 1. Arrays of two to five elements fall back to
    // defaults for the middle fields, then fail at index 5.
    static const RecordSpec<StoreShape> spec{"StoreShape", {
        required("settings", &StoreShape::settings),
        optional_field("skin", &StoreShape::skin).no_array_default(),
        defaulted("backgrounds", &StoreShape::backgrounds, std::vector<BgRef>()),
        defaulted("lastVersion", &StoreShape::lastVersion, default_last_version),
        defaulted("lastServer", &StoreShape::lastServer, default_last_server),
        optional_field("auth", &StoreShape::auth).no_array_default(),
    }};
    return spec;
}

// The position returned is the field's index in the table above, so reordering a table changes
// these numbers.
std::optional<std::size_t> match_settings_key(std::string_view key) { return record_spec<Settings>().find(key); }
std::optional<std::size_t> match_user_theme_key(std::string_view key) { return record_spec<UserTheme>().find(key); }

std::string write_settings(const Settings& settings) { return dump_compact(record_to_json(settings)); }
std::string write_user_theme(const UserTheme& theme) { return dump_compact(record_to_json(theme)); }

std::string write_user_theme_pretty(const UserTheme& theme, std::size_t depth) {
    std::string out;
    // Each piece the pretty printer emits is appended to out in order.
    put_pretty_at_depth(record_to_json(theme), depth, [&](std::string_view piece) { out += piece; });
    return out;
}

// An absent state is written as null, not left out.
std::string write_auth_state(const std::optional<AuthState>& auth) { return dump_compact(record_detail::write_value(auth)); }

// Returns a bare member with no braces or comma, for splicing into an object text built piece by
// piece.
std::string write_auth_entry(const std::optional<AuthState>& auth) { return "\"auth\":" + write_auth_state(auth); }

std::string write_store_shape(const StoreShape& store) { return dump_compact(record_to_json(store)); }
std::string write_store_shape_pretty(const StoreShape& store) { return dump_pretty(record_to_json(store)); }

Result<StoreShape> read_store_shape(std::string_view text, const ReadContext& context) {
    return read_record_text<StoreShape>(text, context);
}
Result<Settings> read_settings(std::string_view text, const ReadContext& context) {
    return read_record_text<Settings>(text, context);
}
// The records below have no computed defaults, so they need no machine.
Result<UserTheme> read_user_theme(std::string_view text) { return read_record_text<UserTheme>(text, ReadContext{}); }
Result<std::optional<Skin>> read_skin(std::string_view text) {
    return read_record_text<std::optional<Skin>>(text, ReadContext{});
}
Result<std::optional<AuthState>> read_auth_state(std::string_view text) {
    return read_record_text<std::optional<AuthState>>(text, ReadContext{});
}
Result<std::vector<BgRef>> read_bg_ref(std::string_view text) {
    return read_record_text<std::vector<BgRef>>(text, ReadContext{});
}
// Because the target is optional, a null value is read as absent.
Result<std::optional<UserTheme>> read_user_theme_value(const Json& value) {
    return read_record_value<std::optional<UserTheme>>(value, ReadContext{});
}
// The target is not optional, so null reaches read_record and fails with "invalid type: null,
// expected struct UserTheme".
Result<UserTheme> read_user_theme_arg(const Json& value) { return read_record_value<UserTheme>(value, ReadContext{}); }

std::string default_auth_url() { return std::string(velmoran::kDefaultAuthUrl); }
std::string default_background_id() { return "b:space.png"; }
std::string default_scene() { return "heli"; }

// With no query the figure is 16384 and the result is 6144. For example, 65536 gives 8192, 24576
// gives 6144 and 8192 gives 4096.
std::uint32_t default_memory_mb(const MemoryQuery& memory) {
    std::optional<std::uint64_t> installed;
    // The query is called only when one is set; a query that returns nothing also leaves installed
    // empty.
    if (memory) installed = memory();
    // The figure is taken as a 32-bit number, as the tier rule has always done.
    const auto total = static_cast<std::uint32_t>(installed.value_or(16384));
    if (total >= 32768) return 8192;
    if (total < 16384) return 4096;
    return 6144;
}

std::string default_server_address() { return std::string(velmoran::kGameServerHost); }
std::string default_last_version() { return "1.21.1"; }
std::string default_last_server() { return "create"; }

// Both functions return a copy made by the record's copy constructor.
Settings clone_settings(const Settings& settings) { return settings; }
UserTheme clone_user_theme(const UserTheme& theme) { return theme; }
