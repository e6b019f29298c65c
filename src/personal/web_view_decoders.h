// The decoders the web view plays VP8 and VP9 with: libavcodec's (GStreamer's libav plugin, which the
// launcher requires), ranked above every other VP8 and VP9 decoder, libvpx's among them. The video
// check's VP9 reader takes one frame from each block that holds no superframe index, as libavcodec's
// decoder does; libvpx's decodes on past the first frame, over zero bytes, into whatever follows, and
// where that first frame ends is known only by decoding it. So the decoder is chosen rather than
// followed, and the tests that hold the check against the decoders use these same ranks.
//
// GStreamer reads its feature ranks from the environment when it starts; the web process inherits the
// launcher's. A value the environment already holds is kept, ours after it: GStreamer applies the
// entries in order, so these two decoders rank as here and every other rank the user set stands.
#pragma once

#include <cstdlib>
#include <string>

// Twice GStreamer's primary rank: above libvpx's decoders (primary) and the hardware decoders, which
// rank at or a little above it.
inline constexpr const char* kWebViewDecoderRanks = "avdec_vp8:512,avdec_vp9:512";

// Before GStreamer starts in this process or in one it starts (the web process): the launcher calls
// it beside prepare_web_process_environment, the tests first thing in their main.
inline void rank_web_view_decoders() {
    const char* set = std::getenv("GST_PLUGIN_FEATURE_RANK");
    const std::string ranks = set && *set ? std::string(set) + "," + kWebViewDecoderRanks : kWebViewDecoderRanks;
    setenv("GST_PLUGIN_FEATURE_RANK", ranks.c_str(), 1);
}
