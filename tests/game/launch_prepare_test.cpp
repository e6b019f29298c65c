/*
 * Tests the steps that turn a game folder into a runnable instance. These are mirroring mods into
 * the instance, rewriting the language and early-window options, copying folders by length and
 * time, refilling the natives folder and writing the session argument file. The last group runs
 * the whole prepare_launch_with pass that builds the instance and the Java command. Each test
 * builds its tree under a TempDir and checks names, bytes, inodes or modes afterwards. Several
 * cases plant symbolic links to show a link is replaced rather than followed. Others run under
 * as_unprivileged_user so permission bits really deny access. PrepareTest's SetUp writes a loader
 * document inheriting from a parent, and later tests change one of them at a time.
 */
#include "game/launch_prepare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "core/file_io.h"
#include "core/text.h"
#include "game/copy_dir.h"
#include "game/instance_files.h"
#include "game/mods_mirror.h"
#include "game/natives_dir.h"
#include "game/session_file.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/temp_files.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Filter handed to mirror_mods: a name counts as a mod when its lower-cased form ends in ".jar",
// so "A.JAR" passes as well as "a.jar".
bool jar_name(std::string_view name) { return to_lower_unicode(name).ends_with(".jar"); }

// Sorted names of a folder's direct entries, so assertions can compare against a fixed vector
// whatever order the listing returns; directory_iterator throws if the folder is missing.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Uses lstat, so a link's own bits are read, not its target's; the 07777 mask drops the file-type
// bits and keeps setuid, setgid, sticky and rwx, so a 0600 regular file yields 0600. The lstat
// result is not checked, so a missing path gives 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// a.jar exists only in the game folder and is copied. Same.jar has equal length but other bytes
// and is still replaced. kept.jar matches and stays. notes.txt fails the filter and sub.jar is a
// folder. A.JAR, .integrity.json and old/ exist only in the instance and must go.
TEST(ModsMirror, MakesTheInstanceEqualToTheValidGameMods) {
    TempDir t;
    const fs::path g = t / "g", i = t / "i";
    write_file(g / "a.jar", "AAAA");
    write_file(g / "Same.jar", "game");      // same length, other content: replaced
    write_file(g / "kept.jar", "kept");
    write_file(g / "notes.txt", "not a mod");
    fs::create_directories(g / "sub.jar");   // folders are not mirrored
    write_file(i / "Same.jar", "inst");
    write_file(i / "kept.jar", "kept");
    write_file(i / "A.JAR", "case differs");  // names are compared exactly
    write_file(i / ".integrity.json", "{}");
    write_file(i / "old" / "x.jar", "x");
    // Inode of kept.jar; the same number after the mirror shows the identical file was left in
    // place, not rewritten or swapped in by rename.
    const auto kept_inode = [&] { struct stat st {}; ::stat((i / "kept.jar").c_str(), &st); return st.st_ino; };
    const auto before = kept_inode();

    ASSERT_TRUE(mirror_mods(g, i, jar_name));
    // std::sort compares bytes, so upper-case "Same.jar" sorts before the lower-case names.
    EXPECT_EQ(names_in(i), (std::vector<std::string>{"Same.jar", "a.jar", "kept.jar"}));
    EXPECT_EQ(read_file(i / "Same.jar"), "game");
    EXPECT_EQ(read_file(i / "a.jar"), "AAAA");
    EXPECT_EQ(kept_inode(), before);
}

