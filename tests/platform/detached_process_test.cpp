#include "platform/detached_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

TEST(DetachedProcess, StartsTheProgramWithItsArgumentsAsGiven) {
    TempDir tmp;
    const auto out = tmp / "out $x 'y'";
    // The argument with shell characters reaches the program as one untouched argument.
    ASSERT_TRUE(spawn_detached({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a $b `c` 'd'", out.string()})
                    .has_value());
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(out), "a $b `c` 'd'");
}

TEST(DetachedProcess, MissingProgramIsTheSystemText) {
    auto started = spawn_detached({"/nonexistent/velmoran-program"});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_FALSE(spawn_detached({}).has_value());
}
