// The player's skin as the launcher keeps it: files in the skins folder, named by the stored Skin
// record, and the reply the four skin commands give the page.
//
//   skins/skin-<ms>.png   each image the player set (earlier ones stay)
//   skins/site-skin.png   the account server's skin, fetched after a sign-in
//   skins/default.png     the default skin, put in place by ensure_builtin_assets
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/record_reader.h"

// The reply of the skin commands: the PNG in standard Base64 and the stored model ("classic" when no
// skin is stored).
struct SkinState {
    std::string pngBase64;
    std::string model;

    bool operator==(const SkinState&) const = default;
};
template <> const RecordSpec<SkinState>& record_spec<SkinState>();

// The largest image "skin_set" takes, in decoded bytes.
inline constexpr std::size_t kMaxSkinBytes = 2 * 1024 * 1024;

// The model a requested text stands for: exactly "slim" is "slim", anything else "default".
std::string skin_model_of(std::string_view requested);

// The skin stored now, read back from its file. Never fails: a stored file that cannot be read gives
// the built-in skin, and without a stored file "default.png" is shown (or the built-in skin). A file
// that holds no skin (is_skin_png, "default.png" included) is never shown: it is kept aside as
// "<name>.bad" and read as missing. Takes the store lock itself.
SkinState load_skin_state(const App& app, AppState& state);
