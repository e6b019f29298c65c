#include "game/launch_prepare.h"

#include <optional>
#include <string_view>
#include <system_error>

#include "core/file_io.h"
#include "core/file_status.h"
#include "core/game_folders.h"
#include "core/text.h"
#include "game/copy_dir.h"
#include "game/instance_files.h"
#include "game/mod_list.h"
#include "game/natives_dir.h"
#include "game/session_file.h"
#include "game/version_json.h"
#include "platform/private_dir.h"

namespace fs = std::filesystem;

namespace {

// A version document, checked by the install stages just before; a failure names the file.
Result<std::string> read_utf8_file(const fs::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return fail(path.string() + ": " + bytes.error());
    if (to_valid_utf8(*bytes) != *bytes) return fail(path.string() + ": stream did not contain valid UTF-8");
    return std::move(*bytes);
}

// The document the loader's inheritsFrom names: absent when it is not there or does not parse; an
// error only when it is there and cannot be read.
Result<std::optional<VersionJson>> read_parent(const VersionPaths& loader, const VersionJson& doc,
                                               const PlatformProfile& profile) {
    if (!doc.inheritsFrom || !is_valid_version_id(*doc.inheritsFrom)) return std::nullopt;
    const fs::path path = version_paths(loader.game_dir, *doc.inheritsFrom, profile).json;
    if (!can_examine(path)) return std::nullopt;
    auto text = read_utf8_file(path);
    if (!text) return fail(std::move(text.error()));
    auto parent = read_version_json(*text);
    if (!parent) return std::nullopt;
    return std::optional<VersionJson>(std::move(*parent));
}

}  // namespace

Result<LaunchCommand> prepare_launch(const VersionPaths& loader, const fs::path& java, const Settings& settings,
                                     const AuthState& session) {
    auto dir = private_dir();
    if (!dir) return fail(std::move(dir.error()));
    return prepare_launch_with(PrepareContext{*dir, is_valid_mod_name}, loader, java, settings, session);
}

Result<LaunchCommand> prepare_launch_with(const PrepareContext& context, const VersionPaths& loader,
                                          const fs::path& java, const Settings& settings, const AuthState& session) {
    // The id names folders of ours below.
    if (!is_valid_version_id(loader.id)) return fail("invalid version id: " + loader.id);

    auto text = read_utf8_file(loader.json);
    if (!text) return fail(std::move(text.error()));
    auto doc = read_version_json(*text);
    if (!doc) return fail(loader.json.string() + ": " + doc.error());

    const fs::path& game = loader.game_dir;
    // Neither "instances" nor the instance may be a link: the mirror below empties the instance's mods
    // of whatever the pack does not hold, and configs are written there.
    const fs::path instance_path = fs::path("instances") / loader.id;
    const fs::path instance = game / instance_path;
    if (auto made = make_game_folder(game, instance_path); !made) return fail(std::move(made.error()));
    std::error_code ec;

    if (auto mirrored = mirror_mods(game / "mods", instance / "mods", context.valid_mod_name); !mirrored)
        return fail(std::move(mirrored.error()));
    // A copy that fails is passed over, as is a destination that cannot be made a real folder.
    for (std::string_view name : kInstanceCopiedFolders)
        if (can_examine(game / name) && make_game_folder(game, instance_path / name))
            (void)copy_dir(game / name, instance / name, ReplaceWhen::LengthDiffersOrSourceNewer);
    set_instance_language(instance / "options.txt");
    set_game_language(game / "options.txt");

    auto parent = read_parent(loader, *doc, context.profile);
    if (!parent) return fail(std::move(parent.error()));

    const fs::path natives = context.private_dir / ("velmoran-natives-" + loader.id);
    if (auto refilled = refill_natives_dir(natives, loader.natives); !refilled) return fail(std::move(refilled.error()));

    // The loader's early window is off; it is set here, before the command line is assembled, which
    // reads nothing of it.
    if (doc->inheritsFrom && make_game_folder(game, instance_path / "config"))
        disable_early_window(instance / "config" / "fml.toml");

    remove_stale_session_files(context.private_dir);
    auto session_file = create_session_file(context.private_dir);
    if (!session_file) return fail(std::move(session_file.error()));

    AssembledCommand assembled = build_launch_command(CommandInputs{
        .loader_paths = loader,
        .java = java,
        .settings = settings,
        .session = session,
        .loader = *doc,
        .parent = *parent ? &**parent : nullptr,
        .instance_dir = instance,
        .natives_dir = natives,
        .loader_jar_exists = can_examine(loader.jar),
        .profile = context.profile,
        .session_file = *session_file,
        .crash_log_dir = context.private_dir,
    });
    if (auto written = write_session_file(*session_file, assembled.session_properties); !written) {
        fs::remove(*session_file, ec);
        return fail(std::move(written.error()));
    }
    return std::move(assembled.command);
}
