/*
 * Checks how page messages are read against the per-run key and how replies are wrapped.
 * read_page_message takes the raw text, the expected key and a flag that admits the "test" kind,
 * and yields a message only when every field has the expected shape. reply_ok and reply_error
 * build the JSON envelopes sent back.
 */
#include "shell/bridge_protocol.h"

#include <gtest/gtest.h>

TEST(BridgeProtocol, ReadsMessagesCarryingTheRunKey) {
    const std::string key = make_run_key();
    EXPECT_EQ(key.size(), 64u);
    // Two calls give different keys, so each run gets its own.
    EXPECT_NE(key, make_run_key());

    auto invoke = read_page_message(R"({"key":")" + key + R"(","kind":"invoke","cmd":"store_get","args":{"a":1}})", key, false);
    ASSERT_TRUE(invoke);
    EXPECT_EQ(invoke->kind, PageMessage::Kind::Invoke);
    EXPECT_EQ(invoke->name, "store_get");
    EXPECT_EQ(invoke->args, Json({{"a", 1}}));

    auto listen = read_page_message(R"({"key":")" + key + R"(","kind":"listen","event":"game:state"})", key, false);
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->kind, PageMessage::Kind::Listen);
    // A listen message carries no args, and they come back as an empty object rather than null.
    EXPECT_EQ(listen->args, Json::object());
}

TEST(BridgeProtocol, RefusesMessagesWithoutTheKeyOrOfAnotherShape) {
    const std::string key = make_run_key();
    const std::string k = R"("key":")" + key + R"(",)";
    const std::string cases[] = {
        R"({"kind":"invoke","cmd":"store_get"})",
        R"({"key":"","kind":"invoke","cmd":"store_get"})",
        R"({"key":")" + key.substr(1) + R"(","kind":"invoke","cmd":"store_get"})",
        R"({"key":1,"kind":"invoke","cmd":"store_get"})",
        "{" + k + R"("kind":"invoke"})",
        "{" + k + R"("kind":"invoke","cmd":3})",
        "{" + k + R"("kind":"invoke","cmd":"x","args":[1]})",
        "{" + k + R"("kind":"eval","cmd":"x"})",
        "{" + k + R"("kind":"test","op":"set_game_running"})",
        "[1]",
        "not json",
    };
    for (const auto& text : cases) EXPECT_FALSE(read_page_message(text, key, false)) << text;
    // Even when the expected key is itself empty, an empty key is refused, so an unset key never
    // matches.
    EXPECT_FALSE(read_page_message(R"({"key":"","kind":"listen","event":"x"})", "", false));
    // The same test message that is refused with false passes once the third argument is true.
    EXPECT_TRUE(read_page_message("{" + k + R"("kind":"test","op":"x"})", key, true));
}

TEST(BridgeProtocol, EnvelopesKeepTextIntact) {
    // The value text is spliced in as given: the key order b before a and the Cyrillic letters
    // stay as written.
    EXPECT_EQ(reply_ok(R"({"b":1,"a":"Игрок"})"), R"({"ok":true,"value":{"b":1,"a":"Игрок"}})");
    const std::string error = "Работа не найдена: \"w-1\"\n\\ \xE2\x80\xA8 \xE2\x80\xA9";
    const std::string envelope = reply_error(error);
    // The raw separator bytes must not survive in the envelope, yet parsing it back gives the
    // original text, so they are written as escapes.
    EXPECT_EQ(envelope.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(envelope.find("\xE2\x80\xA9"), std::string::npos);
    Json back = Json::parse(envelope);
    EXPECT_EQ(back["ok"], false);
    EXPECT_EQ(back["error"], error);
    // Only a complete three-byte separator is replaced; the cut sequence at the end is left as it
    // is.
    EXPECT_EQ(escape_line_separators("a\xE2\x80\xA8" "b\xE2\x80"), "a\\u2028b\xE2\x80");
    EXPECT_EQ(escape_line_separators("€ 5, no separator"), "€ 5, no separator");
}