TEST(ModsMirror, LinksAreRemovedNeverWrittenThrough) {
    TempDir t;
    const fs::path g = t / "g", i = t / "i", elsewhere = t / "elsewhere";
    write_file(g / "a.jar", "new content");
    write_file(elsewhere / "a.jar", "theirs");
    write_file(elsewhere / "b.jar", "theirs");

    // The whole mods folder a link: the link goes, a real folder is filled, the target is untouched.
    fs::create_directories(i.parent_path());
    // The instance's mods path itself is a link to a folder holding two jars; the mirror must drop
    // the link and build a real folder, leaving elsewhere with both files and "theirs" in a.jar.
    fs::create_directory_symlink(elsewhere, i);
    ASSERT_TRUE(mirror_mods(g, i, jar_name));
    EXPECT_FALSE(fs::is_symlink(i));
    EXPECT_EQ(names_in(i), (std::vector<std::string>{"a.jar"}));
    EXPECT_EQ(read_file(elsewhere / "a.jar"), "theirs");
    EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"a.jar", "b.jar"}));

    // A link to a file, and a link to a folder, inside it.
    fs::remove(i / "a.jar");
    // Inside the now real folder: a.jar links to a file with other content, and dir.jar is a
    // folder link whose name passes the jar filter; the first is replaced by a copy, the second
    // removed, neither target touched.
    fs::create_symlink(elsewhere / "a.jar", i / "a.jar");
    fs::create_directory_symlink(elsewhere, i / "dir.jar");
    ASSERT_TRUE(mirror_mods(g, i, jar_name));
    EXPECT_FALSE(fs::is_symlink(i / "a.jar"));
    EXPECT_EQ(read_file(i / "a.jar"), "new content");
    EXPECT_FALSE(fs::exists(i / "dir.jar"));
    EXPECT_EQ(read_file(elsewhere / "a.jar"), "theirs");
    EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"a.jar", "b.jar"}));
}

TEST(ModsMirror, AModThatCannotBeCopiedFailsTheMirror) {
    TempDir t;
    write_file(t / "g" / "small.jar", "s");
    write_file(t / "g" / "zbig.jar", std::string(64 * 1024, 'b'));
    fs::create_directories(t / "i");
    Status mirrored;
    {
        // Caps how large a written file may grow at 4096 bytes for this block only, so the 1-byte
        // small.jar fits and the 64 KiB zbig.jar fails with EFBIG.
        FileSizeLimit full_disk(4096);
        mirrored = mirror_mods(t / "g", t / "i", jar_name);
    }
    ASSERT_FALSE(mirrored);
    // The error names the destination file in the instance, then a colon and the strerror text for
    // EFBIG.
    EXPECT_EQ(mirrored.error(), (t / "i" / "zbig.jar").string() + ": " + std::strerror(EFBIG));
    // No short copy under the mod's name, and the next run copies it.
    EXPECT_FALSE(fs::exists(t / "i" / "zbig.jar"));
    // With the limit gone at the end of the block, the same call copies the missing mod.
    ASSERT_TRUE(mirror_mods(t / "g", t / "i", jar_name));
    EXPECT_EQ(names_in(t / "i"), (std::vector<std::string>{"small.jar", "zbig.jar"}));
}

TEST(ModsMirror, EveryStaleEntryGoesInOneRun) {
    // Entries deleted while the listing was still open could be skipped; a large folder shows it.
    TempDir t;
    write_file(t / "g" / "keep.jar", "k");
    // 400 jars only in the instance against one game mod; a single call must leave just keep.jar.
    for (int n = 0; n < 400; ++n) write_file(t / "i" / ("stale-" + std::to_string(n) + ".jar"), "x");
    ASSERT_TRUE(mirror_mods(t / "g", t / "i", jar_name));
    EXPECT_EQ(names_in(t / "i"), std::vector<std::string>{"keep.jar"});
}

TEST(ModsMirror, MissingOrUnlistableGameMods) {
    TempDir t;
    write_file(t / "i" / "x.jar", "x");
    // A game mods folder that does not exist counts as success with nothing to do: the instance
    // keeps x.jar instead of being emptied.
    ASSERT_TRUE(mirror_mods(t / "no-such", t / "i", jar_name));
    EXPECT_EQ(names_in(t / "i"), (std::vector<std::string>{"x.jar"}));
    // Nor is an instance folder created for a missing source.
    ASSERT_TRUE(mirror_mods(t / "no-such", t / "fresh", jar_name));
    EXPECT_FALSE(fs::exists(t / "fresh"));

    // Without root privileges, so dropping the read bit really stops the listing.
    as_unprivileged_user([] {
        TempDir u;
        write_file(u / "i" / "x.jar", "x");
        write_file(u / "g" / "x.jar", "x");
        fs::permissions(u / "g", fs::perms::owner_write | fs::perms::owner_exec);  // no read: no listing
        // An unlistable game folder is also success, but unlike a missing one it empties the
        // instance, removing x.jar.
        ASSERT_TRUE(mirror_mods(u / "g", u / "i", jar_name));
        fs::permissions(u / "g", fs::perms::owner_all);
        EXPECT_TRUE(names_in(u / "i").empty());
    });
}

