// The account server of the test world: register, login, validate, logout, launch and the profile
// skin, each answering from a script that the test sets.
//
//   World world;
//   AccountServer account(world);       // every route answers its default below
//   account.answer("auth/login", WorldReply::json(401, R"({"ok":false,"error":"Забанен"})"));
//   account.answer("auth/validate", [](const WorldRequest& r) { return WorldReply::json(200, "…"); });
//   account.requests("auth/login");     // what reached that route, in arrival order
//
// Paths are those of the API without "/api/" ("auth/login" … "profile/skin"). Defaults: a session
// {kToken, kNick, kUuid} for login, register, validate and launch, {"ok":true} for logout. The skin
// path takes the skin upload (POST, default {"ok":true}) and serves the site skin (GET, default 404)
// through one script entry: a handler set for "profile/skin" answers both and may look at the method.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "world/world.h"

class AccountServer {
public:
    static constexpr const char* kToken = "token-1";
    static constexpr const char* kNick = "Player";
    static constexpr const char* kUuid = "uuid-1";

    explicit AccountServer(World& world, std::string host = std::string(velmoran::kMakerDomain))
        : world_(world), host_(std::move(host)), script_(std::make_shared<Script>()) {
        const std::string session = std::string(R"({"ok":true,"token":")") + kToken + R"(","nick":")" + kNick +
                                    R"(","uuid":")" + kUuid + R"("})";
        const std::string confirmed =
            std::string(R"({"ok":true,"nick":")") + kNick + R"(","uuid":")" + kUuid + R"("})";
        add("POST", "auth/register", WorldReply::json(200, session));
        add("POST", "auth/login", WorldReply::json(200, session));
        add("POST", "auth/validate", WorldReply::json(200, confirmed));
        add("POST", "auth/logout", WorldReply::json(200, R"({"ok":true})"));
        add("POST", "auth/launch", WorldReply::json(200, confirmed));
        answer("profile/skin", [](const WorldRequest& r) {
            return r.method == "POST" ? WorldReply::json(200, R"({"ok":true})") : WorldReply{404, "", "text/plain", {}};
        });
        route("GET", "profile/skin");
        route("POST", "profile/skin");
    }

    // Every later request of that route gets this reply, or the handler's.
    void answer(const std::string& path, WorldReply reply) {
        answer(path, [reply = std::move(reply)](const WorldRequest&) { return reply; });
    }
    void answer(const std::string& path, WorldHandler handler) {
        std::lock_guard g(script_->mutex);
        script_->handlers[path] = std::move(handler);
    }

    std::vector<WorldRequest> requests(const std::string& path) const {
        std::vector<WorldRequest> out;
        for (auto& r : world_.requests())
            if (r.host == host_ && r.path == "/api/" + path) out.push_back(std::move(r));
        return out;
    }

private:
    struct Script {
        std::mutex mutex;
        std::map<std::string, WorldHandler> handlers;
    };

    void add(const std::string& method, const std::string& path, WorldReply reply) {
        answer(path, std::move(reply));
        route(method, path);
    }

    void route(const std::string& method, const std::string& path) {
        // The world keeps the first route of a path, so the route asks the script at each request.
        world_.route(host_, method, "/api/" + path, [script = script_, path](const WorldRequest& r) {
            WorldHandler handler;
            {
                std::lock_guard g(script->mutex);
                handler = script->handlers.at(path);
            }
            return handler(r);
        });
    }

    World& world_;
    std::string host_;
    std::shared_ptr<Script> script_;
};
