// velmoran-video-probe: the child the launcher measures one background video in (personal/video_probe.h).
#include "personal/video_probe.h"

int main(int argc, char** argv) {
    return run_video_probe(argc, argv);
}
