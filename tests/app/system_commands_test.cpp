/*
 * Exercises the launcher's system commands against a fixture with a scripted host: reporting
 * version, memory and free disk space, storing the last server, file and folder dialogs for the
 * Java program and the game folder, opening links and folders, and copying a game folder. Dialog
 * answers are queued on the host and used one per call, and an empty queue stands for a cancelled
 * dialog. Commands that change settings go through the shared AppState store. Their effect is
 * checked both in memory and in the launcher.json written to the host's data folder, so a failed
 * save must leave both the store and the disk as they were.
 */
#include "app/system_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/game_dir.h"
#include "core/records_json.h"
#include "core/game_dir_fixture.h"

namespace fs = std::filesystem;

namespace {

struct SystemCommandsTest : GameDirFixture {
    std::shared_ptr<AppState> state = std::make_shared<AppState>(StoreShape{});

    // Registering the state with the app lets commands that take only the app, such as
    // app_get_game_dir, reach the same store the test writes and inspects.
    SystemCommandsTest() { app->manage(state); }

    // Locks the store only for the read. The stored value is nullopt when nothing was picked or
    // after a reset, which differs from the default folder the commands report.
    std::optional<std::string> stored_game_dir() { return state->store.lock()->settings.gameDir; }
    // Reads the saved settings as raw text. Tests search it for exact fragments, so they depend on
    // the store writing a colon and one space between key and value.
    std::string saved_file() { return read_file(*host->data_dir / "launcher.json"); }
};

}  // namespace

TEST_F(SystemCommandsTest, VersionAndMemoryAndLastServer) {
    // The update tests compare published versions against this same running version.
    EXPECT_EQ(app_version().value(), Json("1.5.4"));
    const Json memory = app_get_system_memory().value();
    ASSERT_TRUE(memory.is_number_unsigned());
    // Only a positive unsigned number is required, since the machine's real memory is read.
    EXPECT_GT(memory.get<std::uint64_t>(), 0u);

    state->store.lock()->lastServer = "create";
    // An empty name is stored as given rather than treated as clearing the value: the store keeps
    // an empty string and the file holds one too, not null.
    EXPECT_EQ(app_set_last_server(app, *state, "").value(), Json(nullptr));
    EXPECT_EQ(state->store.lock()->lastServer, "");
    EXPECT_NE(saved_file().find("\"lastServer\": \"\""), std::string::npos);
}

TEST_F(SystemCommandsTest, DiskFreeIsWholeGibibytesOrNull) {
    // The test directory exists, so a whole number comes back. A path that does not exist yields
    // null instead of an error.
    const Json free = app_get_disk_free(tmp.path().string()).value();
    EXPECT_TRUE(free.is_number_unsigned()) << free;
    EXPECT_EQ(app_get_disk_free((tmp / "missing").string()).value(), Json(nullptr));
}

TEST_F(SystemCommandsTest, PickJavaMatchesTheProgramByName) {
    // With no queued answer the dialog counts as cancelled and null comes back, but the filters it
    // was opened with are still recorded.
    EXPECT_EQ(app_pick_java(app).value(), Json(nullptr)) << "cancelled";
    ASSERT_EQ(host->open_filters_seen.size(), 1u);
    ASSERT_EQ(host->open_filters_seen[0].size(), 1u);
    const FileFilter& filter = host->open_filters_seen[0][0];
    EXPECT_EQ(filter.name, "java.exe");
    EXPECT_TRUE(filter.extensions.empty());
    // Off Windows the filter matches a file named exactly java with no extension list, while its
    // label still reads java.exe.
    EXPECT_EQ(filter.file_names, std::vector<std::string>{"java"});

    // Three answers for the next three calls: a path with a space, a choice that is not a plain
    // path, and a path whose bytes do not form valid text.
    host->open_answers = {DialogChoice::chosen("/opt/jdk 21/bin/java"), DialogChoice::not_plain_path(),
                          DialogChoice::chosen("/opt/\xff\xfe/java")};
    // The path comes back unchanged, space included.
    EXPECT_EQ(app_pick_java(app).value(), Json("/opt/jdk 21/bin/java"));
    EXPECT_EQ(app_pick_java(app).value(), Json(nullptr));
    EXPECT_EQ(app_pick_java(app).value(), Json(nullptr)) << "a path that is not valid text";
    // Picking only reports the program; none of the three answers is written to the settings.
    EXPECT_EQ(state->store.lock()->settings.javaPath, std::nullopt);

    // Under a Windows profile the same dialog filters by the exe extension instead of the bare
    // file name.
    app->profile = windows_profile();
    (void)app_pick_java(app);
    EXPECT_EQ(host->open_filters_seen.back()[0].extensions, std::vector<std::string>{"exe"});
}

