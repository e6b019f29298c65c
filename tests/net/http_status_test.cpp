/*
 * Checks that status_text formats a status as "HTTP", the number and its reason phrase.
 */
#include <gtest/gtest.h>

#include "net/http_client.h"

TEST(StatusText, StandardPhrases) {
    struct Case { long status; std::string text; };
    // 299 and 999 have no standard phrase, so the number is kept and a fixed placeholder takes the
    // phrase's place.
    const Case cases[] = {
        {404, "HTTP 404 Not Found"}, {500, "HTTP 500 Internal Server Error"}, {302, "HTTP 302 Found"},
        {429, "HTTP 429 Too Many Requests"}, {503, "HTTP 503 Service Unavailable"},
        {299, "HTTP 299 <unknown status code>"}, {999, "HTTP 999 <unknown status code>"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text);
}