TEST(InstanceFiles, LanguageOptions) {
    struct Case {
        std::optional<std::string> before;
        std::string instance_after;
        std::string game_after;
    };
    // Each row is the starting text of both files and what each reads afterwards. A missing file
    // gets "lang:ru_ru\n" in both. lang:de_de is left as it is. Every lang:en_us, even mid-line,
    // becomes lang:ru_ru in both. A text with no lang entry gets a newline and the line appended
    // in the instance copy only, even when empty. Bytes that are not UTF-8 leave both files
    // unchanged.
    const Case cases[] = {
        {std::nullopt, "lang:ru_ru\n", "lang:ru_ru\n"},
        {"lang:de_de\n", "lang:de_de\n", "lang:de_de\n"},
        {"fov:70", "fov:70\nlang:ru_ru\n", "fov:70"},
        {"a\nlang:en_us\nb lang:en_us", "a\nlang:ru_ru\nb lang:ru_ru", "a\nlang:ru_ru\nb lang:ru_ru"},
        {"fov:70\n\xff\xfe", "fov:70\n\xff\xfe", "fov:70\n\xff\xfe"},  // not UTF-8: untouched
        {"", "\nlang:ru_ru\n", ""},
    };
    // A fresh TempDir per row so no file carries over; a nullopt row writes nothing and so
    // exercises the missing-file path.
    for (const auto& c : cases) {
        TempDir t;
        if (c.before) {
            write_file(t / "instance.txt", *c.before);
            write_file(t / "game.txt", *c.before);
        }
        set_instance_language(t / "instance.txt");
        set_game_language(t / "game.txt");
        // The starting text labels a failure, "(missing)" for the nullopt row.
        EXPECT_EQ(read_file(t / "instance.txt"), c.instance_after) << c.before.value_or("(missing)");
        EXPECT_EQ(read_file(t / "game.txt"), c.game_after) << c.before.value_or("(missing)");
    }
}

TEST(InstanceFiles, EarlyWindowSwitchedOff) {
    TempDir t;
    // With no config folder at all, the call creates it and an empty fml.toml.
    disable_early_window(t / "config" / "fml.toml");
    EXPECT_EQ(read_file(t / "config" / "fml.toml"), "");
    write_file(t / "config" / "fml.toml",
               "earlyWindowControl = true\nearlyWindowProvider = \"fmlearlywindow\"\nmaxThreads = -1\n");
    // Only the two early-window keys change, control to false and provider to "off"; maxThreads
    // keeps its line.
    disable_early_window(t / "config" / "fml.toml");
    EXPECT_EQ(read_file(t / "config" / "fml.toml"),
              "earlyWindowControl = false\nearlyWindowProvider = \"off\"\nmaxThreads = -1\n");
    // A link to nothing is a missing file: one is created in its place.
    fs::remove(t / "config" / "fml.toml");
    fs::create_symlink("gone", t / "config" / "fml.toml");
    disable_early_window(t / "config" / "fml.toml");
    // symlink_status looks at the name itself, proving the dangling link was replaced by a regular
    // file rather than its missing target being created.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t / "config" / "fml.toml")));
    EXPECT_EQ(read_file(t / "config" / "fml.toml"), "");
}

