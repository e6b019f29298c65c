/*
 * Builds the start-up AppContext from the product constants and the content policy, and ends the
 * process if the application version does not read as a semantic version. It also runs a job on a
 * thread with a larger stack and waits for it.
 */
#include "shell/app_context.h"

#include <pthread.h>

#include <charconv>

#include "core/constants.h"
#include "core/fatal.h"
#include "shell/content_policy.h"

namespace {

bool read_number(std::string_view text, int& out) {
    // Empty text and leading zeros ("01") are refused. The end check refuses trailing characters
    // such as "3.4", and a value too big for int fails through from_chars' error.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build part is cut off first, then the pre-release. "1.2.3-rc.1+build.5" gives build
    // "build.5", pre-release "rc.1" and core "1.2.3"; a '-' inside the build part stays in the
    // build.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (v.build.empty()) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(text.substr(dash + 1));
        if (v.pre_release.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto dot1 = text.find('.');
    auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
    // Fewer than two dots, as in "1.2", fails; a third dot leaves "3.4" for the patch, which
    // read_number refuses.
    if (dot2 == std::string_view::npos) return std::nullopt;
    if (!read_number(text.substr(0, dot1), v.major) || !read_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
        !read_number(text.substr(dot2 + 1), v.patch))
        return std::nullopt;
    return v;
}

AppContext build_app_context(PageAssets assets) {
    AppContext ctx;
    ctx.product_name = std::string(velmoran::kProductName);
    ctx.version = std::string(velmoran::kAppVersion);
    ctx.identifier = std::string(velmoran::kAppIdentifier);
    ctx.content_security_policy = content_security_policy();
    auto version = parse_semver(ctx.version);
    if (!version) fatal("the application version does not parse");
    ctx.package.version = *version;
    ctx.assets = std::move(assets);
    return ctx;
}

void run_on_large_stack(const std::function<void()>& job) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) fatal("unable to create thread with 8MiB stack");
    bool ok = pthread_attr_setstacksize(&attr, 8u << 20) == 0;
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The thread is joined before returning, so the pointer to job stays valid for its whole run.
    // A failed stack-size call skips the create.
    ok = ok && pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&job)) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
}
