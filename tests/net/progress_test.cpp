/*
 * Checks that progress events reach the host as "game:progress" with a JSON payload whose keys
 * come in one fixed order.
 */
#include "net/progress.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"

TEST(Progress, PayloadOrderAndNullFile) {
    auto host = std::make_shared<FakeHost>();
    App app;
    app.host = host;
    emit_progress(app, "assets", 300, 900, 150);
    // Neither call supplies a file, so both payloads carry "file":null rather than leaving the key
    // out.
    emit_progress_event(app, GameProgress{"done", std::nullopt, 5, 5, 0});
    auto events = host->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "game:progress");
    EXPECT_EQ(events[0].payload, R"({"stage":"assets","file":null,"done":300,"total":900,"speed":150})");
    EXPECT_EQ(events[1].payload, R"({"stage":"done","file":null,"done":5,"total":5,"speed":0})");
}
