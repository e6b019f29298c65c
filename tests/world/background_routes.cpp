/*
 * Publishes background pictures on the content host of a World: each picture is served as raw
 * bytes at its URL, and a JSON manifest listing each picture's name, URL and SHA-256 is served at
 * kBackgroundManifestPath. demo_backgrounds paints its pictures in memory. night_png fills RGB
 * scanlines pixel by pixel, deflates them with zlib and wraps them in IHDR, IDAT and IEND chunks.
 * Each chunk is framed with its length and CRC-32 by chunk.
 */
#include "world/background_routes.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/constants.h"
#include "core/json.h"
#include "net/hashing.h"

namespace {

// Only the host part of kContentHost; split_url separates it from any path.
std::string content_host() { return split_url(std::string(velmoran::kContentHost)).first; }

void put32(std::string& out, std::uint32_t v) {
    // Writes big-endian, as PNG requires, shifting by 24, 16, 8 and 0: 0x0000021C gives the bytes
    // 00 00 02 1C.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// The length counts only the data, while the CRC covers the type letters plus the data. For IEND
// this gives length 0, then "IEND", then the CRC of those four letters alone.
void chunk(std::string& png, const std::string& type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    // Out-of-range t saturates, so callers can pass raw ratios such as v / 0.7, which passes 1 in
    // the lower part of the picture.
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A night sky over a dark ridge: a moon, and for `aurora` green curtains of light.
std::string night_png(int width, int height, bool aurora, Rgb top, Rgb horizon) {
    std::string raw;
    // Each row is one filter byte plus three bytes per pixel, so 960 by 540 gives 540 * 2881 =
    // 1555740 bytes.
    raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
    const double moon_x = width * (aurora ? 0.78 : 0.30), moon_y = height * 0.22, moon_r = height * 0.06;
    for (int y = 0; y < height; ++y) {
        // Filter type 0 (None) opens every scanline, so each row that follows is plain RGB.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            // The gradient reaches the horizon colour at 70% of the height and holds it below,
            // because mix clamps.
            Rgb c = mix(top, horizon, v / 0.7);
            if (aurora) {
                // Curtains: a bright lower edge that wanders across the sky, rays fading upwards.
                const double edge = 0.42 + 0.07 * std::sin(u * 7.0) + 0.03 * std::sin(u * 19.0 + 1.3);
                // Above the edge (v < edge), light fades exponentially with height over 0.16.
                // Below the edge, a Gaussian of width 0.012 cuts it off sharply.
                const double rise = v < edge ? std::exp(-(edge - v) / 0.16) : std::exp(-std::pow((v - edge) / 0.012, 2.0));
                const double fine = 0.5 + 0.5 * std::sin(u * 380.0 + 5.0 * std::sin(u * 9.0));
                const double broad = 0.5 + 0.5 * std::sin(u * 23.0 + 2.0);
                const double rays = 0.45 + 0.55 * fine * (0.4 + 0.6 * broad);
                const Rgb light = mix({70, 235, 160}, {150, 90, 220}, (edge - v) / 0.35);
                c = mix(c, light, 0.8 * rise * rays);
            }
            const double d = std::hypot(x - moon_x, y - moon_y);
            // Inside the disc the moon colour replaces the pixel. Outside it, a glow that starts
            // at 25% fades with distance over 8% of the height.
            c = mix(c, {250, 246, 226}, d < moon_r ? 1.0 : 0.25 * std::exp(-(d - moon_r) / (height * 0.08)));
            const double ridge = 0.72 + 0.05 * std::sin(u * 7.0 + (aurora ? 0.5 : 2.0)) + 0.02 * std::sin(u * 31.0);
            // Below the ridge line, the ridge gradient overwrites whatever sky, aurora or moon was
            // computed above.
            if (v > ridge) c = mix({16, 20, 34}, {8, 10, 18}, (v - ridge) / (1.0 - ridge));
            for (double channel : {c.r, c.g, c.b})
                raw.push_back(static_cast<char>(static_cast<std::uint8_t>(std::clamp(std::lround(channel), 0L, 255L))));
        }
    }
    // compressBound gives the worst-case output size. compress2 writes the real size back into
    // size, which then trims packed.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    // Bit depth 8 and colour type 2 (truecolour RGB), then compression, filter and interlace
    // methods all 0.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

}  // namespace

std::string published_background_url(const std::string& name) {
    return std::string(velmoran::kContentHost) + "/backgrounds/files/" + name;
}

void publish_background_manifest(World& world, std::string text) {
    // The manifest text is moved into the handler and returned with status 200 as JSON on every
    // GET of the manifest path.
    world.route(content_host(), "GET", kBackgroundManifestPath,
                [text = std::move(text)](const WorldRequest&) { return WorldReply::json(200, text); });
}

void publish_backgrounds(World& world, const std::vector<PublishedBackground>& backgrounds) {
    Json files = Json::array();
    for (const auto& background : backgrounds) {
        const std::string url = published_background_url(background.name);
        // The hash is taken of the same bytes that are served, so the manifest entry and the file
        // agree.
        files.push_back({{"name", background.name}, {"url", url}, {"sha256", sha256_hex(background.bytes)}});
        const auto [host, path] = split_url(url);
        world.serve_bytes(host, path, background.bytes, "image/png");
    }
    // The manifest has the form {"files":[...]}; an empty vector gives {"files":[]}.
    publish_background_manifest(world, dump_compact(Json{{"files", files}}));
}

std::vector<PublishedBackground> demo_backgrounds() {
    // Both pictures have the same size; they differ in aurora, moon position, ridge phase and sky
    // colours.
    return {
        {"northern-lights.png", night_png(960, 540, true, {6, 12, 34}, {22, 52, 78})},
        {"moonlit_valley.png", night_png(960, 540, false, {10, 14, 40}, {58, 66, 120})},
    };
}
