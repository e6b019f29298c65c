// as_unprivileged_user: runs a test body as a user that permission bits bind.
//
// Root reads and writes through any mode, so a test of a read-only file or an unlistable folder would
// prove nothing as root (the way CI runs). Under root the body runs in a forked child that has given up
// root for good ("nobody": supplementary groups cleared, then group and user ids set); otherwise it
// runs here, as it is. Assertions that fail in the child fail the calling test, with their file, line
// and message, and so does a child that crashes or cannot drop its rights. A body that skips
// (GTEST_SKIP) skips the calling test, which still fails when anything failed.
//
// The child sees a copy of the process: what it changes in memory stays there, files are shared. It
// must reach what it uses as "nobody" (a TempDir made inside the body is the child's own).
#pragma once

#include <functional>

void as_unprivileged_user(const std::function<void()>& body);

// Whether bodies run in a child (the process runs as root).
bool unprivileged_runs_in_child();
