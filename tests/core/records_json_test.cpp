/*
 * Checks the JSON reading and writing of the stored records: the whole store shape, its settings,
 * user theme, skin, auth state and background references, and the memory tiers that supply a
 * missing memory default. Readers take either text or an already parsed Json value and return a
 * Result. Each error text is compared byte for byte, including its line and column. Each record
 * also has an array form, in which fields are taken in declared order and some of them may be left
 * out to take defaults. Writers produce compact text and two-space pretty text, and several tests
 * read that output back to check that it round-trips.
 */
#include "core/records_json.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A full theme object with all fourteen required members and no bgId. sample_theme builds the same
// record with bgId empty.
const std::string kTheme =
    R"({"name":"N","author":"A","bg":"#000","panel":"p","panel2":"p2","line":"l","line2":"l2","line3":"l3",)"
    R"("chip":"c","chipHover":"ch","accent":"a","accentHover":"ah","accentSoft":"as","cyan":"cy"})";

// The positional order is the one the array form uses: name, author, bgId, then the twelve
// colours.
UserTheme sample_theme() {
    return UserTheme{"N", "A", std::nullopt, "#000", "p", "p2", "l", "l2", "l3", "c", "ch", "a", "ah", "as", "cy"};
}

// The query always answers the given size in MiB, so the default for a missing memoryMb is
// predictable.
ReadContext memory_of(std::uint64_t mib) { return ReadContext{fixed_memory(mib)}; }

// 16384 MiB lies in the middle tier, so a store read here without memoryMb gets 6144.
Result<StoreShape> read_store(const std::string& text) { return read_store_shape(text, memory_of(16384)); }

// The store JSON around one settings object.
std::string store_with_settings(const std::string& settings_members) {
    // The prefix up to the nickname value is 27 characters, and each case brings its own leading
    // comma. So `,"authUrl":null` (15 characters) ends at column 27 + 15 = 42, the column its
    // error names.
    return R"({"settings":{"nickname":"a")" + settings_members + "}}";
}

}  // namespace

