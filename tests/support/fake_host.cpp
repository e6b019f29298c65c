/*
 * A Host for tests that does nothing real: each request is logged by name into a mutex-guarded
 * call list, emitted events are kept with their payloads, window calls flip plain flags, and
 * dialogs hand back answers the test queued. Tests set the public fields and hooks before a
 * command runs, then read calls(), events() or the flags; the accessors return copies taken under
 * the lock.
 */
#include "support/fake_host.h"

void FakeHost::record(std::string call) {
    std::lock_guard g(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> FakeHost::calls() const {
    std::lock_guard g(mutex_);
    return calls_;
}

// Records under the lock and calls on_emit only after releasing it, so the hook may itself call
// calls() or events() without blocking on the non-recursive mutex.
void FakeHost::emit(std::string_view event, std::string payload_json) {
    {
        std::lock_guard g(mutex_);
        calls_.push_back("emit:" + std::string(event));
        events_.push_back({std::string(event), std::move(payload_json)});
    }
    if (on_emit) on_emit(event);
}

std::vector<RecordedEvent> FakeHost::events() const {
    std::lock_guard g(mutex_);
    return events_;
}

std::vector<RecordedEvent> FakeHost::events_named(std::string_view name) const {
    std::lock_guard g(mutex_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_)
        if (e.name == name) out.push_back(e);
    return out;
}

void FakeHost::window_minimize() {
    record("minimize");
    minimized = true;
}
void FakeHost::window_maximize() {
    record("maximize");
    maximized = true;
}
void FakeHost::window_unmaximize() {
    record("unmaximize");
    maximized = false;
}
std::optional<bool> FakeHost::window_is_maximized() {
    record("is_maximized");
    if (is_maximized_fails) return std::nullopt;
    return maximized;
}
void FakeHost::window_request_close() {
    record("request_close");
    // Sets closed only when close_allowed answers true; the request is logged either way.
    if (close_allowed()) closed = true;
}

void FakeHost::exit(int code) {
    record("exit");
    exit_code = code;
}

static DialogChoice take(std::deque<DialogChoice>& answers) {
    // An empty queue answers cancelled, so a test that queues nothing sees every dialog dismissed.
    if (answers.empty()) return DialogChoice::cancelled();
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

DialogChoice FakeHost::open_file_dialog(const std::vector<FileFilter>& filters) {
    // The hook runs before this dialog is logged or answered.
    if (while_dialog_open) while_dialog_open();
    record("open_file_dialog");
    open_filters_seen.push_back(filters);
    return take(open_answers);
}
DialogChoice FakeHost::pick_folder_dialog() {
    record("pick_folder_dialog");
    return take(folder_answers);
}
DialogChoice FakeHost::save_file_dialog(const std::string& proposed_name, const std::vector<FileFilter>& filters) {
    record("save_file_dialog");
    save_names_seen.push_back(proposed_name);
    save_filters_seen.push_back(filters);
    return take(save_answers);
}

Status FakeHost::open_url(const std::string& url) {
    record("open_url");
    opened_urls.push_back(url);
    return {};
}
Status FakeHost::open_path(const std::filesystem::path& path) {
    record("open_path");
    opened_paths.push_back(path);
    return {};
}