TEST_F(SystemCommandsTest, OpenExternalOnlyForExactHttpsPrefix) {
    // Each of these is ignored with a null reply rather than an error: plain http, an upper-case
    // scheme, a leading space, another scheme, a single slash and the empty string.
    for (const char* ignored : {"http://velmoran.net", "HTTPS://velmoran.net", " https://velmoran.net",
                                "file:///etc/passwd", "https:/velmoran.net", ""})
        EXPECT_EQ(app_open_external(app, ignored).value(), Json(nullptr)) << ignored;
    // No request reached the host, so none of them was opened.
    EXPECT_TRUE(host->opened_urls.empty());

    // Quotes, ampersands and a shell substitution must reach the host as one unchanged string.
    const std::string url = "https://velmoran.net/rules?a=1&b='x' $(id)";
    EXPECT_EQ(app_open_external(app, url).value(), Json(nullptr));
    EXPECT_EQ(host->opened_urls, std::vector<std::string>{url});
}

TEST_F(SystemCommandsTest, OpenGameDirOnlyOpensAnExistingFolder) {
    (void)app_open_game_dir(app);  // the default folder does not exist yet
    // A regular file in place of the folder is not opened either, even though the path exists.
    state->store.lock()->settings.gameDir = (tmp / "a-file").string();
    write_file(tmp / "a-file", "#!/bin/sh\n");
    (void)app_open_game_dir(app);
    // Neither the missing default nor the file led to an open request.
    EXPECT_TRUE(host->opened_paths.empty());

    fs::create_directories(tmp / "games");
    // Surrounding spaces are trimmed before the existence check, and the trimmed path is what the
    // host opens.
    state->store.lock()->settings.gameDir = "  " + (tmp / "games").string() + " ";
    EXPECT_EQ(app_open_game_dir(app).value(), Json(nullptr));
    EXPECT_EQ(host->opened_paths, std::vector<fs::path>{tmp / "games"});
}

TEST_F(SystemCommandsTest, PickGameDir) {
    // Cancelling returns null and changes nothing.
    EXPECT_EQ(app_pick_game_dir(app, *state).value(), Json(nullptr)) << "cancelled";
    host->folder_answers = {DialogChoice::not_plain_path()};
    // A choice that is not a plain path is an error, not a silent cancel, and it still leaves
    // gameDir unset.
    EXPECT_EQ(app_pick_game_dir(app, *state).error(), "Некорректный путь");
    EXPECT_EQ(stored_game_dir(), std::nullopt);

    // An ordinary folder is stored as it is (and made when missing).
    const fs::path games = tmp / "Games";
    // The folder does not exist yet. The pick creates it, returns it, stores it and saves it to
    // the settings file.
    host->folder_answers = {DialogChoice::chosen(games)};
    EXPECT_EQ(app_pick_game_dir(app, *state).value(), Json(games.string()));
    EXPECT_TRUE(fs::is_directory(games));
    EXPECT_EQ(stored_game_dir(), games.string());
    EXPECT_NE(saved_file().find(games.string()), std::string::npos);

    // A drive root means its Velmoran/game folder.
    const fs::path drive = tmp / "E:";
    // A last component shaped like a drive letter with a colon is treated as a drive root. The
    // fixed two-level subfolder below it becomes the game folder and is created.
    host->folder_answers = {DialogChoice::chosen(drive)};
    EXPECT_EQ(app_pick_game_dir(app, *state).value(), Json((drive / "Velmoran" / "game").string()));
    EXPECT_TRUE(fs::is_directory(drive / "Velmoran" / "game"));
    EXPECT_EQ(stored_game_dir(), (drive / "Velmoran" / "game").string());
}

