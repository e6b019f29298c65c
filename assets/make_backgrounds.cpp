// Build tool: paints the two built-in backgrounds, "sunrise.png" and "sunset.png" (1376 × 768, 8-bit
// RGB), and packs them as Deflate entries into a zip that the executable carries.
//
//   make_backgrounds <output.zip>
//
// The pictures are procedural landscapes (a sky gradient, the sun and its glow, clouds or stars,
// layered hills with mist, a lake with the sky's reflection), so nothing megabyte-sized sits in the
// repository. Everything is integer-hashed noise and fixed constants: the output is the same bytes
// on every machine and every run, and the zip carries a fixed date.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Every pixel loop and the PNG header use this size, and each image buffer holds kWidth × kHeight
// pixels in row-major order.
constexpr int kWidth = 1376;
constexpr int kHeight = 768;

// --- noise -----------------------------------------------------------------------------------------

std::uint32_t hash3(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Mixes the seed, x and y with multiplies, a rotation and xor-shifts into 32 bits. The same
    // inputs give the same value on every run and machine, which keeps the pictures
    // byte-identical.
    std::uint32_t h = seed * 0x9E3779B1u;
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Dividing by 2^32 maps any hash into [0, 1), never reaching 1.
double unit(std::uint32_t h) { return static_cast<double>(h) / 4294967296.0; }

// Cubic ease: 0 maps to 0, 1 maps to 1, 0.5 maps to 0.5, and the slope is zero at both ends, so
// interpolated noise shows no creases at lattice points.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// Value noise: random heights sit at integer points and are blended with the eased fraction. For
// example, x = 2.25 blends the values at 2 and 3 with t = smooth(0.25) = 0.15625.
double noise1(double x, std::uint32_t seed) {
    const double f = std::floor(x);
    const auto i = static_cast<std::int32_t>(f);
    const double t = smooth(x - f);
    return unit(hash3(i, 0, seed)) * (1.0 - t) + unit(hash3(i + 1, 0, seed)) * t;
}

// The 2-D form blends the four corner values of the lattice cell, first along x and then along y,
// with eased weights.
double noise2(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    const double tx = smooth(x - fx), ty = smooth(y - fy);
    const double a = unit(hash3(ix, iy, seed)), b = unit(hash3(ix + 1, iy, seed));
    const double c = unit(hash3(ix, iy + 1, seed)), d = unit(hash3(ix + 1, iy + 1, seed));
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// Fractal sums, normalised to about 0..1.
double fbm1(double x, int octaves, std::uint32_t seed) {
    // Each octave raises the frequency by about two and halves the weight. Dividing by the summed
    // weights (1.96875 for six octaves) keeps the result within 0..1.
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave gets its own seed so its lattice values do not repeat those of the others.
        sum += amp * noise1(x, seed + static_cast<std::uint32_t>(o) * 101u);
        norm += amp;
        x *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

double fbm2(double x, double y, int octaves, std::uint32_t seed) {
    double sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise2(x, y, seed + static_cast<std::uint32_t>(o) * 131u);
        norm += amp;
        x *= 2.01;
        y *= 2.01;
        amp *= 0.5;
    }
    return sum / norm;
}

// --- colour ----------------------------------------------------------------------------------------

struct Rgb {
    // Channels stay as unbounded doubles while painting, so glow can push them past 255. Clamping
    // happens only in encode_png.
    double r = 0, g = 0, b = 0;
};

Rgb mix(Rgb a, Rgb b, double t) {
    // t is clamped, so callers may pass raw ratios or coverages outside 0..1.
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb add(Rgb a, Rgb b, double k) { return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k}; }
Rgb scale(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

struct Stop {
    double at;
    Rgb colour;
};

// Needs at least one stop, with stops sorted by rising `at`. Below the first stop or above the
// last, the end colour is returned.
Rgb gradient(const std::vector<Stop>& stops, double t) {
    if (t <= stops.front().at) return stops.front().colour;
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].at)
            return mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    return stops.back().colour;
}

double smoothstep(double a, double b, double x) { return smooth(std::clamp((x - a) / (b - a), 0.0, 1.0)); }

struct Image {
    std::vector<Rgb> px = std::vector<Rgb>(static_cast<std::size_t>(kWidth) * kHeight);
    // No bounds check: callers keep 0 ≤ x < kWidth and 0 ≤ y < kHeight.
    Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y) * kWidth + x]; }
};

// --- scenes ----------------------------------------------------------------------------------------

