// The application handle and the launcher's managed state.
//
// App is what the shell hands to commands and what background threads keep a copy of (AppHandle is
// shared ownership, so a thread never borrows it from a stack). AppState is registered once by
// setup_app; until then App::state() is empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/close_gate.h"
#include "core/fatal.h"
#include "core/guarded.h"
#include "core/records.h"
#include "core/memory_query.h"
#include "core/profile.h"

class Host;

struct AppState {
    Guarded<StoreShape> store;
    Guarded<bool> game_running{false};
    // A launch is being prepared: set by "game_launch", cleared when its launch thread ends. Two
    // launches installing into one game folder at once would corrupt it. Never held with the others.
    Guarded<bool> launch_busy{false};
    // The lock on the game folder that other launcher processes honour, held from the moment a launch
    // is accepted until it fails or its game ends (platform's FolderLock; empty otherwise). Released
    // before the flags above clear, so a Play that follows at once finds the folder free.
    Guarded<std::shared_ptr<void>> play_folder_lock;
    // Set at start-up when "launcher.json" existed but could not be read: the first save keeps that
    // file aside as "launcher.json.bad" before replacing it.
    std::atomic<bool> store_file_unreadable{false};
    // The game folder that was in effect before the last pick changed it: the page offers to copy the
    // game from there into the new one, so it stays an accepted source of "app_migrate_game_dir".
    Guarded<std::optional<std::filesystem::path>> game_dir_before_pick;
    // Closed when the window has closed: download runs stop and put their checked files in place
    // before the process ends.
    CloseGate closing;

    explicit AppState(StoreShape initial) : store(std::move(initial)) {}
};

// For code that must not run under the store lock (an HTTP request, a dialog, a thread start): holding
// it there would stall the window behind the network, or deadlock when the code takes it again. Kept in
// every build; a breach ends the process.
inline void expect_store_unlocked(AppState& state) {
    if (state.store.held_by_this_thread()) fatal("store lock held where it must not be");
}

struct App {
    std::shared_ptr<Host> host;
    MemoryQuery memory;  // the platform's query; tests inject a fixed figure
    PlatformProfile profile = host_profile();  // tests inject the other platform's values

    // The shell's managed-state lookup.
    std::shared_ptr<AppState> state() const {
        std::lock_guard g(mutex_);
        return state_;
    }
    // Keeps the first registration, as the shell does.
    bool manage(std::shared_ptr<AppState> state) {
        std::lock_guard g(mutex_);
        if (state_) return false;
        state_ = std::move(state);
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<AppState> state_;
};

using AppHandle = std::shared_ptr<App>;
