// dispatch_command: the page's only way into the native side.
//
// The shell hands every page call here, one at a time, on its command thread (the window's own
// controls excepted, see is_window_command, and the check commands, which have a thread of their own,
// see is_check_command). The name is matched exactly against the launcher's 45 commands; the row's
// named arguments are read by key and type; the body runs to its end; the reply is compact JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

// What became of one call.
struct DispatchReply {
    enum class Kind {
        Ok,        // text is the compact JSON reply
        Error,     // text is the body's error text: the page's call is rejected with it
        Rejected,  // text is the shell's rejection (unknown command, missing or ill-typed argument)
    };
    Kind kind;
    std::string text;
};

// The window's own controls (win_minimize, win_maximize, win_close, win_is_maximized). They are
// answered at once, beside a running command: the shell runs them on its main loop, and the
// one-at-a-time rule does not count them.
bool is_window_command(std::string_view name);

// The commands that measure what the player brings (a picture or a video, a video in a child process
// of its own) and those that share their files: they run one at a time, in arrival order, on a
// thread of their own beside the others, so that no other command (Play, the store) waits behind a
// measurement.
bool is_check_command(std::string_view name);

// args must be a JSON object (the page sends {} for a command without arguments).
DispatchReply dispatch_command(const AppHandle& app, std::string_view name, const Json& args);

// The 45 names, in table order.
const std::vector<std::string_view>& command_names();