struct Ridge {
    double base;       // mean height of the ridge line, as a fraction of the picture's height
    double amplitude;  // how far it swings, same unit
    double frequency;  // features across the width
    int octaves;
    std::uint32_t seed;
    Rgb colour;
    double mist;  // how far the layer fades into the haze towards its foot
};

double ridge_y(const Ridge& r, int x) {
    const double u = static_cast<double>(x) / kWidth;
    // fbm1 is about 0..1, so (n − 0.5) × 2 swings about −1..1, and larger noise lifts the ridge
    // (smaller y). For example, base 0.55 with amplitude 0.10 puts the line between about 345.6
    // and 499.2 px.
    return (r.base - r.amplitude * (fbm1(u * r.frequency, r.octaves, r.seed) - 0.5) * 2.0) * kHeight;
}

// Paints the layers far to near over what the sky left, each fading into the haze at its foot.
void paint_ridges(Image& img, const std::vector<Ridge>& ridges, Rgb haze, int bottom) {
    for (const Ridge& r : ridges) {
        for (int x = 0; x < kWidth; ++x) {
            const double top = ridge_y(r, x);
            // Starts at the row holding the ridge line and paints down to `bottom`. Later layers
            // in the vector overwrite earlier ones, so the list order is far to near.
            for (int y = std::max(0, static_cast<int>(std::floor(top))); y < bottom; ++y) {
                // Coverage of the partially covered top pixel: with top = 100.3, row 100 gets 0.7
                // and every row below gets 1.
                const double cover = std::clamp(y + 1.0 - top, 0.0, 1.0);  // soft edge along the ridge
                // Haze grows over the first 150 px below the line, up to `mist` of the way to the
                // haze colour.
                const Rgb colour = mix(r.colour, haze, r.mist * smoothstep(0.0, 150.0, y - top));
                img.at(x, y) = mix(img.at(x, y), colour, cover);
            }
        }
    }
}

void paint_sun(Image& img, double cx, double cy, double radius, Rgb core, Rgb glow, double glow_strength, int bottom) {
    for (int y = 0; y < bottom; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            Rgb& p = img.at(x, y);
            // Two exponential falloffs, a tight one at 90 px and a wide one at 320 px, brighten
            // the whole picture. The glow is added, not mixed, so it also brightens clouds painted
            // later only where it was added before them.
            p = add(p, glow, glow_strength * (0.55 * std::exp(-d / 90.0) + 0.35 * std::exp(-d / 320.0)));
            // The disc edge is anti-aliased over one pixel: coverage runs from 1 inside radius to
            // 0 at radius + 1.
            if (d < radius + 1) p = mix(p, core, std::clamp(radius + 1 - d, 0.0, 1.0));
        }
}

