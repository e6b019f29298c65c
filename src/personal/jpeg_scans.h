// The scans of a JPEG, counted from its markers as the web view's decoder meets them; nothing is
// decoded. A progressive JPEG is drawn scan by scan, and the decoder passes over every block of the
// picture for each scan however little the scan holds (one band of one component, coded as runs of
// empty blocks, takes a few bytes): a picture of a few megabytes that repeats a small scan hundreds
// of thousands of times keeps the web process busy for minutes before it is shown, at every start.
#pragma once

#include <cstdint>
#include <string_view>

#include "personal/png_animation.h"

// The most scans a JPEG may have. Real encoders write about ten (libjpeg's progressive script: 10 for
// a colour picture, 6 for a grey one) and tuned scripts a few dozen; libjpeg-turbo's own tools stop at
// 500 scans when told to guard against such files (its TurboJPEG scan limit), the same bound.
inline constexpr std::uint64_t kMaxJpegScans = 500;

// The start-of-scan markers of a JPEG from its start to its end-of-image marker (the decoder reads
// nothing after it) or to where its bytes end or break off. Segments are skipped by their length and
// the coded data of a scan is passed over to the next marker. The walk stops once more than
// kMaxJpegScans scans were met, so a count past that is "more". The bytes are read through `bytes`
// (a file's window, as for a PNG's chunks).
std::uint64_t count_jpeg_scans(const PngBytes& bytes);
std::uint64_t count_jpeg_scans(std::string_view bytes);
