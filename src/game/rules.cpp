#include "game/rules.h"

namespace {

bool rule_applies(const Rule& rule, std::string_view os_name) {
    // Whatever the feature values say: the launcher switches none of them on.
    if (rule.features && rule.features->is_object() && !rule.features->empty()) return false;
    if (!rule.os || !rule.os->name) return true;
    return *rule.os->name == os_name;
}

}  // namespace

bool rules_allow(const std::optional<std::vector<Rule>>& rules, std::string_view os_name) {
    if (!rules || rules->empty()) return true;
    bool allowed = false;
    for (const Rule& rule : *rules)
        if (rule_applies(rule, os_name)) allowed = rule.action == "allow";
    return allowed;
}