Image sunrise() {
    Image img;
    // With kHeight 768, horizon is row 537 and shore is row 568. Rows between them have t > 1 and
    // take the last sky stop.
    const int horizon = static_cast<int>(0.70 * kHeight);
    const int shore = static_cast<int>(0.74 * kHeight);
    const std::vector<Stop> sky = {
        {0.00, {22, 34, 86}},   {0.30, {64, 80, 150}},  {0.55, {168, 128, 170}},
        {0.78, {246, 168, 150}}, {0.92, {255, 206, 150}}, {1.00, {255, 232, 180}},
    };
    // Only rows above the shore get sky, because the lake below is built from these rows.
    for (int y = 0; y < shore; ++y)
        for (int x = 0; x < kWidth; ++x) img.at(x, y) = gradient(sky, static_cast<double>(y) / horizon);

    const double sun_x = 0.34 * kWidth, sun_y = 0.485 * kHeight;
    paint_sun(img, sun_x, sun_y, 40, {255, 246, 214}, {255, 214, 150}, 0.75, shore);

    // Long thin clouds, lit pink from below where they face the sun.
    for (int y = static_cast<int>(0.10 * kHeight); y < static_cast<int>(0.52 * kHeight); ++y)
        for (int x = 0; x < kWidth; ++x) {
            // x is stretched far more than y (260 vs 34), which draws the noise out into long
            // horizontal streaks.
            const double n = fbm2(x / 260.0, y / 34.0, 5, 7);
            // The cloud band fades in between 10% and 22% of the height and out between 40% and
            // 52%, matching the loop's row range.
            const double band = smoothstep(0.10, 0.22, y / static_cast<double>(kHeight)) *
                                (1.0 - smoothstep(0.40, 0.52, y / static_cast<double>(kHeight)));
            const double density = smoothstep(0.52, 0.72, n) * band;
            // Lighting is 1 directly under the sun's x and falls towards 0.5 across the width.
            const double lit = 0.5 + 0.5 * std::exp(-std::abs(x - sun_x) / 500.0);
            const Rgb cloud = mix({120, 96, 150}, {255, 180, 170}, lit * (0.4 + 0.6 * y / (0.52 * kHeight)));
            img.at(x, y) = mix(img.at(x, y), cloud, density * 0.85);
        }

    const Rgb haze{238, 182, 170};
    paint_ridges(img,
                 {
                     {0.55, 0.10, 3.0, 6, 11, {150, 120, 170}, 0.65},
                     {0.61, 0.08, 4.5, 6, 23, {104, 88, 140}, 0.60},
                     {0.67, 0.05, 6.0, 5, 37, {62, 62, 104}, 0.55},
                 },
                 haze, shore);

    // The lake: the sky and hills above the shore line, mirrored, rippled and darkened.
    for (int y = shore; y < kHeight; ++y) {
        // depth runs from 0 at the shore to just under 1 at the bottom row. It scales ripples and
        // darkening.
        const double depth = static_cast<double>(y - shore) / (kHeight - shore);
        for (int x = 0; x < kWidth; ++x) {
            // The horizontal offset combines a row-wise wave whose amplitude grows with depth and
            // a small noise jitter of ±1.5 px.
            const double ripple = 6.0 * depth * std::sin(y * 0.9 + 3.0 * noise1(x / 40.0, 51)) +
                                  3.0 * (noise2(x / 60.0, y / 3.0, 53) - 0.5);
            const int sx = std::clamp(static_cast<int>(x + ripple), 0, kWidth - 1);
            // Mirrors about the shore line: row 568 samples 567, and the last row 767 samples 368.
            // This needs the sky and ridges above the shore already painted, and the lake rows
            // read only rows above shore, never their own output.
            const int sy = std::clamp(2 * shore - y - 1, 0, shore - 1);
            // The reflection is dimmed to 82% and pulled towards deep blue, from 15% at the shore
            // to 50% at the bottom.
            img.at(x, y) = mix(scale(img.at(sx, sy), 0.82), {30, 40, 80}, 0.15 + 0.35 * depth);
        }
    }

    // A dark wooded shore in front, with a row of fir trees.
    const Ridge bank{0.90, 0.06, 2.2, 4, 71, {22, 30, 44}, 0.0};
    std::vector<double> bank_top(kWidth);
    // Left of 45% of the width the bank drops lower, by up to 0.45 × 260 = 117 px at x = 0, which
    // opens the lake there.
    for (int x = 0; x < kWidth; ++x) bank_top[x] = ridge_y(bank, x) + std::max(0.0, (0.45 - x / double(kWidth))) * 260;
    for (int x = 0; x < kWidth; ++x)
        for (int y = std::max(0, static_cast<int>(bank_top[x])); y < kHeight; ++y)
            img.at(x, y) = mix(img.at(x, y), bank.colour, std::clamp(y + 1.0 - bank_top[x], 0.0, 1.0));
    // Seventy firs placed by hash, so positions and heights are the same every run.
    for (int i = 0; i < 70; ++i) {
        // Trunks fall in the right 60% of the width, where the bank is not lowered.
        const int tx = static_cast<int>(0.40 * kWidth + unit(hash3(i, 1, 91)) * 0.60 * kWidth);
        // Heights range from 40 to 130 px.
        const double h = 40 + 90 * unit(hash3(i, 2, 91));
        // The foot is set 6 px into the bank so no gap shows under the tree.
        const double foot = bank_top[std::clamp(tx, 0, kWidth - 1)] + 6;
        const double top = foot - h;
        for (int y = std::max(0, static_cast<int>(top)); y < std::min(kHeight, static_cast<int>(foot)); ++y) {
            // The half-width grows 0.26 px per row down from a 1 px tip, forming a triangle.
            const double half = (y - top) * 0.26 + 1;
            for (int x = std::max(0, static_cast<int>(tx - half)); x <= std::min(kWidth - 1, static_cast<int>(tx + half)); ++x) {
                // The outermost pixel of each row is partly covered, which softens the sides.
                const double edge = std::clamp(half - std::abs(x - tx), 0.0, 1.0);
                img.at(x, y) = mix(img.at(x, y), {16, 24, 34}, edge);
            }
        }
    }
    return img;
}

