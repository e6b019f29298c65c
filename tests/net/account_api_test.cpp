// The account API's pure parts: addresses, request bodies, the reply as read, the sign-in reply and
// the fingerprint.
#include <gtest/gtest.h>

#include "net/account_api.h"
#include "net/hashing.h"

// Any number of trailing slashes on the base is trimmed before /api/ and the path are added. A
// path below the host, such as /accounts, is kept.
TEST(AccountApiUrl, TrailingSlashesOfTheBaseAreDropped) {
    for (const char* base : {"https://velmoran.net", "https://velmoran.net/", "https://velmoran.net///"})
        EXPECT_EQ(account_api_url(base, "auth/login"), "https://velmoran.net/api/auth/login") << base;
    EXPECT_EQ(account_api_url("https://velmoran.net/accounts/", "auth/logout"),
              "https://velmoran.net/accounts/api/auth/logout");
}

// write_body gives JSON with no spaces and with members in key byte order. Empty strings and
// spaces inside values are kept as they are.
TEST(AccountBodies, CompactWithKeysInByteOrder) {
    EXPECT_EQ(write_body(LoginBody{.hwid = "ab12", .nick = "Player", .password = " p a s s "}),
              R"({"hwid":"ab12","nick":"Player","password":" p a s s "})");
    EXPECT_EQ(write_body(RegisterBody{.nick = "", .password = ""}), R"({"nick":"","password":""})");
    EXPECT_EQ(write_body(TokenBody{.token = "t-1"}), R"({"token":"t-1"})");
    // Quotes, backslashes, control characters and non-ASCII text survive as JSON strings.
    EXPECT_EQ(write_body(RegisterBody{.nick = "Игрок", .password = "a\"b\\c\n"}),
              "{\"nick\":\"Игрок\",\"password\":\"a\\\"b\\\\c\\n\"}");
}

// read_auth_reply always yields a record. ok is true only for the JSON boolean true. token, nick
// and uuid take only string values and otherwise stay empty. error is set only from a string, even
// an empty one. A non-object reply reads as not ok with nothing else set.
TEST(AuthReplyReading, MemberByMember) {
    struct Case {
        const char* reply;
        bool ok;
        const char* token;
        const char* nick;
        const char* uuid;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"({"ok":true})", true, "", "", "", std::nullopt},
        {R"({"ok":true,"token":"t","nick":"N","uuid":"u","extra":[1]})", true, "t", "N", "u", std::nullopt},
        {R"({"ok":true,"token":5,"nick":null,"uuid":{"a":1}})", true, "", "", "", std::nullopt},
        {R"({"ok":1})", false, "", "", "", std::nullopt},
        {R"({"ok":"true"})", false, "", "", "", std::nullopt},
        {R"({"ok":false,"error":""})", false, "", "", "", ""},
        {R"({"ok":false,"error":5})", false, "", "", "", std::nullopt},
        {R"({"error":"Забанен"})", false, "", "", "", "Забанен"},
        {R"([{"ok":true}])", false, "", "", "", std::nullopt},
        {R"("ok")", false, "", "", "", std::nullopt},
        {"null", false, "", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const AuthReply r = read_auth_reply(Json::parse(c.reply));
        EXPECT_EQ(r.ok, c.ok) << c.reply;
        EXPECT_EQ(r.token, c.token) << c.reply;
        EXPECT_EQ(r.nick, c.nick) << c.reply;
        EXPECT_EQ(r.uuid, c.uuid) << c.reply;
        EXPECT_EQ(r.error, c.error) << c.reply;
    }
}

// record_to_json leaves out a disengaged optional instead of writing null. An engaged but empty
// error string is still written.
TEST(AuthResultForm, AbsentMembersAreLeftOutNotNull) {
    EXPECT_EQ(dump_compact(record_to_json(AuthResult{true, AuthState{"t", "N", "u"}, std::nullopt})),
              R"({"ok":true,"auth":{"token":"t","nick":"N","uuid":"u"}})");
    EXPECT_EQ(dump_compact(record_to_json(AuthResult{false, std::nullopt, "Неверный ник или пароль."})),
              R"({"ok":false,"error":"Неверный ник или пароль."})");
    EXPECT_EQ(dump_compact(record_to_json(AuthResult{false, std::nullopt, ""})), R"({"ok":false,"error":""})");
}

// fingerprint_of joins the id and the processor text with a bar before hashing.
// machine_fingerprint must give 64 lowercase hex characters, the length of a SHA-256 digest, and
// the same value on every call.
TEST(Fingerprint, HashesIdBarProcessor) {
    // With neither part known the separator is still hashed.
    EXPECT_EQ(fingerprint_of("", ""), "cbe5cfdf7c2118a9c3d78ef1d684f3afa089201352886449a06a6511cfef74a7");
    EXPECT_EQ(fingerprint_of("0123abcd", "Family 6 Model 158 Stepping 10, GenuineIntel"),
              sha256_hex("0123abcd|Family 6 Model 158 Stepping 10, GenuineIntel"));
    const std::string own = machine_fingerprint();
    EXPECT_EQ(own.size(), 64u);
    EXPECT_EQ(own.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(own, machine_fingerprint());  // stable between calls
}
