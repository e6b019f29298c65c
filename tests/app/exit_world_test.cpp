// What the launcher finishes after its window has closed and before the process ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/startup.h"
#include "personal/skin_sync.h"
#include "support/gate.h"
#include "support/test_app.h"
#include "world/account_routes.h"
#include "world/world.h"

using namespace std::chrono_literals;

// A skin change still queued when the window closes reaches the server before the process ends, so
// the next sign-in does not bring the older skin back. Download runs are told to stop.
TEST(FinishBeforeExit, SendsTheSkinChangesStillQueued) {
    World world(0.5);  // an upload may take 5 s
    AccountServer account(world);
    // The first upload is held at the server until the window has closed.
    Gate first_upload;
    const auto release = first_upload.opened_at_exit();
    std::atomic<int> arrived{0};
    account.answer("profile/skin", [&](const WorldRequest&) {
        if (arrived++ == 0) first_upload.pass();
        return WorldReply::json(200, R"({"ok":true})");
    });
    TestApp t;
    AppState& state = t.start();

    spawn_skin_upload("https://velmoran.net", "tok", "data:image/png;base64,AAAA", "slim", false);
    for (int i = 0; i < 2000 && account.requests("profile/skin").empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(account.requests("profile/skin").size(), 1u);
    // Made while the first is on its way: it waits in the queue when the window closes.
    spawn_skin_upload("https://velmoran.net", "tok", std::nullopt, "classic", true);
    std::thread closing([&] { finish_before_exit(*t.app); });
    for (int i = 0; i < 2000 && !state.closing.closing(); ++i) std::this_thread::sleep_for(5ms);
    first_upload.open();
    closing.join();

    const auto uploads = account.requests("profile/skin");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_NE(uploads[1].body.find(R"("reset":true)"), std::string::npos) << uploads[1].body;
    EXPECT_TRUE(wait_for_skin_uploads(0ms));
    EXPECT_TRUE(state.closing.closing());
}