Image sunset() {
    Image img;
    // Here the sky fills every row and the last ridge covers the bottom, so no reflection pass is
    // needed.
    const int horizon = static_cast<int>(0.68 * kHeight);
    const std::vector<Stop> sky = {
        {0.00, {28, 16, 58}},   {0.30, {78, 34, 96}},    {0.58, {170, 62, 104}},
        {0.80, {236, 110, 84}}, {0.93, {252, 164, 92}},  {1.00, {255, 200, 120}},
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) img.at(x, y) = gradient(sky, static_cast<double>(y) / horizon);

    // The first stars, fading out towards the bright horizon.
    for (int y = 0; y < static_cast<int>(0.45 * kHeight); ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t h = hash3(x, y, 301);
            // Keeps roughly one pixel in 1400 in the top 45% as a star. A second hash varies its
            // brightness.
            if (h % 1400 != 0) continue;
            // Stars fade linearly from full at the top to nothing at 45% of the height.
            const double fade = 1.0 - y / (0.45 * kHeight);
            img.at(x, y) = mix(img.at(x, y), {255, 244, 230}, fade * (0.4 + 0.6 * unit(hash3(x, y, 302))));
        }

    const double sun_x = 0.68 * kWidth, sun_y = 0.64 * kHeight;
    // The sun sits at 64% of the height and is later partly hidden by the ridges painted over it.
    paint_sun(img, sun_x, sun_y, 62, {255, 214, 150}, {255, 140, 80}, 0.8, kHeight);

    // Wisps lit from below in orange.
    for (int y = static_cast<int>(0.30 * kHeight); y < static_cast<int>(0.62 * kHeight); ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double v = y / static_cast<double>(kHeight);
            const double n = fbm2(x / 340.0, y / 26.0, 5, 13);
            const double band = smoothstep(0.30, 0.40, v) * (1.0 - smoothstep(0.54, 0.62, v));
            // Only noise above 0.55 shows as cloud, which leaves gaps between the wisps.
            const double density = smoothstep(0.55, 0.75, n) * band;
            const Rgb cloud = mix({96, 40, 84}, {255, 150, 96}, smoothstep(0.35, 0.60, v));
            img.at(x, y) = mix(img.at(x, y), cloud, density * 0.8);
        }

    // Four layers, far to near. Each is darker and less misted, and the last reaches the bottom
    // edge.
    paint_ridges(img,
                 {
                     {0.62, 0.06, 2.0, 5, 41, {130, 60, 100}, 0.55},
                     {0.70, 0.07, 2.6, 5, 43, {86, 38, 82}, 0.50},
                     {0.79, 0.07, 1.8, 4, 47, {50, 24, 58}, 0.45},
                     {0.90, 0.06, 1.4, 4, 53, {22, 12, 30}, 0.25},
                 },
                 {236, 120, 110}, kHeight);
    return img;
}

// --- PNG and zip -----------------------------------------------------------------------------------