// A file that is there but cannot be read is the player's or the loader's, and stays as it is: it used
// to become an empty file at the next Play.
TEST(InstanceFiles, AnFmlTomlThatCannotBeReadIsNeverReplaced) {
    // The \xe9 and \xea bytes make this text invalid UTF-8; the first case checks it survives byte
    // for byte.
    const std::string latin1 = "# r\xe9glages de la fen\xeatre\nearlyWindowControl = true\nmaxThreads = -1\n";
    // Unprivileged, so mode 000 really denies reading.
    as_unprivileged_user([&] {
        TempDir t;
        const fs::path file = t / "config" / "fml.toml";
        fs::create_directories(file.parent_path());
        struct Case {
            const char* what;
            std::function<void()> put;
            std::function<void()> check;
        };
        // Four ways fml.toml can exist yet not be readable: invalid UTF-8, larger than
        // kWholeFileMaxBytes, a FIFO, and no permissions; put builds the state, check confirms
        // disable_early_window left it as it was.
        const Case cases[] = {
            {"not UTF-8", [&] { write_file(file, latin1); }, [&] { EXPECT_EQ(read_file(file), latin1); }},
            {"past the reader's limit",
             [&] {
                 write_file(file, "earlyWindowControl = true\n");
                 // Extends with zero bytes to one past the reader's limit, keeping the 26-byte
                 // first line to compare afterwards.
                 fs::resize_file(file, kWholeFileMaxBytes + 1);
             },
             [&] {
                 EXPECT_EQ(fs::file_size(file), kWholeFileMaxBytes + 1);
                 // 26 is the length of "earlyWindowControl = true\n"; only that head is read at
                 // offset 0 through a descriptor, not the whole oversized file.
                 std::string head(26, '\0');
                 auto in = open_for_reading(file);
                 ASSERT_TRUE(in);
                 ASSERT_TRUE(read_exactly_at(in->fd(), 0, head));
                 EXPECT_EQ(head, "earlyWindowControl = true\n");
             }},
            {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, [&] { EXPECT_TRUE(fs::is_fifo(file)); }},
            {"mode 000",
             [&] {
                 write_file(file, "earlyWindowControl = true\n");
                 fs::permissions(file, fs::perms::none);
             },
             [&] {
                 // The owner's read bit is given back only so the untouched content can be
                 // compared.
                 fs::permissions(file, fs::perms::owner_read);
                 EXPECT_EQ(read_file(file), "earlyWindowControl = true\n");
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Clears what the previous case left, the FIFO included, before building the next
            // state.
            fs::remove(file);
            c.put();
            disable_early_window(file);
            c.check();
        }
    });
}

// What the launcher writes into the options it reads back: a line appended to a file just under the
// reader's limit would take it past it, and no later Play could read it again.
TEST(InstanceFiles, OptionsAreNeverWrittenPastWhatTheLauncherReads) {
    TempDir t;
    const fs::path options = t / "options.txt";
    write_file(options, "fov:70\n");
    // Three bytes under the limit with no lang entry, so appending a language line would cross it;
    // the size must stay exactly the same.
    fs::resize_file(options, kWholeFileMaxBytes - 3);  // 134,217,725 bytes, no "lang:" in them
    set_instance_language(options);
    EXPECT_EQ(fs::file_size(options), kWholeFileMaxBytes - 3);
    // The refused write leaves no temporary file beside options.txt either.
    EXPECT_TRUE(temp_files_in(t.path()).empty());
}

TEST(InstanceFiles, CopiesReachTheInstanceWhenTheSourceIsNewer) {
    TempDir t;
    write_file(t / "g" / "skin.png", "AAAA");
    ASSERT_TRUE(copy_dir(t / "g", t / "i", ReplaceWhen::LengthDiffersOrSourceNewer));
    // A same-length edit in the game folder, made later than the copy.
    write_file(t / "g" / "skin.png", "BBBB");
    // Same length as the copied "AAAA", so only the source's modification time, five seconds after
    // the instance copy, makes LengthDiffersOrSourceNewer replace it.
    fs::last_write_time(t / "g" / "skin.png", fs::last_write_time(t / "i" / "skin.png") + std::chrono::seconds(5));
    ASSERT_TRUE(copy_dir(t / "g", t / "i", ReplaceWhen::LengthDiffersOrSourceNewer));
    EXPECT_EQ(read_file(t / "i" / "skin.png"), "BBBB");
    // The instance's own same-length change, newer than the game's file, stays.
    write_file(t / "i" / "skin.png", "CCCC");
    // Now the instance file is five seconds newer and lengths still match, so the game's file is
    // not copied over it.
    fs::last_write_time(t / "i" / "skin.png", fs::last_write_time(t / "g" / "skin.png") + std::chrono::seconds(5));
    ASSERT_TRUE(copy_dir(t / "g", t / "i", ReplaceWhen::LengthDiffersOrSourceNewer));
    EXPECT_EQ(read_file(t / "i" / "skin.png"), "CCCC");
    // The plain rule (the game-folder move) still looks at lengths only.
    fs::last_write_time(t / "g" / "skin.png", fs::last_write_time(t / "i" / "skin.png") + std::chrono::seconds(5));
    // Default rule with the game file newer again: lengths match, so "CCCC" stays, showing this
    // rule ignores times.
    ASSERT_TRUE(copy_dir(t / "g", t / "i"));
    EXPECT_EQ(read_file(t / "i" / "skin.png"), "CCCC");
}

TEST(NativesDir, RefilledWithNativeFilesOnly) {
    TempDir t;
    // .so, a versioned .so.1, .dylib and upper-case .DLL names are copied; readme.txt and
    // natives.jar are not, and the folder sub.so is skipped; stale.so must be gone afterwards.
    for (const char* name : {"lwjgl.DLL", "libfoo.so", "libfoo.so.1", "libbar.dylib", "readme.txt", "natives.jar"})
        write_file(t / "src" / name, name);
    fs::create_directories(t / "src" / "sub.so");
    write_file(t / "n" / "stale.so", "old");
    ASSERT_TRUE(refill_natives_dir(t / "n", t / "src"));
    EXPECT_EQ(names_in(t / "n"), (std::vector<std::string>{"libbar.dylib", "libfoo.so", "libfoo.so.1", "lwjgl.DLL"}));

    // No source: an empty folder. A planted link at the folder's name is removed, not followed.
    write_file(t / "victim" / "keep.so", "keep");
    fs::remove_all(t / "n");
    // The folder's name now links to victim; a refill from a missing source must replace the link
    // with an empty real folder and leave victim/keep.so intact.
    fs::create_directory_symlink(t / "victim", t / "n");
    ASSERT_TRUE(refill_natives_dir(t / "n", t / "no-such"));
    EXPECT_FALSE(fs::is_symlink(t / "n"));
    EXPECT_TRUE(names_in(t / "n").empty());
    EXPECT_EQ(read_file(t / "victim" / "keep.so"), "keep");

    // A source that is there but is not a folder cannot be listed.
    write_file(t / "file-src", "x");
    // A source that is a regular file fails, unlike a missing source, which yields an empty folder
    // and success.
    EXPECT_FALSE(refill_natives_dir(t / "n", t / "file-src"));
}

TEST(SessionFile, JavaArgumentFileForm) {
    // Each argument becomes one double-quoted line. Inside, quote and backslash gain a backslash,
    // and newline, tab, carriage return and form feed become \n, \t, \r and \f. So C:\x is written
    // C:\\x, and an empty argument still gives "".
    EXPECT_EQ(java_arg_file_text({"-Da=b", "-Dnick=A \"B\" C:\\x", "-Dline=1\n2\t3\r\f", ""}),
              "\"-Da=b\"\n\"-Dnick=A \\\"B\\\" C:\\\\x\"\n\"-Dline=1\\n2\\t3\\r\\f\"\n\"\"\n");

    TempDir t;
    auto file = create_session_file(t.path());
    ASSERT_TRUE(file) << file.error();
    // 0600: only the owner may read or write the file that will hold the session's token.
    EXPECT_EQ(mode_of(*file), 0600u);
    ASSERT_TRUE(write_session_file(*file, {"-Dx=1"}));
    EXPECT_EQ(read_file(*file), "\"-Dx=1\"\n");
    write_file(t / "keep.txt", "");
    // Only the session file goes; keep.txt in the same folder stays.
    remove_stale_session_files(t.path());
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"keep.txt"}));
}

