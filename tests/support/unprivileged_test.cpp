/*
 * Checks that each failure and skip a body reports through as_unprivileged_user reaches the
 * calling test with its message, whether the body runs in the child that gave up root or, without
 * root, in place. Each case runs under a catching reporter, and its counted failures, skips and
 * message fragments are compared with what the case expects.
 */
#include "support/unprivileged.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts and joined messages of the results as_unprivileged_user handed on for one body.
struct Reported {
    int failures = 0;
    int skips = 0;
    std::string messages;
};

// What as_unprivileged_user tells the calling test, caught before it reaches this test.
Reported reported(const std::function<void()>& body) {
    testing::TestPartResultArray results;
    {
        // All threads are intercepted because without root the body runs in this process, and one
        // case fails from a thread of its own. The catcher is removed at the closing brace, so
        // this test's own expectations report normally.
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        as_unprivileged_user(body);
    }
    Reported out;
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed()) ++out.failures;
        if (result.skipped()) ++out.skips;
        out.messages += result.message();
        out.messages += '\n';
    }
    return out;
}

}  // namespace

TEST(AsUnprivilegedUser, TheCallingTestSeesWhatTheBodyReported) {
    struct Case {
        const char* what;
        std::function<void()> body;
        int failures;
        int skips;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"a body that passes", [] { EXPECT_EQ(1, 1); }, 0, 0, {}},
        {"a skip", [] { GTEST_SKIP() << "no such tool"; }, 0, 1, {"no such tool"}},
        {"a failed expectation, then more", [] {
             EXPECT_EQ(1, 2) << "one is not two";
             ADD_FAILURE() << "and another";
         }, 2, 0, {"one is not two", "and another"}},
        {"a fatal failure ends the body", [] {
             FAIL() << "stop";
             ADD_FAILURE() << "not reached";
         }, 1, 0, {"stop"}},
        {"a failure, then a skip", [] {
             ADD_FAILURE() << "broken";
             GTEST_SKIP() << "then skipped";
         }, 1, 1, {"broken", "then skipped"}},
        {"a failure on another thread of the body", [] {
             std::thread([] { ADD_FAILURE() << "from a thread"; }).join();
         }, 1, 0, {"from a thread"}},
    };
    for (const auto& c : cases) {
        const Reported r = reported(c.body);
        EXPECT_EQ(r.failures, c.failures) << c.what << "\n" << r.messages;
        EXPECT_EQ(r.skips, c.skips) << c.what << "\n" << r.messages;
        for (const auto& text : c.texts) EXPECT_NE(r.messages.find(text), std::string::npos) << c.what << ": " << text;
        // A fatal failure must end the body, so the line after FAIL() never reports.
        EXPECT_EQ(r.messages.find("not reached"), std::string::npos) << c.what;
    }
}
