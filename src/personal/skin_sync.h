// The skin on the account server, both ways, at "<account address>/api/profile/skin":
//
//   spawn_skin_upload(url, token, data_url, model, false);  // POST, queued for the upload worker
//   fetch_site_skin(app, state, url, nick);                 // GET ?nick=…, on the caller's thread
//                                                           // (declared in personal_commands.h)
//
// Neither reports anything. An upload's answer is never read; a site skin that arrives becomes the
// launcher's skin ("site-skin.png" in the skins folder, the game's skin-mod files, the stored Skin).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The upload body, compact, keys in ascending byte order: {model, pngBase64?, reset?, token}. The
// model goes out as "slim" or "classic"; a reset always sends "classic". image is the whole data URL.
std::string skin_upload_body(const std::string& token, const std::optional<std::string>& image,
                             std::string_view model, bool reset);

// The model a site skin's "x-skin-model" header stands for: "slim" in any letter case, else "default".
std::string site_skin_model(const std::optional<std::string>& header);

// The site-skin address. The nick is percent-encoded, so that what the server sent as a nick cannot
// add parameters or cut the query short.
std::string site_skin_url(std::string_view auth_url, std::string_view nick);

// One POST with a 10 s limit; whatever happens to it is dropped.
void upload_skin(const std::string& auth_url, const std::string& token, const std::optional<std::string>& image,
                 const std::string& model, bool reset);

// Queues a skin change for upload and returns at once. One worker thread sends the changes one after
// another in the order they were made, so the server ends with the player's last choice; a change
// that is still waiting when a newer one comes is folded into it (a new image or reset replaces it,
// a model change updates a waiting image's model). The worker owns its copies and ends when the queue
// is empty.
void spawn_skin_upload(std::string auth_url, std::string token, std::optional<std::string> image,
                       std::string model, bool reset);

// Waits until every queued change has been sent (or given up); false when the limit passed first.
bool wait_for_skin_uploads(std::chrono::milliseconds limit);