namespace {

// Fixture for prepare_launch_with: loader "neo-1" inherits from "1.21.1", each listing one
// library, with a private 0700 folder that receives the natives copy and the session file; the
// session holds token, nick and uuid.
struct PrepareTest : ::testing::Test {
    TempDir t;
    fs::path game = t / "game";
    fs::path priv = t / "private";
    VersionPaths loader = version_paths(game, "neo-1");
    Settings settings;
    AuthState session{"tok-123", "Steve", "u-1"};

    void SetUp() override {
        settings.memoryMb = 2048;
        settings.resolutionW = 800;
        settings.resolutionH = 600;
        fs::create_directories(priv);
        ::chmod(priv.c_str(), 0700);
        // The loader gives mainClass M and library n/l.jar; the parent adds asset index "17" and
        // c/c.jar, so a merged command must carry both jars.
        write_file(loader.json, R"({"id":"neo-1","type":"release","inheritsFrom":"1.21.1","mainClass":"M",
            "libraries":[{"downloads":{"artifact":{"path":"n/l.jar"}}}]})");
        write_file(version_paths(game, "1.21.1").json, R"({"id":"1.21.1","type":"release","assets":"17",
            "mainClass":"C","libraries":[{"downloads":{"artifact":{"path":"c/c.jar"}}}]})");
    }

    // Runs the whole preparation with the private folder, the jar filter, the loader's paths, a
    // java under the game's runtime folder, the settings and the session.
    Result<LaunchCommand> prepare() {
        return prepare_launch_with(PrepareContext{priv, jar_name}, loader, game / "runtime/jre21/bin/java", settings,
                                   session);
    }
};

}  // namespace