// The position is where the reader stopped. For "{}" that is column 2, the closing brace, and for
// `{"settings":{}}` it is column 14, the inner closing brace. A bad value is refused as soon as it
// is read, so its error points at the value's last character rather than at the end of the record.
TEST(StoreReader, RejectsWithExactTexts) {
    struct Case {
        std::string input;
        std::string error;
    };
    // From the cases: memoryMb takes only integers in the unsigned 32-bit range, and any number
    // written with a fraction or an exponent is refused, even 1.0, with 1e3 shown as 1000.0. A
    // known key given twice is refused. Keys match case-sensitively, so "Nickname" leaves nickname
    // missing. Empty input reports column 0, and a lone high surrogate escape is refused.
    const Case table[] = {
        {"{}", "missing field `settings` at line 1 column 2"},
        {R"({"settings":{}})", "missing field `nickname` at line 1 column 14"},
        {store_with_settings(R"(,"authUrl":null)"), "invalid type: null, expected a string at line 1 column 42"},
        {R"({"settings":{"nickname":"a"},"backgrounds":null})",
         "invalid type: null, expected a sequence at line 1 column 47"},
        {store_with_settings(R"(,"memoryMb":-1)"),
         "invalid value: integer `-1`, expected a 32-bit unsigned integer at line 1 column 41"},
        {store_with_settings(R"(,"memoryMb":4294967296)"),
         "invalid value: integer `4294967296`, expected a 32-bit unsigned integer at line 1 column 49"},
        {store_with_settings(R"(,"memoryMb":4096.5)"),
         "invalid type: floating point `4096.5`, expected a 32-bit unsigned integer at line 1 column 45"},
        {store_with_settings(R"(,"memoryMb":1.0)"),
         "invalid type: floating point `1.0`, expected a 32-bit unsigned integer at line 1 column 42"},
        {store_with_settings(R"(,"memoryMb":1e3)"),
         "invalid type: floating point `1000.0`, expected a 32-bit unsigned integer at line 1 column 42"},
        {store_with_settings(R"(,"fullscreen":"yes")"),
         "invalid type: string \"yes\", expected a boolean at line 1 column 46"},
        {store_with_settings(R"(,"nickname":"b")"), "duplicate field `nickname` at line 1 column 38"},
        {store_with_settings(R"(,"gameDir":null,"gameDir":null)"), "duplicate field `gameDir` at line 1 column 52"},
        {R"({"settings":{"Nickname":"a"}})", "missing field `nickname` at line 1 column 28"},
        {store_with_settings(R"(,"userTheme":"x")"),
         "invalid type: string \"x\", expected struct UserTheme at line 1 column 43"},
        {store_with_settings(R"(,"userTheme":{"name":"N"})"), "missing field `author` at line 1 column 52"},
        {R"({"settings":["a"]})", "invalid length 5, expected struct Settings with 15 elements at line 1 column 17"},
        {R"({"settings":{"nickname":"a"},"skin":5})", "invalid type: integer `5`, expected struct Skin at line 1 column 37"},
        {R"({"settings":{"nickname":"a"},"auth":{"token":"t","nick":"n"}})",
         "missing field `uuid` at line 1 column 60"},
        {R"({"settings":{"nickname":"a"}} x)", "trailing characters at line 1 column 31"},
        {"{\n  \"settings\": {\n    \"nickname\": 7\n  }\n}", "invalid type: integer `7`, expected a string at line 3 column 17"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {R"({"settings":{"nickname":"a")", "EOF while parsing an object at line 1 column 27"},
        {"{\"settings\":{\"nickname\":\"\xC3\x28\"}}", "invalid unicode code point at line 1 column 26"},
        {R"({"settings":{"nickname":"\ud800"}})", "unexpected end of hex escape at line 1 column 31"},
    };
    // ASSERT stops at the first input that reads successfully, since that result holds no error
    // text to compare.
    for (const auto& c : table) {
        auto read = read_store(c.input);
        ASSERT_FALSE(read.has_value()) << c.input;
        EXPECT_EQ(read.error(), c.error) << c.input;
    }
}

TEST(StoreReader, OnlyNicknameTakesEveryDefault) {
    int asked = 0;
    // The query counts its calls. The store has no memoryMb, so the machine is asked exactly once,
    // and 32768 MiB gives the top tier, 8192.
    ReadContext context{[&]() -> std::optional<std::uint64_t> {
        ++asked;
        return 32768;
    }};
    auto read = read_store_shape(R"({"settings":{"nickname":"Алиса"}})", context);
    ASSERT_TRUE(read.has_value()) << read.error();
    const Settings& s = read->settings;
    // Non-ASCII UTF-8 text is kept byte for byte.
    EXPECT_EQ(s.nickname, "Алиса");
    EXPECT_EQ(s.authUrl, "https://velmoran.net");
    EXPECT_EQ(s.backgroundId, "b:space.png");
    EXPECT_EQ(s.scene, "heli");
    EXPECT_FALSE(s.userTheme);
    EXPECT_FALSE(s.javaPath);
    EXPECT_EQ(s.memoryMb, 8192u);
    EXPECT_EQ(s.jvmArgs, "");
    EXPECT_EQ(s.resolutionW, 1920u);
    EXPECT_EQ(s.resolutionH, 1080u);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(s.serverAddress, "play.velmoran.net");
    EXPECT_TRUE(s.autoJoin);
    EXPECT_FALSE(s.closeOnPlay);
    EXPECT_FALSE(s.gameDir);
    EXPECT_FALSE(read->skin);
    EXPECT_TRUE(read->backgrounds.empty());
    EXPECT_EQ(read->lastVersion, "1.21.1");
    EXPECT_EQ(read->lastServer, "create");
    EXPECT_FALSE(read->auth);
    EXPECT_EQ(asked, 1);

    // A present memoryMb, even 0, is kept and the machine is not asked.
    asked = 0;
    // An empty authUrl is also kept as read. The reader does not repair values; normalize_settings
    // does that, as the store file tests show.
    auto zero = read_store_shape(store_with_settings(R"(,"memoryMb":0,"authUrl":"")"), context);
    ASSERT_TRUE(zero.has_value()) << zero.error();
    EXPECT_EQ(zero->settings.memoryMb, 0u);
    EXPECT_EQ(zero->settings.authUrl, "");
    EXPECT_EQ(asked, 0);
}

TEST(StoreReader, AcceptsWhatFilesMayHold) {
    // Unknown keys, also given twice and holding duplicate known names inside; letter-case variants
    // of known keys are unknown too; a byte-order mark; a theme with the page's `category`.
    const std::string input = "\xEF\xBB\xBF" R"({"x":1,"x":{"nickname":1,"nickname":2},"settings":{"nickname":"a",)"
                              R"("NickName":5,"userTheme":)" +
                              kTheme.substr(0, kTheme.size() - 1) + R"(,"category":"team"},"memoryMb":4294967295},)"
                              R"("lastVersion":""}  )" "\n";
    // The input also ends with blanks and a newline after the closing brace. Unlike the `x` in the
    // trailing-characters case, this is accepted. 4294967295 is the largest unsigned 32-bit value
    // and is kept.
    auto read = read_store(input);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->settings.memoryMb, 4294967295u);
    EXPECT_EQ(read->lastVersion, "");
    ASSERT_TRUE(read->settings.userTheme);
    EXPECT_EQ(*read->settings.userTheme, sample_theme());
    // category is dropped on reading, so the writer shows no trace of it, and the absent bgId is
    // written as an explicit null.
    const std::string written = write_user_theme(*read->settings.userTheme);
    EXPECT_EQ(written.find("category"), std::string::npos);
    EXPECT_NE(written.find(R"("bgId":null)"), std::string::npos);
}