TEST_F(SystemCommandsTest, PickGameDirThatCannotBeCreatedStoresNothing) {
    // A stored folder that must survive the failed pick.
    state->store.lock()->settings.gameDir = "/previous";
    write_file(tmp / "plain-file", "x");
    // Creating a folder below a regular file fails, so the pick has nothing to store.
    host->folder_answers = {DialogChoice::chosen(tmp / "plain-file" / "inside")};
    auto reply = app_pick_game_dir(app, *state);
    ASSERT_FALSE(reply.has_value());
    // The error text is the system's message for not_a_directory, passed through unchanged.
    EXPECT_EQ(reply.error(), std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_EQ(stored_game_dir(), "/previous");
    // No save was attempted: the settings file was never written.
    EXPECT_FALSE(fs::exists(*host->data_dir / "launcher.json"));
}

// A pick whose save fails leaves no trace: the folders made for it go again, what was there stays.
TEST_F(SystemCommandsTest, PickGameDirWhoseSaveFailsRemovesTheFoldersItMade) {
    state->store.lock()->settings.gameDir = "/previous";
    // A non-empty directory at the settings file's path makes every save fail, while picks can
    // still create their folders.
    fs::create_directories(*host->data_dir / "launcher.json" / "blocker");  // the store cannot be replaced
    fs::create_directories(tmp / "drives");
    struct Case {
        fs::path pick;
        fs::path made;  // the outermost folder the pick made
    };
    // Each case gives the folder asked for and the outermost folder it had to create. The cases
    // are one new level, three new levels of which only the top must go, and a drive-like name
    // whose subfolders are created below it.
    const Case cases[] = {
        {tmp / "drives" / "new", tmp / "drives" / "new"},
        {tmp / "drives" / "a" / "b" / "c", tmp / "drives" / "a"},
        {tmp / "drives" / "E:", tmp / "drives" / "E:"},  // E:/Velmoran/game made below it
    };
    for (const auto& c : cases) {
        host->folder_answers = {DialogChoice::chosen(c.pick)};
        auto reply = app_pick_game_dir(app, *state);
        ASSERT_FALSE(reply.has_value()) << c.pick;
        EXPECT_NE(reply.error().find("Не удалось сохранить настройки"), std::string::npos) << reply.error();
        // Everything the pick created is gone, down from the outermost new folder.
        EXPECT_FALSE(fs::exists(c.made)) << c.pick;
        EXPECT_EQ(stored_game_dir(), "/previous");
    }
    // The parent that existed before every pick is kept.
    EXPECT_TRUE(fs::is_directory(tmp / "drives"));

    // A folder that was there before the pick stays, with what it holds.
    fs::create_directories(tmp / "drives" / "kept");
    write_file(tmp / "drives" / "kept" / "file", "x");
    // This folder already exists, so the failed save must remove neither it nor its file.
    host->folder_answers = {DialogChoice::chosen(tmp / "drives" / "kept")};
    ASSERT_FALSE(app_pick_game_dir(app, *state).has_value());
    EXPECT_EQ(read_file(tmp / "drives" / "kept" / "file"), "x");
}

// A relative pick is stored as the absolute folder it stands for.
TEST_F(SystemCommandsTest, ARelativePickIsStoredAbsolute) {
    const fs::path cwd = fs::current_path();
    // The current directory changes only for the pick and is set back before any assertion, so a
    // failing ASSERT cannot leave later tests running elsewhere.
    fs::current_path(tmp.path());
    // Taken from current_path after the change, so the expectation matches however the system
    // reports the temporary folder.
    const fs::path expected = fs::current_path() / "rel-games";
    host->folder_answers = {DialogChoice::chosen("rel-games")};
    auto reply = app_pick_game_dir(app, *state);
    fs::current_path(cwd);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, Json(expected.string()));
    EXPECT_EQ(stored_game_dir(), expected.string());
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(SystemCommandsTest, ResetThenGetGiveTheSameDefault) {
    state->store.lock()->settings.gameDir = (tmp / "custom").string();
    // A stored folder is reported as it is.
    EXPECT_EQ(app_get_game_dir(app).value(), Json((tmp / "custom").string()));

    // Reset returns the default folder, and get then reports the same one because nothing is
    // stored.
    const Json reset = app_reset_game_dir(app, *state).value();
    EXPECT_EQ(reset, Json(default_dir.string()));
    EXPECT_EQ(app_get_game_dir(app).value(), reset);
    EXPECT_EQ(stored_game_dir(), std::nullopt);
    // Reset only clears the setting; the default folder is not created.
    EXPECT_FALSE(fs::exists(default_dir)) << "no folder is made";
    // The cleared setting is saved as JSON null, not left out.
    EXPECT_NE(saved_file().find("\"gameDir\": null"), std::string::npos);
}

TEST_F(SystemCommandsTest, MigrateCopiesOnlyTheLaunchersOwnGameFolders) {
    // Gives the default folder content, so it exists as a source.
    write_file(default_dir / "options.txt", "default");
    const fs::path old_custom = tmp / "old";
    write_file(old_custom / "options.txt", "old");
    const std::string dst = (tmp / "new place").string();

    // Nothing at the source, or the source written as the destination: nothing happens.
    EXPECT_EQ(app_migrate_game_dir(app, (tmp / "missing").string(), dst).value(), Json(nullptr));
    // Trailing slashes are ignored when the two paths are compared, so this counts as copying a
    // folder onto itself and does nothing.
    EXPECT_EQ(app_migrate_game_dir(app, default_dir.string(), default_dir.string() + "//").value(), Json(nullptr));
    // Neither call created the destination.
    EXPECT_FALSE(fs::exists(dst));

    // The folder in effect before the last pick stays a source (the page copies from it right after
    // the pick); two picks later it is neither that, nor the default, nor the effective one.
    state->store.lock()->settings.gameDir = old_custom.string();
    // The stored folder is the effective one, so it is an allowed source.
    EXPECT_TRUE(app_migrate_game_dir(app, old_custom.string(), dst).has_value());
    host->folder_answers = {DialogChoice::chosen(tmp / "picked")};
    // After this pick, old_custom is the folder that was in effect before the last pick, so it
    // stays allowed.
    ASSERT_TRUE(app_pick_game_dir(app, *state).has_value());
    EXPECT_TRUE(app_migrate_game_dir(app, old_custom.string(), dst).has_value());
    host->folder_answers = {DialogChoice::chosen(tmp / "picked")};
    // Picking the folder already in effect does not overwrite the remembered previous one.
    ASSERT_TRUE(app_pick_game_dir(app, *state).has_value());  // the same folder again: nothing changes
    EXPECT_TRUE(app_migrate_game_dir(app, old_custom.string(), dst).has_value());
    host->folder_answers = {DialogChoice::chosen(tmp / "picked2")};
    // Now the previous folder is the first picked one, and old_custom is neither previous, default
    // nor effective.
    ASSERT_TRUE(app_pick_game_dir(app, *state).has_value());
    EXPECT_EQ(app_migrate_game_dir(app, old_custom.string(), dst).error(),
              "Исходная папка не является директорией игры Velmoran");
    host->folder_answers = {DialogChoice::chosen(tmp / "picked")};
    // Picked again so the stored folder is known for the final check.
    ASSERT_TRUE(app_pick_game_dir(app, *state).has_value());

    // The default folder, reached through a link, may always be copied; the store is not touched.
    fs::create_directory_symlink(default_dir, tmp / "link-to-default");
    write_file(fs::path(dst) / "options.txt", "dflt!!!");  // same length: stays as it is
    // The link is resolved before the source check, so it is accepted as the default folder.
    EXPECT_EQ(app_migrate_game_dir(app, (tmp / "link-to-default").string(), dst).value(), Json(nullptr));
    EXPECT_EQ(read_file(fs::path(dst) / "options.txt"), "dflt!!!");
    // Copying never changes the stored folder.
    EXPECT_EQ(stored_game_dir(), (tmp / "picked").string());
}

TEST_F(SystemCommandsTest, MigrateRefusesSystemFolders) {
    // A source with content, so each refusal below comes from the destination check alone.
    write_file(default_dir / "options.txt", "default");
    // Refusal must see through links; this one points to /etc.
    fs::create_directory_symlink("/etc", tmp / "etc-link");
    // Covers drive roots in both slash forms and folder names that are or contain Windows system
    // names in any case. Also covers the root itself and paths starting with /usr, /etc or /var,
    // one of them reached through .. and one through the link.
    const std::string refused[] = {
        "E:\\", "e:/", (tmp / "my-windows-games").string(), (tmp / "PROGRAM FILES" / "x").string(),
        (tmp / "Program Files").string(), (tmp / "System32").string(),
        (tmp / "System Volume Information").string(), "/", "/usr/x", "/etc", "/var/tmp/games", "/usr/../etc/x",
        (tmp / "etc-link" / "games").string(),
    };
    for (const auto& dst : refused) {
        auto reply = app_migrate_game_dir(app, default_dir.string(), dst);
        ASSERT_FALSE(reply.has_value()) << dst;
        EXPECT_EQ(reply.error(), "Выбранная папка является системной и не может использоваться для установки игры")
            << dst;
    }
    // Refusal comes before anything is created.
    EXPECT_FALSE(fs::exists("E:\\"));
    EXPECT_FALSE(fs::exists(tmp / "my-windows-games"));
    // Only the first path element counts on Linux: a folder named "usr" elsewhere is fine.
    EXPECT_TRUE(app_migrate_game_dir(app, default_dir.string(), (tmp / "usr" / "games").string()).has_value());
}

TEST_F(SystemCommandsTest, MigrateIntoItsOwnSubfolderEndsWithOneCopy) {
    write_file(default_dir / "options.txt", "o");
    write_file(default_dir / "mods" / "a.jar", "a");
    // The destination lies inside the source, so a plain recursive copy would meet its own output
    // while walking the source.
    const fs::path dst = default_dir / "backup";
    EXPECT_EQ(app_migrate_game_dir(app, default_dir.string(), dst.string()).value(), Json(nullptr));
    EXPECT_TRUE(fs::exists(dst / "mods" / "a.jar"));
    // The copy does not contain itself: there is no backup folder within the backup.
    EXPECT_FALSE(fs::exists(dst / "backup"));
}

TEST_F(SystemCommandsTest, MigrateReportsADestinationThatCannotBeMade) {
    write_file(default_dir / "options.txt", "o");
    // A regular file where the destination's parent should be.
    write_file(tmp / "blocker", "x");
    auto reply = app_migrate_game_dir(app, default_dir.string(), (tmp / "blocker" / "dst").string());
    ASSERT_FALSE(reply.has_value());
    // Creating the destination fails, and the system's not_a_directory message comes back
    // unchanged.
    EXPECT_EQ(reply.error(), std::make_error_code(std::errc::not_a_directory).message());
}
