// fetch_json and fetch_bytes against the world over real HTTPS.
#include <gtest/gtest.h>

#include "core/constants.h"
#include "net/fetch.h"
#include "net/transport_override.h"
#include "net/error_text.h"
#include "net/hashing.h"
#include "world/world.h"

using namespace std::chrono_literals;

namespace {

// For this address fetch_json asks the mirror first, at a path that ends with the direct path; the
// direct host and path below are where a second try goes.
const std::string kDirect = "https://launchermeta.mojang.com/mc/game/version_manifest_v2.json";
const std::string kMirrorHost = "cdn.velmoran.net";
const std::string kMirrorPath = "/proxy/mojang-meta/mc/game/version_manifest_v2.json";
const std::string kDirectHost = "launchermeta.mojang.com";
const std::string kDirectPath = "/mc/game/version_manifest_v2.json";

// Flattens the world's request log into "METHOD hostpath" strings, such as "GET " + kMirrorHost +
// kMirrorPath, in arrival order, so a case can compare the exact sequence of hops.
std::vector<std::string> visited(const World& world) {
    std::vector<std::string> out;
    for (const auto& r : world.requests()) out.push_back(r.method + " " + r.host + r.path);
    return out;
}

// The fetch_bytes tests use a client with a 10 s request and 5 s connect limit; value() throws if
// make fails, which ends the test instead of carrying on with no client.
HttpClient client() { return HttpClient::make({.request_timeout = 10s, .connect_timeout = 5s}).value(); }

}  // namespace

// Each case sets up a world, fetches kDirect once, then checks the result text, the exact requests
// made and the User-Agent on each one.
TEST(FetchJson, MirrorFirstThenDirect) {
    struct Case {
        const char* name;
        std::function<void(World&)> setup;
        std::string expect;  // the document, or the error text
        std::vector<std::string> requests;
    };
    const std::string mirror_get = "GET " + kMirrorHost + kMirrorPath;
    const std::string direct_get = "GET " + kDirectHost + kDirectPath;
    const Case cases[] = {
        {"mirror answers", [](World& w) {
             // Both hosts answer, but only the mirror's body may come back, and the log must show
             // no direct request.
             w.serve_bytes(kMirrorHost, kMirrorPath, R"({"from":"mirror"})");
             w.serve_bytes(kDirectHost, kDirectPath, R"({"from":"direct"})"); },
         R"({"from":"mirror"})", {mirror_get}},
        {"mirror 200 not JSON: no second try", [](World& w) {
             // A 200 from the mirror whose body fails to parse ends the fetch: a failure to get an
             // answer sends it on to the direct host, bad content does not.
             w.serve_bytes(kMirrorHost, kMirrorPath, "not json");
             w.serve_bytes(kDirectHost, kDirectPath, R"({"from":"direct"})"); },
         "JSON error: ", {mirror_get}},
        {"mirror 404, direct answers", [](World& w) {
             // Nothing is served at the mirror path, so it answers 404 and the fetch falls back to
             // the direct host.
             w.serve_bytes(kDirectHost, kDirectPath, R"({"from":"direct"})"); },
         R"({"from":"direct"})", {mirror_get, direct_get}},
        {"mirror down, direct 404 with JSON is the document", [](World& w) {
             // With the mirror unreachable and the direct host answering 404 with a JSON body,
             // that body is parsed and returned as the document instead of being treated as an
             // error.
             w.mirror_down(true);
             w.fault(kDirectHost, kDirectPath, {.json_404 = R"({"error":"gone"})"}); },
         R"({"error":"gone"})", {mirror_get, direct_get}},
        {"mirror 500, direct 404 without JSON", [](World& w) {
             // The mirror's 500 sends the fetch on; the direct path is unserved, so its 404 body
             // is not JSON and the result is a parser error.
             w.fault(kMirrorHost, kMirrorPath, {.status = 500}); },
         "JSON error: ", {mirror_get, direct_get}},
    };
    for (const auto& c : cases) {
        // A fresh world per case, so the routes, faults and request log of one case never reach
        // the next.
        World world;
        c.setup(world);
        auto doc = fetch_json(kDirect);
        // Success and failure meet as one string: the compact dump of the document, or the error
        // text.
        std::string got = doc ? dump_compact(*doc) : doc.error();
        // Expectations ending in ": " are prefixes, because the parser's own message after them is
        // not fixed.
        if (c.expect.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.expect)) << c.name << ": " << got;
            EXPECT_GT(got.size(), c.expect.size()) << c.name;  // the parser's text follows
        } else {
            EXPECT_EQ(got, c.expect) << c.name;
        }
        EXPECT_EQ(visited(world), c.requests) << c.name;
        // Every request, mirror and direct, has to carry the launcher's User-Agent.
        for (const auto& r : world.requests()) EXPECT_EQ(r.header("User-Agent"), "VelmoranLauncher/1.0") << c.name;
    }
}

