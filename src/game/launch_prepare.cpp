#include "game/launch_prepare.h"

#include "game/step_not_built.h"

Result<LaunchCommand> prepare_launch(const VersionPaths&, const std::filesystem::path&, const Settings&,
                                     const AuthState&) {
    return step_not_built("Подготовка запуска");
}
