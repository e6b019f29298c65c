// FakeHost: a Host that records what the core asked of the shell, for headless command tests.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"

struct RecordedEvent {
    std::string name;
    std::string payload;
};

class FakeHost : public Host {
public:
    // --- events
    void emit(std::string_view event, std::string payload_json) override;
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(std::string_view name) const;
    // Runs after an event is recorded, on the thread that emitted it: what the page does when it hears.
    std::function<void(std::string_view event)> on_emit;

    // --- window
    void window_minimize() override;
    void window_maximize() override;
    void window_unmaximize() override;
    std::optional<bool> window_is_maximized() override;
    void window_request_close() override;
    bool minimized = false;
    bool maximized = false;
    bool is_maximized_fails = false;
    bool closed = false;
    // What the shell's close check answers; the default lets every close through.
    std::function<bool()> close_allowed = [] { return true; };

    void exit(int code) override;
    std::optional<int> exit_code;

    // --- dialogs: answers are taken from these queues in order; an empty queue cancels.
    DialogChoice open_file_dialog(const std::vector<FileFilter>& filters) override;
    DialogChoice pick_folder_dialog() override;
    DialogChoice save_file_dialog(const std::string& proposed_name, const std::vector<FileFilter>& filters) override;
    std::deque<DialogChoice> open_answers, folder_answers, save_answers;
    // Runs as a dialog opens, before it answers: lets a test hold a command inside its body.
    std::function<void()> while_dialog_open;
    std::vector<std::vector<FileFilter>> open_filters_seen, save_filters_seen;
    std::vector<std::string> save_names_seen;

    // --- opener
    Status open_url(const std::string& url) override;
    Status open_path(const std::filesystem::path& path) override;
    std::vector<std::string> opened_urls;
    std::vector<std::filesystem::path> opened_paths;

    // --- paths
    std::optional<std::filesystem::path> app_data_dir() override { return data_dir; }
    std::optional<std::filesystem::path> data_dir;

    // Which operations were asked, in order ("minimize", "emit:game:state", …).
    std::vector<std::string> calls() const;

private:
    void record(std::string call);
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> calls_;
};
