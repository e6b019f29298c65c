// The test programs' entry: GoogleTest's, after the video probe mode, so that a test program measures
// videos in children of its own as the launcher does (personal/video_probe.h).
#include <gtest/gtest.h>

#include "personal/video_probe.h"

int main(int argc, char** argv) {
    if (auto code = run_video_probe_if_asked(argc, argv)) return *code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
