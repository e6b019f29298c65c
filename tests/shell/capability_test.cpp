/*
 * Checks which shell operations a page may call and which addresses may go to the opener.
 * check_shell_operation takes the caller (a window label and a flag) and an operation name, and
 * answers success or an error text. opener_allows answers yes or no for an address.
 */
#include "shell/capability.h"

#include <gtest/gtest.h>

#include "shell/open_rule.h"

TEST(Capability, AdmitsGrantedOperationsFromOurPageInMain) {
    const ShellCaller page{"main", true};
    for (const char* op : {"event.listen", "event.unlisten", "window.is_maximized", "window.internal_toggle_maximize",
                           "window.minimize", "window.maximize", "window.close", "window.start_dragging",
                           "window.set_title", "dialog.message", "dialog.open", "dialog.save", "opener.open_url"})
        EXPECT_TRUE(check_shell_operation(page, op)) << op;
}

TEST(Capability, RefusesEverythingElseNamingTheOperation) {
    const ShellCaller page{"main", true};
    for (const char* op : {"window.unmaximize", "window.toggle_maximize", "window.set_size", "window.set_decorations",
                           "window.show", "window.start_resize_dragging", "shell.execute", "shell.spawn",
                           "dialog.confirm", "dialog.ask", "webview.create_webview", "", "event.listen "}) {
        // Matching is exact: the empty name and a name with a trailing space are refused, and
        // every error names the operation it refused.
        auto r = check_shell_operation(page, op);
        ASSERT_FALSE(r) << op;
        EXPECT_NE(r.error().find(op), std::string::npos) << r.error();
    }
}

// A label other than "main" (empty included) or a false flag is enough to refuse, even for an
// operation granted above.
TEST(Capability, RefusesCallsFromElsewhere) {
    for (ShellCaller caller : {ShellCaller{"main", false}, ShellCaller{"other", true}, ShellCaller{"", true}})
        EXPECT_FALSE(check_shell_operation(caller, "event.listen")) << caller.window_label;
}

TEST(OpenRule, TakesOnlyTheFourPrefixesWithAWordCharacterAndMore) {
    const std::pair<const char*, bool> cases[] = {
        {"https://ab", true},        {"http://a", false},         {"http://ab", true},
        {"mailto:ab", true},         {"tel:1", false},            {"tel:12", true},
        {"https://-x", false},       {"https://_x", true},        {"C:\\games", false},
        {"/home/u", false},          {"file:///etc/passwd", false}, {"javascript:x", false},
        {"HTTPS://ab", false},       {" https://ab", false},      {"https://a\n", false},
        {"", false},                 {"https://", false},
    };
    for (auto [address, allowed] : cases) EXPECT_EQ(opener_allows(address), allowed) << address;
}