TEST_F(PrepareTest, BuildsTheInstanceAndTheCommand) {
    write_file(game / "mods" / "m.jar", "mod");
    write_file(game / "config" / "c.toml", "c");
    write_file(game / "kubejs" / "server_scripts" / "s.js", "s");
    write_file(game / "vlskin-skins" / "Steve.png", "png");
    // A native in the loader's natives folder, expected in the private folder's copy named after
    // the version.
    write_file(loader.natives / "libx.so", "so");

    auto cmd = prepare();
    ASSERT_TRUE(cmd) << cmd.error();
    const fs::path instance = game / "instances" / "neo-1";
    EXPECT_EQ(cmd->work_dir, instance);
    EXPECT_EQ(read_file(instance / "mods" / "m.jar"), "mod");
    EXPECT_EQ(read_file(instance / "config" / "c.toml"), "c");
    EXPECT_EQ(read_file(instance / "kubejs" / "server_scripts" / "s.js"), "s");
    EXPECT_EQ(read_file(instance / "vlskin-skins" / "Steve.png"), "png");
    // Neither options file existed, so both get just the language line.
    EXPECT_EQ(read_file(instance / "options.txt"), "lang:ru_ru\n");
    EXPECT_EQ(read_file(game / "options.txt"), "lang:ru_ru\n");
    // Created empty because the loader inherits from a parent; NoInheritsFromLeavesFmlAlone covers
    // the opposite.
    EXPECT_EQ(read_file(instance / "config" / "fml.toml"), "");
    EXPECT_EQ(read_file(priv / "velmoran-natives-neo-1" / "libx.so"), "so");

    // The parent's asset index and libraries reached the command; the session sits in the file.
    const auto& a = cmd->args;
    // One classpath argument: the parent's library, a colon, then the loader's.
    EXPECT_NE(std::find(a.begin(), a.end(), (game / "libraries/c/c.jar").string() + ":" +
                                                (game / "libraries/n/l.jar").string()),
              a.end());
    ASSERT_TRUE(cmd->session_file);
    EXPECT_EQ(cmd->session_file->parent_path(), priv);
    EXPECT_EQ(mode_of(*cmd->session_file), 0600u);
    // The session reaches Java as an @file argument; the loop below shows the token appears in no
    // argument on the command line.
    EXPECT_NE(std::find(a.begin(), a.end(), "@" + cmd->session_file->string()), a.end());
    EXPECT_EQ(read_file(*cmd->session_file),
              "\"-Dvelmoran.auth.token=tok-123\"\n\"-Dvelmoran.auth.nick=Steve\"\n\"-Dvelmoran.auth.uuid=u-1\"\n");
    for (const auto& arg : a) EXPECT_EQ(arg.find("tok-123"), std::string::npos);

    // A second launch leaves one session file, not two.
    ASSERT_TRUE(prepare());
    int sessions = 0;
    // Counts .args entries in the private folder; the second preparation must have replaced the
    // first session file.
    for (const auto& e : fs::directory_iterator(priv)) sessions += e.path().extension() == ".args";
    EXPECT_EQ(sessions, 1);
}

