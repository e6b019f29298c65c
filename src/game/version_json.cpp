/*
 * Each record_spec specialisation lists the keys one record reads and how each is treated:
 * optional_field, required or defaulted. The generic record reader uses these lists for every
 * nested record. read_version_json hands document text to that reader with plain_context.
 * read_os_rule_value reads an os condition already held as Json. match_rule_key exposes the Rule
 * key lookup to other readers.
 */
#include "game/version_json.h"

namespace {

// Nothing in these records has a default that asks the machine.
const ReadContext& plain_context() {
    // The callback returns an empty optional, so no field ever takes a value from the machine.
    static const ReadContext context{[] { return std::optional<std::uint64_t>(); }};
    return context;
}

}  // namespace

template <>
const RecordSpec<LibArtifact>& record_spec<LibArtifact>() {
    // A function-local static: the spec is built once, on the first call, and the same object is
    // returned after that.
    static const RecordSpec<LibArtifact> spec{"LibArtifact", {
        optional_field("path", &LibArtifact::path),
        optional_field("url", &LibArtifact::url),
        optional_field("sha1", &LibArtifact::sha1),
        optional_field("size", &LibArtifact::size),
    }};
    return spec;
}

template <>
const RecordSpec<ClientDownloads>& record_spec<ClientDownloads>() {
    // The client artifact is the only member, and it is required.
    static const RecordSpec<ClientDownloads> spec{"ClientDownloads", {
        required("client", &ClientDownloads::client),
    }};
    return spec;
}

template <>
const RecordSpec<AssetIndex>& record_spec<AssetIndex>() {
    static const RecordSpec<AssetIndex> spec{"AssetIndex", {
        required("url", &AssetIndex::url),
    }};
    return spec;
}

template <>
const RecordSpec<OsRule>& record_spec<OsRule>() {
    // An os condition reads only its name; other keys such as arch are skipped.
    static const RecordSpec<OsRule> spec{"OsRule", {
        optional_field("name", &OsRule::name),
    }};
    return spec;
}

template <>
const RecordSpec<Rule>& record_spec<Rule>() {
    // action is required; os and features may be absent.
    static const RecordSpec<Rule> spec{"Rule", {
        required("action", &Rule::action),
        optional_field("os", &Rule::os),
        optional_field("features", &Rule::features),
    }};
    return spec;
}

template <>
const RecordSpec<Downloads>& record_spec<Downloads>() {
    // Both members may be absent, so a library may carry neither artifact nor classifiers.
    static const RecordSpec<Downloads> spec{"Downloads", {
        optional_field("artifact", &Downloads::artifact),
        optional_field("classifiers", &Downloads::classifiers),
    }};
    return spec;
}

template <>
const RecordSpec<LibEntry>& record_spec<LibEntry>() {
    static const RecordSpec<LibEntry> spec{"LibEntry", {
        optional_field("rules", &LibEntry::rules),
        optional_field("downloads", &LibEntry::downloads),
    }};
    return spec;
}

template <>
const RecordSpec<Args>& record_spec<Args>() {
    static const RecordSpec<Args> spec{"Args", {
        optional_field("game", &Args::game),
        optional_field("jvm", &Args::jvm),
    }};
    return spec;
}

template <>
const RecordSpec<VersionJson>& record_spec<VersionJson>() {
    // id and type fall back to an empty text when absent; mainClass and libraries are required;
    // everything else may be missing.
    static const RecordSpec<VersionJson> spec{"VersionJson", {
        defaulted("id", &VersionJson::id, std::string()),
        defaulted("type", &VersionJson::type, std::string()),
        optional_field("assets", &VersionJson::assets),
        required("mainClass", &VersionJson::mainClass),
        optional_field("downloads", &VersionJson::downloads),
        optional_field("assetIndex", &VersionJson::assetIndex),
        required("libraries", &VersionJson::libraries),
        optional_field("arguments", &VersionJson::arguments),
        optional_field("inheritsFrom", &VersionJson::inheritsFrom),
    }};
    return spec;
}

Result<VersionJson> read_version_json(std::string_view bytes) {
    return read_record_text<VersionJson>(bytes, plain_context());
}

Result<std::optional<OsRule>> read_os_rule_value(const Json& value) {
    // Null is a success holding no rule, not a failure.
    if (value.is_null()) return std::optional<OsRule>();
    // The record reader would take an array as the record's array form; an os condition is only
    // ever an object.
    if (!value.is_object())
        return fail("invalid type: " + record_detail::describe(record_detail::node_from_json(value)) +
                    ", expected struct OsRule");
    auto read = read_record_value<OsRule>(value, plain_context());
    // Reader errors are passed on unchanged.
    if (!read) return fail(std::move(read.error()));
    return std::optional<OsRule>(std::move(*read));
}

// Positions follow the order the Rule spec lists its fields: action 0, os 1, features 2.
std::optional<std::size_t> match_rule_key(std::string_view key) { return record_spec<Rule>().find(key); }
