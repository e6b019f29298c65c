/*
 * Holds the sorted list of shell operations the page is granted and checks each call against it.
 * The caller must be window "main" showing our own page, and then the operation must be in the
 * list, found by binary search. Both failures give the same refusal text.
 */
#include "shell/capability.h"

#include <algorithm>
#include <array>

namespace {

// The shell's core plug-ins' default sets, the five window grants of the capability, the dialog
// plug-in's three operations and the opener's open. Kept sorted for the lookup.
constexpr auto kGranted = std::to_array<std::string_view>({
    "app.bundle_type",
    "app.identifier",
    "app.name",
    "app.register_listener",
    "app.remove_listener",
    "app.shell_version",
    "app.supports_multiple_windows",
    "app.version",
    "dialog.message",
    "dialog.open",
    "dialog.save",
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    "opener.open_url",
    "path.basename",
    "path.dirname",
    "path.extname",
    "path.is_absolute",
    "path.join",
    "path.normalize",
    "path.resolve",
    "path.resolve_directory",
    "resources.close",
    "webview.get_all_webviews",
    "webview.internal_toggle_devtools",
    "webview.webview_position",
    "webview.webview_size",
    "window.available_monitors",
    "window.close",
    "window.current_monitor",
    "window.cursor_position",
    "window.get_all_windows",
    "window.inner_position",
    "window.inner_size",
    "window.internal_toggle_maximize",
    "window.is_closable",
    "window.is_decorated",
    "window.is_enabled",
    "window.is_focused",
    "window.is_fullscreen",
    "window.is_maximizable",
    "window.is_maximized",
    "window.is_minimizable",
    "window.is_minimized",
    "window.is_resizable",
    "window.is_visible",
    "window.maximize",
    "window.minimize",
    "window.monitor_from_point",
    "window.outer_position",
    "window.outer_size",
    "window.primary_monitor",
    "window.scale_factor",
    "window.set_title",
    "window.start_dragging",
    "window.theme",
    "window.title",
});

// Strict less-than between neighbours fails on a duplicate as well as on a misplaced name, so the
// build stops on either.
constexpr bool sorted_and_unique() {
    for (std::size_t i = 1; i < kGranted.size(); ++i)
        if (!(kGranted[i - 1] < kGranted[i])) return false;
    return true;
}
static_assert(sorted_and_unique(), "keep the granted operations sorted: the lookup is a binary search");

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const std::string_view> granted_operations() { return kGranted; }

std::string refusal_text(std::string_view operation) {
    // For "window.close" this gives "window.close not allowed: the page has no grant for this
    // operation".
    return std::string(operation) + " not allowed: the page has no grant for this operation";
}

Status check_shell_operation(const ShellCaller& caller, std::string_view operation) {
    // The caller check comes first, so a foreign page is refused even for a granted operation.
    if (caller.window_label != kMainWindowLabel || !caller.own_page) return fail(refusal_text(operation));
    // The comparison is exact and case-sensitive: "Window.close" is refused.
    if (!std::binary_search(kGranted.begin(), kGranted.end(), operation)) return fail(refusal_text(operation));
    return {};
}