TEST_F(PrepareTest, ParentAndLoaderDocumentFailures) {
    // A parent that does not parse: the launch goes on without it.
    write_file(version_paths(game, "1.21.1").json, "{not json");
    auto cmd = prepare();
    ASSERT_TRUE(cmd) << cmd.error();
    // The unparsable parent contributes nothing, so its asset index "17" is absent from the
    // arguments.
    EXPECT_EQ(std::count(cmd->args.begin(), cmd->args.end(), "17"), 0);

    // A parent that is there but cannot be read ends it with the file and the system's text.
    fs::remove(version_paths(game, "1.21.1").json);
    // A folder at the document's path: reading fails, and the error is the path plus the system's
    // text for EISDIR.
    fs::create_directories(version_paths(game, "1.21.1").json);
    cmd = prepare();
    ASSERT_FALSE(cmd);
    EXPECT_EQ(cmd.error(), version_paths(game, "1.21.1").json.string() + ": Is a directory");

    // The loader's own document: missing, then not a version document.
    fs::remove(loader.json);
    // A missing loader document gives its path and the ENOENT text.
    EXPECT_EQ(prepare().error(), loader.json.string() + ": No such file or directory");
    write_file(loader.json, R"({"id":"neo-1"})");
    // A document with only an id fails on the absent mainClass; only the field name in the message
    // is checked.
    EXPECT_NE(prepare().error().find("mainClass"), std::string::npos);
}

TEST_F(PrepareTest, NoInheritsFromLeavesFmlAlone) {
    // Without inheritsFrom, the instance's config/fml.toml is neither created nor written.
    write_file(loader.json, R"({"id":"neo-1","type":"release","mainClass":"M","libraries":[]})");
    ASSERT_TRUE(prepare());
    EXPECT_FALSE(fs::exists(game / "instances" / "neo-1" / "config" / "fml.toml"));
}

TEST_F(PrepareTest, LinksAtTheInstanceFoldersAreReplacedAndTheirTargetsLeftAlone) {
    write_file(game / "mods" / "m.jar", "mod");
    write_file(game / "config" / "c.toml", "c");
    // A link at "instances", or at the instance itself, pointing at another game's folders.
    for (const char* linked : {"instances", "instances/neo-1"}) {
        SCOPED_TRACE(linked);
        const fs::path target = t / "other-game" / linked;
        // When "instances" is the link, the other instance lies one level below the target; when
        // the instance itself is the link, the target is that instance.
        const fs::path other_instance = std::string(linked) == "instances" ? target / "neo-1" : target;
        fs::remove_all(game / "instances");
        fs::remove_all(t / "other-game");
        write_file(other_instance / "mods" / "players.jar", "the player's");
        write_file(other_instance / "config" / "players.toml", "the player's");
        // Creates just the parent of the linked name so the link lands at exactly game/instances
        // or game/instances/neo-1.
        fs::create_directories((game / linked).parent_path());
        fs::create_directory_symlink(target, game / linked);

        // The link must be removed and real folders built with the game's mods and config, while
        // the other game's players.jar and players.toml stay and no options.txt is written through
        // the link.
        ASSERT_TRUE(prepare());
        const fs::path instance = game / "instances" / "neo-1";
        EXPECT_FALSE(fs::is_symlink(game / "instances"));
        EXPECT_FALSE(fs::is_symlink(instance));
        EXPECT_EQ(names_in(instance / "mods"), (std::vector<std::string>{"m.jar"}));
        EXPECT_EQ(read_file(instance / "config" / "c.toml"), "c");
        EXPECT_EQ(names_in(other_instance / "mods"), (std::vector<std::string>{"players.jar"}));
        EXPECT_EQ(names_in(other_instance / "config"), (std::vector<std::string>{"players.toml"}));
        EXPECT_FALSE(fs::exists(other_instance / "options.txt"));
    }
}