TEST(StoreReader, ThemeReadersShareTheirRules) {
    auto missing_bg = read_user_theme(R"({"name":"N","author":"A"})");
    ASSERT_FALSE(missing_bg);
    // Column 25 is the closing brace, where the reader finds bg missing.
    EXPECT_EQ(missing_bg.error(), "missing field `bg` at line 1 column 25");

    auto short_array = read_user_theme(R"(["N","A"])");
    ASSERT_FALSE(short_array);
    // In the array form bgId at index 2 may be left out. A two-element array is therefore reported
    // as length 3: the defaulted slot is counted before the reader fails on bg.
    EXPECT_EQ(short_array.error(), "invalid length 3, expected struct UserTheme with 15 elements at line 1 column 9");

    // The array form: bgId may be null or given; fifteen texts in order.
    auto array = read_user_theme(R"(["N","A",null,"#000","p","p2","l","l2","l3","c","ch","a","ah","as","cy"])");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(*array, sample_theme());

    auto too_long_text =
        read_user_theme(R"(["N","A",null,"#000","p","p2","l","l2","l3","c","ch","a","ah","as","cy","extra"])");
    ASSERT_FALSE(too_long_text);
    // Read from text, a sixteenth element is reported as trailing characters. The Json path below
    // reports the same array as length 16 instead.
    EXPECT_EQ(too_long_text.error(), "trailing characters at line 1 column 73");

    Json long_value = Json::parse(R"(["N","A",null,"#000","p","p2","l","l2","l3","c","ch","a","ah","as","cy","x"])");
    auto too_long_value = read_user_theme_arg(long_value);
    ASSERT_FALSE(too_long_value);
    EXPECT_EQ(too_long_value.error(), "invalid length 16, expected fewer elements in array");

    // read_user_theme_arg requires a theme and refuses null. read_user_theme_value, below, reads
    // null as no theme.
    auto string_arg = read_user_theme_arg(Json("x"));
    ASSERT_FALSE(string_arg);
    EXPECT_EQ(string_arg.error(), "invalid type: string \"x\", expected struct UserTheme");
    auto null_arg = read_user_theme_arg(Json(nullptr));
    ASSERT_FALSE(null_arg);
    EXPECT_EQ(null_arg.error(), "invalid type: null, expected struct UserTheme");

    auto null_value = read_user_theme_value(Json(nullptr));
    ASSERT_TRUE(null_value.has_value());
    EXPECT_FALSE(*null_value);
    Json with_category = Json::parse(kTheme);
    with_category["category"] = "team";
    with_category["bgId"] = "u:1";
    // The extra category member is ignored and the given bgId is kept. Errors from Json values
    // carry no position, because there is no text to point into.
    auto value = read_user_theme_value(with_category);
    ASSERT_TRUE(value.has_value()) << value.error();
    ASSERT_TRUE(*value);
    EXPECT_EQ((*value)->bgId, "u:1");
    Json missing_colour = Json::parse(kTheme);
    missing_colour.erase("cyan");
    auto missing = read_user_theme_value(missing_colour);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `cyan`");
}

TEST(StoreReader, ArrayFormsHaveTheirOwnDefaults) {
    // Fields 1–4 of Settings take defaults in the array form, javaPath has none.
    auto settings = read_settings(R"(["a","u","b","s",null,"/java"])", memory_of(8000));
    ASSERT_TRUE(settings.has_value()) << settings.error();
    EXPECT_EQ(settings->javaPath, "/java");
    EXPECT_EQ(settings->memoryMb, 4096u);
    EXPECT_TRUE(settings->autoJoin);
    EXPECT_FALSE(settings->gameDir);

    // A store array needs skin and auth; backgrounds and the versions default.
    auto store = read_store(R"([["a","u","b","s",null,null]])");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "invalid length 1, expected struct StoreShape with 6 elements at line 1 column 29");
    auto full = read_store(R"([["a","u","b","s",null,null],null])");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "invalid length 5, expected struct StoreShape with 6 elements at line 1 column 34");

    // The skin array needs both model and file, while the object form may leave file out and read
    // it as empty.
    auto skin = read_skin(R"(["slim"])");
    ASSERT_FALSE(skin);
    EXPECT_EQ(skin.error(), "invalid length 1, expected struct Skin with 2 elements at line 1 column 8");
    auto skin_object = read_skin(R"({"model":"slim"})");
    ASSERT_TRUE(skin_object.has_value()) << skin_object.error();
    EXPECT_EQ(*skin_object, (Skin{"slim", std::nullopt}));
}

TEST(StoreReader, MemberReaders) {
    // Surrounding blanks are accepted, and null reads as no skin rather than as an error.
    auto no_skin = read_skin(" null ");
    ASSERT_TRUE(no_skin.has_value());
    EXPECT_FALSE(*no_skin);

    auto auth = read_auth_state(R"(["t","n","u"])");
    ASSERT_TRUE(auth.has_value()) << auth.error();
    EXPECT_EQ(*auth, (AuthState{"t", "n", "u"}));

    auto refs = read_bg_ref(R"([{"id":"u:1","name":"Мой фон","file":"a.png"}])");
    ASSERT_TRUE(refs.has_value()) << refs.error();
    ASSERT_EQ(refs->size(), 1u);
    EXPECT_EQ((*refs)[0].name, "Мой фон");

    auto not_list = read_bg_ref(R"({"id":"x"})");
    ASSERT_FALSE(not_list);
    // Column 10 is the object's closing brace, where the reader learns it has a map rather than a
    // list.
    EXPECT_EQ(not_list.error(), "invalid type: map, expected a sequence at line 1 column 10");
    auto bad_entry = read_bg_ref(R"([{"id":"x","name":"y"}])");
    ASSERT_FALSE(bad_entry);
    EXPECT_EQ(bad_entry.error(), "missing field `file` at line 1 column 22");
}

TEST(StoreKeys, MatchExactly) {
    // The matchers return the member's index in declared order, matching only exact bytes.
    // Settings run from 0 (nickname) to 14 (gameDir), the 15 elements the array errors name. Theme
    // indices end at 14 (cyan), and category has no index, which is why readers skip it.
    EXPECT_EQ(match_settings_key("nickname"), 0u);
    EXPECT_EQ(match_settings_key("memoryMb"), 6u);
    EXPECT_EQ(match_settings_key("gameDir"), 14u);
    EXPECT_FALSE(match_settings_key("Nickname"));
    EXPECT_FALSE(match_settings_key("memorymb"));
    EXPECT_FALSE(match_settings_key("nickname "));
    EXPECT_EQ(match_user_theme_key("bgId"), 2u);
    EXPECT_EQ(match_user_theme_key("cyan"), 14u);
    EXPECT_FALSE(match_user_theme_key("category"));
}

TEST(StoreWriter, CompactGolden) {
    // The compact writer puts no blanks and keeps members in declared order. It writes absent
    // optional members as null and an empty list as []. The line break in the nickname becomes the
    // escape \n, and non-ASCII text is written raw.
    StoreShape store;
    store.settings = Settings{"Иван\nx", "https://velmoran.net", "b:space.png", "heli", std::nullopt, std::nullopt,
                              6144, "-Xss1M", 1920, 1080, false, "play.velmoran.net", true, false, std::nullopt};
    store.lastVersion = "1.21.1";
    store.lastServer = "create";
    EXPECT_EQ(write_store_shape(store),
              R"({"settings":{"nickname":"Иван\nx","authUrl":"https://velmoran.net","backgroundId":"b:space.png",)"
              R"("scene":"heli","userTheme":null,"javaPath":null,"memoryMb":6144,"jvmArgs":"-Xss1M",)"
              R"("resolutionW":1920,"resolutionH":1080,"fullscreen":false,"serverAddress":"play.velmoran.net",)"
              R"("autoJoin":true,"closeOnPlay":false,"gameDir":null},"skin":null,"backgrounds":[],)"
              R"("lastVersion":"1.21.1","lastServer":"create","auth":null})");
    // The nickname with a line break and Cyrillic reads back equal.
    auto back = read_store(write_store_shape(store));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, store);

    EXPECT_EQ(write_auth_state(std::nullopt), "null");
    EXPECT_EQ(write_auth_state(AuthState{"t", "n", "u"}), R"({"token":"t","nick":"n","uuid":"u"})");
    // write_auth_entry writes the same value as write_auth_state, preceded by its "auth" key.
    EXPECT_EQ(write_auth_entry(AuthState{"t", "n", "u"}), R"("auth":{"token":"t","nick":"n","uuid":"u"})");
    EXPECT_EQ(write_auth_entry(std::nullopt), R"("auth":null)");
}