void put32(std::string& out, std::uint32_t v) {
    // Big-endian, as PNG lengths, sizes and CRCs are stored.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
void le16(std::string& out, std::uint32_t v) {
    // Little-endian, as every zip header field is stored.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

std::uint32_t crc_of(const std::string& bytes) {
    // zlib's CRC-32 is the checksum both PNG chunks and zip entries use.
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// window_bits 15: a zlib stream (PNG); -15: raw Deflate (zip).
std::string deflate(const std::string& in, int level, int window_bits) {
    z_stream z{};
    // Memory level 9 with the default strategy. Any failure ends the tool, since no partial output
    // is useful.
    if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::exit(1);
    // deflateBound gives enough room for one Z_FINISH call to finish the whole stream, so no
    // output loop is needed.
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::exit(1);
    // Trims the buffer to the bytes actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void chunk(std::string& png, const char* type, const std::string& data) {
    // The length counts only the data. The CRC below covers the type and the data.
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = type + data;
    png += body;
    put32(png, crc_of(body));
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // Picks whichever of left (a), up (b) or up-left (c) is closest to a + b − c, with ties going
    // to a and then b, as the PNG predictor requires.
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// 8-bit RGB, every row Paeth-filtered. A hashed half-step dither keeps the long gradients free of
// visible bands.
std::string encode_png(Image& img, std::uint32_t seed) {
    const std::size_t stride = kWidth * 3;
    std::vector<std::uint8_t> rgb(stride * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb& p = img.at(x, y);
            const double channel[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                // The offset lies in [−0.5, 0.5) and differs for each channel (y × 3 + c). The
                // seed differs for each image, so the two pictures get different dither.
                const double d = unit(hash3(x, y * 3 + c, seed)) - 0.5;
                // Rounding after the offset, then clamping, turns glow values above 255 into 255.
                rgb[y * stride + x * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(channel[c] + d), 0L, 255L));
            }
        }
    std::string raw;
    raw.reserve((stride + 1) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        // Filter type 4 (Paeth) comes before every row.
        raw.push_back(4);
        for (std::size_t i = 0; i < stride; ++i) {
            // Three bytes back is the same channel of the left pixel. Neighbours outside the image
            // count as 0.
            const int a = i >= 3 ? rgb[y * stride + i - 3] : 0;
            const int b = y > 0 ? rgb[(y - 1) * stride + i] : 0;
            const int c = i >= 3 && y > 0 ? rgb[(y - 1) * stride + i - 3] : 0;
            // Prediction uses unfiltered neighbours. The byte subtraction wraps modulo 256, which
            // a decoder undoes by adding.
            raw.push_back(static_cast<char>(rgb[y * stride + i] - paeth(a, b, c)));
        }
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, kWidth);
    put32(ihdr, kHeight);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, not interlaced
    chunk(png, "IHDR", ihdr);
    // Level 6 with a zlib wrapper, as PNG image data needs.
    chunk(png, "IDAT", deflate(raw, 6, 15));
    // IEND carries no data, only its length and CRC.
    chunk(png, "IEND", "");
    return png;
}

struct ZipItem {
    std::string name;
    std::string data;
};

// A plain zip: Deflate entries, no folders, no comment, one fixed date.
std::string make_zip(const std::vector<ZipItem>& items) {
    // Time and date are fixed DOS-format fields, so the archive bytes never depend on when the
    // tool runs.
    constexpr std::uint32_t kTime = 0;                                // 00:00:00
    constexpr std::uint32_t kDate = ((2024 - 1980) << 9) | (1 << 5) | 1;  // 2024-01-01
    std::string zip, central;
    for (const ZipItem& item : items) {
        // Raw Deflate at level 9: zip stores the stream without zlib's header and trailer.
        const std::string packed = deflate(item.data, 9, -15);
        // The CRC covers the uncompressed bytes. The offset is where this entry's local header
        // starts, recorded in its central entry.
        const std::uint32_t crc = crc_of(item.data), offset = static_cast<std::uint32_t>(zip.size());
        // The local and central headers share these fields in the same order. The central form
        // adds "made by" before them and disk, attributes and offset after.
        auto header = [&](std::string& out, bool is_central) {
            le32(out, is_central ? 0x02014b50 : 0x04034b50);
            if (is_central) le16(out, 20);  // made by: MS-DOS attributes, version 2.0
            le16(out, 20);                  // needed to extract
            le16(out, 0);                   // flags
            le16(out, 8);                   // Deflate
            le16(out, kTime);
            le16(out, kDate);
            le32(out, crc);
            le32(out, static_cast<std::uint32_t>(packed.size()));
            le32(out, static_cast<std::uint32_t>(item.data.size()));
            le16(out, static_cast<std::uint32_t>(item.name.size()));
            le16(out, 0);  // extra
            if (is_central) {
                le16(out, 0);  // comment
                le16(out, 0);  // disk
                le16(out, 0);  // internal attributes
                le32(out, 0);  // external attributes
                le32(out, offset);
            }
            out += item.name;
        };
        // Each local header is followed by its compressed data. The matching central entry is
        // gathered separately and appended after all entries.
        header(zip, false);
        zip += packed;
        header(central, true);
    }
    const auto central_at = static_cast<std::uint32_t>(zip.size());
    zip += central;
    // End-of-central-directory record: disk numbers 0, the entry count twice (this disk and
    // total), then the directory's size and its start offset.
    le32(zip, 0x06054b50);
    le16(zip, 0);
    le16(zip, 0);
    le16(zip, static_cast<std::uint32_t>(items.size()));
    le16(zip, static_cast<std::uint32_t>(items.size()));
    le32(zip, static_cast<std::uint32_t>(central.size()));
    le32(zip, central_at);
    le16(zip, 0);  // no comment
    return zip;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 is for wrong usage, and 1 is for I/O failure.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_backgrounds <output.zip>\n");
        return 2;
    }
    Image morning = sunrise();
    Image evening = sunset();
    const std::string zip = make_zip({{"sunrise.png", encode_png(morning, 1)}, {"sunset.png", encode_png(evening, 2)}});
    const std::string out = argv[1];
    // Writes to a side file first, so the output name is never left holding a partly written zip.
    const std::string temp = out + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(zip.data(), static_cast<std::streamsize>(zip.size()));
        if (!file) {
            std::fprintf(stderr, "make_backgrounds: cannot write %s\n", temp.c_str());
            return 1;
        }
    }
    // The output name appears only after the whole archive was written without error.
    if (std::rename(temp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "make_backgrounds: cannot rename %s\n", temp.c_str());
        return 1;
    }
    return 0;
}
