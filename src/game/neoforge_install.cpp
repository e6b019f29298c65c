#include "game/neoforge_install.h"

#include "game/step_not_built.h"

Result<std::string> ensure_neoforge(const AppHandle&, const std::filesystem::path&, const std::filesystem::path&) {
    return step_not_built("NeoForge");
}