TEST(StoreWriter, EscapesOnlyWhatJsonRequires) {
    UserTheme theme = sample_theme();
    theme.name = std::string("a\x1f" "b\x7f/c\"\\\t\b\f\r") + "é";
    theme.author = "\xFF";  // not UTF-8: replaced, never thrown
    const std::string written = write_user_theme(theme);
    EXPECT_TRUE(written.starts_with("{\"name\":\"a\\u001fb\x7f/c\\\"\\\\\\t\\b\\f\\ré\",\"author\":\"\xEF\xBF\xBD\",\"bgId\":null,"))
        << written;
}

TEST(StoreWriter, PrettyGolden) {
    StoreShape store;
    // Texts not set here stay empty, and the pretty writer writes them as they are, since it does
    // not normalize.
    store.settings.nickname = "n";
    store.settings.userTheme = sample_theme();
    store.skin = Skin{"slim", "skin-1.png"};
    store.auth = AuthState{"t", "n", "u"};
    // Pretty form: two spaces per depth, ": " after each key, '\n' as the only line break, and no
    // trailing newline after the last brace.
    const std::string pretty = write_store_shape_pretty(store);
    const std::string expected_head =
        "{\n"
        "  \"settings\": {\n"
        "    \"nickname\": \"n\",\n"
        "    \"authUrl\": \"\",\n"
        "    \"backgroundId\": \"\",\n"
        "    \"scene\": \"\",\n"
        "    \"userTheme\": {\n"
        "      \"name\": \"N\",\n"
        "      \"author\": \"A\",\n"
        "      \"bgId\": null,\n"
        "      \"bg\": \"#000\",\n";
    EXPECT_EQ(pretty.substr(0, expected_head.size()), expected_head);
    const std::string expected_tail =
        "    \"gameDir\": null\n"
        "  },\n"
        "  \"skin\": {\n"
        "    \"model\": \"slim\",\n"
        "    \"file\": \"skin-1.png\"\n"
        "  },\n"
        "  \"backgrounds\": [],\n"
        "  \"lastVersion\": \"\",\n"
        "  \"lastServer\": \"\",\n"
        "  \"auth\": {\n"
        "    \"token\": \"t\",\n"
        "    \"nick\": \"n\",\n"
        "    \"uuid\": \"u\"\n"
        "  }\n"
        "}";
    ASSERT_GE(pretty.size(), expected_tail.size());
    EXPECT_EQ(pretty.substr(pretty.size() - expected_tail.size()), expected_tail);
    EXPECT_EQ(pretty.find('\r'), std::string::npos);

    // The theme at depth 2 is exactly what the store file holds.
    const std::string theme_at_2 = write_user_theme_pretty(sample_theme(), 2);
    EXPECT_NE(pretty.find("\"userTheme\": " + theme_at_2 + ",\n"), std::string::npos);
    EXPECT_EQ(write_user_theme_pretty(sample_theme(), 0).substr(0, 14), "{\n  \"name\": \"N");
    EXPECT_TRUE(theme_at_2.ends_with("\n    }"));
}

TEST(MemoryTier, Boundaries) {
    struct Case {
        MemoryQuery query;
        std::uint32_t tier;
    };
    // Tiers: below 16384 MiB gives 4096, 16384 to 32767 gives 6144, and 32768 or more gives 8192.
    // A failing query takes the middle tier, and 0 takes the lowest.
    const Case cases[] = {
        {fixed_memory(16383), 4096}, {fixed_memory(16384), 6144}, {fixed_memory(32767), 6144},
        {fixed_memory(32768), 8192}, {failing_memory(), 6144},    {fixed_memory(0), 4096},
    };
    for (const auto& c : cases) EXPECT_EQ(default_memory_mb(c.query), c.tier);
}

TEST(MemoryTier, SystemQueryAnswers) {
    // This runs the real query on the machine running the tests, so it only asks for some positive
    // answer.
    const auto installed = system_memory_query()();
    ASSERT_TRUE(installed.has_value());
    EXPECT_GT(*installed, 0u);
}
