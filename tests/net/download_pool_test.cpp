#include "net/download_pool.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"
#include "support/temp_dir.h"

// Nothing to fetch: one event and no request at all (the addresses could not be reached).
TEST(DownloadPool, EverythingCompleteGivesOneEvent) {
    TempDir dir;
    write_file(dir / "a", "aaa");
    write_file(dir / "b", "bbbbb");
    auto host = std::make_shared<FakeHost>();
    auto app = std::make_shared<App>();
    app->host = host;
    std::vector<DownloadTask> tasks{
        {"https://unreachable.invalid/a", dir / "a", std::nullopt, 3},
        {"https://unreachable.invalid/b", dir / "b", std::nullopt, 5},
        {"https://unreachable.invalid/c", dir / "b", std::nullopt, std::nullopt},  // same destination
    };
    ASSERT_TRUE(download_all(app, "assets", std::move(tasks), 20));
    auto events = host->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, R"({"stage":"assets","file":null,"done":8,"total":8,"speed":0})");
}
