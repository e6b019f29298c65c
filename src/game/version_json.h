// Version documents: the records a client or loader version document is read into, and their strict
// reader. Only the members listed here are read; every other key is skipped. Null counts as absent
// for optional members; a key given twice in one object, a member of the wrong type and anything
// after the document fail the read with a text that names the key, the line and column, and the
// record ("struct LibArtifact").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_reader.h"
#include "core/result.h"

struct LibArtifact {
    std::optional<std::string> path;  // below the libraries folder
    std::optional<std::string> url;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
};

struct ClientDownloads {
    LibArtifact client;
};

struct AssetIndex {
    std::string url;
};

struct OsRule {
    std::optional<std::string> name;
};

struct Rule {
    std::string action;
    std::optional<OsRule> os;
    std::optional<Json> features;  // kept unparsed: only whether it is a non-empty object matters
};

struct Downloads {
    std::optional<LibArtifact> artifact;
    // Looked up by classifier name only. A name given twice keeps the last one.
    std::optional<std::map<std::string, LibArtifact>> classifiers;
};

struct LibEntry {
    std::optional<std::vector<Rule>> rules;
    std::optional<Downloads> downloads;
};

// Argument lists stay unparsed: each element is a string or an object with rules and a value.
struct Args {
    std::optional<std::vector<Json>> game;
    std::optional<std::vector<Json>> jvm;
};

struct VersionJson {
    std::string id;
    std::string type;
    std::optional<std::string> assets;  // the asset index id; users take "legacy" when absent
    std::string mainClass;
    std::optional<ClientDownloads> downloads;
    std::optional<AssetIndex> assetIndex;
    std::vector<LibEntry> libraries;
    std::optional<Args> arguments;
    std::optional<std::string> inheritsFrom;
};

template <> const RecordSpec<LibArtifact>& record_spec<LibArtifact>();
template <> const RecordSpec<ClientDownloads>& record_spec<ClientDownloads>();
template <> const RecordSpec<AssetIndex>& record_spec<AssetIndex>();
template <> const RecordSpec<OsRule>& record_spec<OsRule>();
template <> const RecordSpec<Rule>& record_spec<Rule>();
template <> const RecordSpec<Downloads>& record_spec<Downloads>();
template <> const RecordSpec<LibEntry>& record_spec<LibEntry>();
template <> const RecordSpec<Args>& record_spec<Args>();
template <> const RecordSpec<VersionJson>& record_spec<VersionJson>();

// The whole byte content of a version document.
Result<VersionJson> read_version_json(std::string_view bytes);

// For rules held in memory (argument entries): null gives absent, an object is read by key, any
// other value fails.
Result<std::optional<OsRule>> read_os_rule_value(const Json& value);
// The field position of a Rule key ("action", "os", "features"); other keys are skipped.
std::optional<std::size_t> match_rule_key(std::string_view key);
