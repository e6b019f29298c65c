#include "personal/skin_sync.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/store_file.h"
#include "core/text.h"
#include "net/account_api.h"
#include "net/http_client.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/skin_game_files.h"
#include "personal/skin_picture.h"
#include "personal/skin_store.h"

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kSkinPath = "profile/skin";
constexpr std::string_view kSiteSkinFile = "site-skin.png";

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string skin_upload_body(const std::string& token, const std::optional<std::string>& image,
                             std::string_view model, bool reset) {
    // nlohmann::json keeps its members in byte order of the keys.
    nlohmann::json body = nlohmann::json::object();
    body["token"] = token;
    if (reset) {
        body["model"] = "classic";
        body["reset"] = true;
    } else {
        body["model"] = model == "slim" ? "slim" : "classic";
        if (image) body["pngBase64"] = *image;
    }
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string site_skin_model(const std::optional<std::string>& header) {
    return header && equals_ascii_ignoring_case(*header, "slim") ? "slim" : "default";
}

std::string site_skin_url(std::string_view auth_url, std::string_view nick) {
    return account_api_url(auth_url, kSkinPath) + "?nick=" + percent_encode(nick);
}

void upload_skin(const std::string& auth_url, const std::string& token, const std::optional<std::string>& image,
                 const std::string& model, bool reset) {
    auto client = HttpClient::make({.request_timeout = 10s, .max_body_bytes = kAccountReplyBytes});
    if (!client) return;
    // The body carries the session token: it never follows a redirect off the account server.
    HttpRequest request = HttpRequest::post_json(account_api_url(auth_url, kSkinPath),
                                                 skin_upload_body(token, image, model, reset));
    request.same_host_redirects_only = true;
    // The server's answer tells the launcher nothing it would act on.
    (void)client->send(request);
}

namespace {

// One skin change waiting for the upload worker.
struct SkinUpload {
    std::string auth_url;
    std::string token;
    std::optional<std::string> image;
    std::string model;
    bool reset = false;

    bool same_account(const SkinUpload& other) const { return auth_url == other.auth_url && token == other.token; }
};

// The changes not yet taken by the worker, oldest first, and whether a worker is running. Shared with
// the worker, which keeps it alive for as long as it runs.
struct UploadQueue {
    std::mutex mutex;
    std::condition_variable idle_changed;
    std::deque<SkinUpload> waiting;
    bool working = false;
};

std::shared_ptr<UploadQueue> upload_queue() {
    static const auto queue = std::make_shared<UploadQueue>();
    return queue;
}

// Adds a change, folding it into what still waits for the same account: a new image or a reset
// replaces everything waiting, and a model change rides on a waiting image or model change. Only
// a model change after a waiting reset has to follow it: a reset cannot carry a model.
void enqueue(std::deque<SkinUpload>& waiting, SkinUpload change) {
    if (change.image || change.reset) {
        std::erase_if(waiting, [&](const SkinUpload& old) { return old.same_account(change); });
    } else if (!waiting.empty() && waiting.back().same_account(change) && !waiting.back().reset) {
        waiting.back().model = std::move(change.model);
        return;
    }
    waiting.push_back(std::move(change));
}

// The worker: uploads the changes one at a time in the order they were made, and ends when none is
// left, so no thread waits idle for a skin change that may never come.
void drain(const std::shared_ptr<UploadQueue>& queue) {
    std::unique_lock lock(queue->mutex);
    while (!queue->waiting.empty()) {
        SkinUpload next = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        lock.unlock();
        upload_skin(next.auth_url, next.token, next.image, next.model, next.reset);
        lock.lock();
    }
    queue->working = false;
    queue->idle_changed.notify_all();
}

}  // namespace

void spawn_skin_upload(std::string auth_url, std::string token, std::optional<std::string> image,
                       std::string model, bool reset) {
    const std::shared_ptr<UploadQueue> queue = upload_queue();
    std::lock_guard lock(queue->mutex);
    enqueue(queue->waiting, {std::move(auth_url), std::move(token), std::move(image), std::move(model), reset});
    if (queue->working) return;  // the running worker takes it after what it is sending now
    try {
        std::thread([queue] { drain(queue); }).detach();
        queue->working = true;
    } catch (const std::system_error&) {
        // No thread, no upload: the server keeps its older skin, as after any failed upload. The
        // change stays queued for the next one that starts a worker.
    }
}

bool wait_for_skin_uploads(std::chrono::milliseconds limit) {
    const std::shared_ptr<UploadQueue> queue = upload_queue();
    std::unique_lock lock(queue->mutex);
    return queue->idle_changed.wait_for(lock, limit, [&] { return !queue->working; });
}

void fetch_site_skin(const AppHandle& app, AppState& state, std::string auth_url, std::string nick) {
    expect_store_unlocked(state);
    // A skin is at most what "skin_set" takes; a longer reply is cut off and dropped, so it never
    // reaches the skins folder and every skin reply after it.
    auto client = HttpClient::make({.request_timeout = 6s, .max_body_bytes = kMaxSkinBytes});
    if (!client) return;
    HttpRequest request;
    request.url = site_skin_url(auth_url, nick);
    auto reply = client->send(request);
    if (!reply || reply->status < 200 || reply->status > 299) return;
    const std::string model = site_skin_model(reply->header("x-skin-model"));
    // What is not a skin-sized PNG that decodes is no skin, however it was labelled.
    if (!is_skin_png(reply->body)) return;

    const std::filesystem::path dir = skins_dir(*app);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The store names the file only once it is there: a name without its file would show the default
    // picture while the game has the server's. The skin chosen before stays.
    if (!write_file_atomic(dir / kSiteSkinFile, reply->body)) return;
    // A choice the store cannot keep is not made: the game folder keeps the skin the store names.
    auto saved = update_store(*app, state, [&](StoreShape& store) { store.skin = Skin{model, std::string(kSiteSkinFile)}; });
    if (saved) apply_skin_to_game(*app, reply->body, model);
}
