/*
 * Tests how a body cap stops a response: the client-wide max_body_bytes, the per-request max_size
 * and fetch_json's cap. Replies come from a World, including streams that never end and
 * gzip-labelled bodies built with zlib. The cap is inclusive: a body of exactly the cap is kept,
 * and one byte more fails with "response body larger than N bytes". Bodies are counted as sent,
 * not as unpacked, and an announced length past the cap is refused before any bytes reach the
 * caller.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/fetch.h"
#include "net/http_client.h"
#include "world/world.h"

TEST(HttpBodyLimit, ABodyPastTheLimitFailsTheRequest) {
    World world;
    world.serve_bytes("cdn.velmoran.net", "/big.bin", std::string(100000, 'x'));

    // One byte below the 100000-byte body, so the client must refuse it.
    auto limited = HttpClient::make({.max_body_bytes = 99999});
    auto over = limited->send({.url = "https://cdn.velmoran.net/big.bin"});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "response body larger than 99999 bytes");

    // Equal to the body size and accepted, so the limit allows exactly max_body_bytes.
    auto exact = HttpClient::make({.max_body_bytes = 100000});
    auto fits = exact->send({.url = "https://cdn.velmoran.net/big.bin"});
    ASSERT_TRUE(fits.has_value()) << fits.error();
    EXPECT_EQ(fits->body.size(), 100000u);
}

// A document without end stops growing at its cap, with a text that says so, on the mirror and on the
// direct address alike.
TEST(HttpBodyLimit, AnEndlessDocumentEndsAtItsCap) {
    World world;
    // Each call yields another 64 KiB of '[', so the reply never ends and never becomes valid
    // JSON; only the cap can stop it.
    auto endless = [](const WorldRequest&) {
        return WorldReply{.stream = [] { return std::optional<std::string>(std::string(64 << 10, '[')); }};
    };
    world.route("launchermeta.mojang.com", "GET", "/mc/game/version_manifest_v2.json", endless);
    world.route("cdn.velmoran.net", "GET", "/proxy/mojang-meta/mc/game/version_manifest_v2.json", endless);
    // The cap is 1u << 20 = 1048576 bytes, the number in the expected error text.
    auto doc = fetch_json("https://launchermeta.mojang.com/mc/game/version_manifest_v2.json", 1u << 20);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "HTTP error: response body larger than 1048576 bytes");
    // Hitting the cap on the mirror sends the fetch on to the direct address, which hits it too:
    // two requests.
    EXPECT_EQ(world.requests().size(), 2u);
}

namespace {

// gzip of `zeros` zero bytes, a piece at a time: a small reply that would unpack to a large body.
std::string gzip_of_zeros(std::size_t zeros) {
    z_stream z{};
    // windowBits 15 + 16 asks zlib for a gzip wrapper rather than a plain zlib stream; level 9
    // keeps the output small.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    const std::string piece(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    // Feeds at most one 1 MiB piece of zeros per round and marks the last round with Z_FINISH.
    for (std::size_t left = zeros;;) {
        const std::size_t take = std::min(left, piece.size());
        left -= take;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(take);
        // Drains deflate until it leaves room in the buffer, since a full buffer means more output
        // may be pending.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

// The whole body in one piece, then the end of the connection.
WorldReply once_until_close(std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    // until_close: the end of the body is the connection closing, with no length announced.
    WorldReply reply{.headers = std::move(headers), .until_close = true};
    reply.stream = [body = std::move(body), sent = false]() mutable -> std::optional<std::string> {
        // exchange returns the old flag, so the first call sends the body and every later call
        // ends the stream.
        if (std::exchange(sent, true)) return std::nullopt;
        return body;
    };
    return reply;
}

}  // namespace

// The launcher asks for no coding, so none is undone: what is hashed and capped is what was sent.
TEST(HttpBodyLimit, BodiesArriveAsSentWhateverCodingTheyAreLabelledWith) {
    World world;
    // 256 MiB of zeros packs to about 250 KiB, so an unpacked body would overrun the 1 MiB cap
    // while the packed form fits.
    const std::string packed = gzip_of_zeros(256u << 20);  // about 250 KiB
    ASSERT_LT(packed.size(), 1u << 20);
    world.route("cdn.velmoran.net", "GET", "/transfer-coded", [&](const WorldRequest&) {
        return once_until_close(packed, {{"Transfer-Encoding", "gzip"}});
    });
    world.route("cdn.velmoran.net", "GET", "/content-coded", [&](const WorldRequest&) {
        WorldReply reply = WorldReply::bytes(packed);
        reply.headers.emplace_back("Content-Encoding", "gzip");
        return reply;
    });
    auto client = HttpClient::make({.request_timeout = std::chrono::seconds(20), .max_body_bytes = 1u << 20}).value();
    for (const std::string path : {"/transfer-coded", "/content-coded"}) {
        auto kept = client.send({.url = "https://cdn.velmoran.net" + path});
        ASSERT_TRUE(kept) << path << ": " << kept.error();
        // Equal to the packed bytes; had the client unpacked them, the 256 MiB would have failed
        // the cap.
        EXPECT_TRUE(kept->body == packed) << path << ": " << kept->body.size() << " bytes";

        std::string streamed;
        // send_to hands the body over in pieces, and their concatenation must match the packed
        // bytes too.
        auto sent = client.send_to({.url = "https://cdn.velmoran.net" + path, .max_size = 1u << 20},
                                   [&](std::string_view piece) {
                                       streamed.append(piece);
                                       return Status{};
                                   });
        ASSERT_TRUE(sent) << path << ": " << sent.error();
        EXPECT_TRUE(streamed == packed) << path << ": " << streamed.size() << " bytes";
    }
}

// A length past the cap is refused from the headers; a body that keeps coming stops at the cap.
TEST(HttpBodyLimit, TheRequestsCapHoldsForTheAnnouncedLengthAndTheBytes) {
    World world;
    // Builds a route that streams 64 KiB pieces of 'e' forever, announcing the given length or
    // none.
    auto endless = [](std::optional<std::uint64_t> announced) {
        return [announced](const WorldRequest&) {
            WorldReply reply;
            reply.length = announced;
            reply.stream = [] { return std::optional<std::string>(std::string(64 << 10, 'e')); };
            return reply;
        };
    };
    // An announced length of 10^15 bytes is far past the 1 MiB cap.
    world.route("cdn.velmoran.net", "GET", "/announced", endless(1'000'000'000'000'000ull));
    world.route("cdn.velmoran.net", "GET", "/endless", endless(std::nullopt));
    world.route("cdn.velmoran.net", "GET", "/fits", [](const WorldRequest&) {
        return once_until_close(std::string(1u << 20, 'f'), {});
    });
    auto client = HttpClient::make({.request_timeout = std::chrono::seconds(20)}).value();
    const std::string too_large = "response body larger than 1048576 bytes";

    struct Case {
        const char* path;
        bool stream;
        std::uint64_t at_most;  // bytes taken before the end
    };
    // An announced length past the cap is refused before any byte reaches the callback; without a
    // length, up to the full 1 MiB may be delivered before the stop.
    const Case cases[] = {
        {"/announced", true, 0},
        {"/announced", false, 0},
        {"/endless", true, 1u << 20},
        {"/endless", false, 1u << 20},
    };
    for (const auto& c : cases) {
        std::uint64_t taken = 0;
        const HttpRequest request{.url = std::string("https://cdn.velmoran.net") + c.path, .max_size = 1u << 20};
        auto r = c.stream ? client.send_to(request, [&](std::string_view piece) {
            taken += piece.size();
            return Status{};
        }) : client.send(request);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error(), too_large) << c.path << (c.stream ? ", streamed" : ", kept");
        // last_failure gives BodyTooLarge both for the header check and for the byte count.
        EXPECT_EQ(client.last_failure(), HttpFailure::BodyTooLarge) << c.path;
        EXPECT_LE(taken, c.at_most) << c.path;
    }
    // A HEAD reply announces a length without a body: nothing to refuse.
    auto head = client.send({.method = HttpRequest::Method::Head, .url = "https://cdn.velmoran.net/announced",
                             .max_size = 1u << 20});
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 200);
    // Exactly the cap, without a length: taken whole.
    auto fits = client.send({.url = "https://cdn.velmoran.net/fits", .max_size = 1u << 20});
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->body.size(), 1u << 20);
}
