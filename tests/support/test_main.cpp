// The test programs' entry: GoogleTest's.
#include <gtest/gtest.h>

#include "personal/web_view_decoders.h"

int main(int argc, char** argv) {
    // GStreamer in the tests (decodebin, the oracle of the video check) picks the web view's decoders.
    rank_web_view_decoders();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