TEST(FetchJson, TransportFailures) {
    World world;
    // Both refused: the direct attempt's client text follows "HTTP error: ".
    set_transport_override({.hosts = {{kMirrorHost, 1}, {kDirectHost, 1}}, .ca_file = world.ca_file()});
    auto both = fetch_json(kDirect);
    ASSERT_FALSE(both);
    EXPECT_TRUE(both.error().starts_with("HTTP error: ")) << both.error();
    // 12 is the length of "HTTP error: ", so a longer text proves that some client text follows
    // the prefix.
    EXPECT_GT(both.error().size(), 12u);

    // An address with no mirror: one request, the address without a cause.
    world.install_transport();
    // An address on the mirror host itself has no mirror form, so fetch_json makes a single
    // request; nothing is served there yet, so it fails with the bare address.
    const std::string own = "https://cdn.velmoran.net/modpack/mods.json";
    auto direct_only = fetch_json(own);
    ASSERT_FALSE(direct_only);
    EXPECT_EQ(direct_only.error(), "HTTP request failed for " + own);
    // A 12 s delay against the scaled limit; the served "{}" would parse, so a failure here can
    // only come from the time-out.
    world.fault("cdn.velmoran.net", "/modpack/mods.json", {.delay = 12000ms});
    world.serve_bytes("cdn.velmoran.net", "/modpack/mods.json", "{}");
    // 30 s scaled to 10 s (the floor): the slow reply times out.
    EXPECT_EQ(error_text(fetch_json(own)), "HTTP request failed for " + own);
    // Two requests in all, the unserved one and the slow one; the refused attempts above never
    // reached the world, so they are not logged.
    EXPECT_EQ(world.requests().size(), 2u);
}

// fetch_bytes turns a non-2xx status into "HTTP <code> <reason>" and rejects a 200 whose body
// starts like HTML.
TEST(FetchBytes, StatusAndHtmlRules) {
    World world;
    const std::string host = "libraries.minecraft.net";
    auto url = [&](const std::string& path) { return "https://" + host + path; };
    world.fault(host, "/teapot", {.status = 418});
    world.fault(host, "/odd", {.status = 599});
    world.fault(host, "/page", {.html_on_200 = true});
    struct Case { std::string body; bool html; };
    // Only bodies starting with the lowercase or all-uppercase doctype, or with a lowercase
    // "<html", count as HTML; "<HTML", a mixed-case doctype, a leading space or a cut-off tag are
    // returned as bytes.
    const Case bodies[] = {
        {"<!doctype html><p>", true}, {"<!DOCTYPE html>", true}, {"<html><body>", true},
        {"<HTML><body>", false}, {" <html>", false}, {"<!Doctype html>", false}, {"<htm", false}, {"PK\3\4", false},
    };
    // Each body is served at /b0, /b1 and so on, in table order, so the loop below finds it by
    // index.
    for (std::size_t i = 0; i < std::size(bodies); ++i) world.serve_bytes(host, "/b" + std::to_string(i), bodies[i].body);

    auto c = client();
    EXPECT_EQ(error_text(fetch_bytes(c, url("/missing"), std::nullopt)), "HTTP 404 Not Found");
    EXPECT_EQ(error_text(fetch_bytes(c, url("/teapot"), std::nullopt)), "HTTP 418 I'm a teapot");
    // 599 has no known reason phrase, so the text falls back to "<unknown status code>".
    EXPECT_EQ(error_text(fetch_bytes(c, url("/odd"), std::nullopt)), "HTTP 599 <unknown status code>");
    EXPECT_EQ(error_text(fetch_bytes(c, url("/page"), std::nullopt)),
              "Received HTML error page instead of binary resource");
    for (std::size_t i = 0; i < std::size(bodies); ++i) {
        auto got = fetch_bytes(c, url("/b" + std::to_string(i)), std::nullopt);
        if (bodies[i].html) {
            EXPECT_EQ(error_text(got), "Received HTML error page instead of binary resource") << bodies[i].body;
        } else {
            // value_or turns an unexpected failure into "<failed>", which then shows as a mismatch
            // against the body.
            EXPECT_EQ(got.value_or("<failed>"), bodies[i].body);
        }
    }
}

// The expected hash picks the algorithm by its length and must equal the lowercase hex digest; the
// error quotes the expected value as given and the computed one in lowercase.
TEST(FetchBytes, ExpectedHashes) {
    World world;
    const std::string body = "jar bytes \x01\x02";
    world.serve_bytes("piston-data.mojang.com", "/client.jar", body);
    const std::string url = "https://piston-data.mojang.com/client.jar";
    const std::string sha1 = sha1_hex(body), sha256 = sha256_hex(body);
    // Cast through unsigned char because std::toupper is undefined for negative char values.
    auto upper = [](std::string s) {
        for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    };
    struct Case { std::optional<std::string> expected; std::string error; };
    // nullopt skips the check, and the upper-case rows show that the comparison is case-sensitive.
    const Case cases[] = {
        {std::nullopt, ""},
        {sha1, ""},
        {sha256, ""},
        {sha1_hex("other"), "checksum mismatch: expected " + sha1_hex("other") + ", got " + sha1},
        {sha256_hex("other"), "checksum mismatch: expected " + sha256_hex("other") + ", got " + sha256},
        {upper(sha1), "checksum mismatch: expected " + upper(sha1) + ", got " + sha1},
        {upper(sha256), "checksum mismatch: expected " + upper(sha256) + ", got " + sha256},
        {"", "checksum mismatch: expected , got " + sha1},  // not 64 long: compared as SHA-1
    };
    auto c = client();
    for (const auto& k : cases) {
        auto got = fetch_bytes(c, url, k.expected);
        if (k.error.empty()) {
            EXPECT_EQ(got.value_or("<failed>"), body) << k.expected.value_or("none");
        } else {
            EXPECT_EQ(error_text(got), k.error);
        }
    }
}
