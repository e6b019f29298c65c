/*
 * Turns launch answers into JSON through the LaunchResult spec; an accepted launch has no error,
 * and that absent field is left out, giving {"ok":true}.
 */
#include "game/launch_job.h"

template <>
const RecordSpec<LaunchResult>& record_spec<LaunchResult>() {
    static const RecordSpec<LaunchResult> spec{"LaunchResult", {
        required("ok", &LaunchResult::ok),
        optional_field("error", &LaunchResult::error).left_out_when_absent(),
    }};
    return spec;
}

Json launch_accepted() { return record_to_json(LaunchResult{true, std::nullopt}); }

Json launch_refused(std::string error) { return record_to_json(LaunchResult{false, std::move(error)}); }
