// The page's capability: which of the shell's own operations the page may call.
//
// The launcher's 45 commands never pass through here; they go straight to the dispatcher. Everything
// else the page asks of the shell ("event.listen", "dialog.message", "window.minimize", …) runs only
// when it is granted and the caller is our own page in window "main"; any other call is refused with
// a text that names the operation, before anything happens.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

inline constexpr std::string_view kMainWindowLabel = "main";

struct ShellCaller {
    std::string_view window_label;  // the window whose web view sent the call
    bool own_page = false;          // the web view shows our embedded page (our scheme, our host)
};

// The granted operations, resolved once: "plugin.operation" names, sorted.
std::span<const std::string_view> granted_operations();

// Ok when the call may run; otherwise the refusal text.
Status check_shell_operation(const ShellCaller& caller, std::string_view operation);

std::string refusal_text(std::string_view operation);
