// What the web view made of the media the launcher handed the page. The launcher's own check reads a
// file's headers; the web view decodes it, and where the two disagree the web view has the last word:
//
//   Refused   the page saw a video play past the bounds (its videoWidth × videoHeight, kMaxVideoSide and
//             kMaxVideoPixels): those bytes are never listed, previewed or handed to the page again.
//   Held      the web process ended while the page had those bytes: the page, loaded again, does not
//             show them by itself (a listing marks them, the page's door gives them no data URL) until
//             the player picks them, so a picture or video that ends the web process cannot do it
//             again at every start.
//
// Both are kept by the bytes themselves (their SHA-256 and size), whatever file or work carries them,
// in "web-view-verdicts.json" in the data folder, so they hold at the next start too. Bounded: past
// kMaxRefusedMedia or kMaxHeldMedia the oldest goes. A file is hashed only when a kept verdict has its
// size, and its digest is kept with its identity (core/file_identity.h), so listings stay cheap.
//
// What was handed in the web process's present life is remembered by the name the page asked for it
// by (a background file's path, "work:<id>" for a workshop preview): the page reports a refusal by
// that name, and the end of the web process holds everything handed in its life.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app.h"

enum class WebViewVerdict { Shown, Held, Refused };

inline constexpr std::size_t kMaxRefusedMedia = 1024;
inline constexpr std::size_t kMaxHeldMedia = 1024;
// What is remembered of one life of the web process: past that, the names handed longest ago go.
inline constexpr std::size_t kMaxHandedMedia = 16384;

// The verdict on the bytes of a file (links followed): Shown when none is kept, or when the file
// cannot be read.
WebViewVerdict web_view_verdict_of_file(const App& app, const std::filesystem::path& file);
// The same for bytes in hand (a workshop preview).
WebViewVerdict web_view_verdict_of_bytes(const App& app, std::string_view bytes);

// The page is given these bytes under `name` (a background file's path, or "work:<id>").
void note_handed_media(const App& app, const std::string& name, std::string_view bytes);
// The same for the bytes of a file just read whole: its digest is the one remembered with the file's
// identity (net/file_digests.h), so a file the page asks for again and again is hashed once.
void note_handed_file(const App& app, const std::string& name, const std::filesystem::path& file,
                      std::string_view bytes);

// Whether a size the web view reports is past the bounds of a background video.
bool video_size_past_bounds(std::uint64_t width, std::uint64_t height);

// The page reports that the web view plays what it was given under `name` at width × height. Past the
// bounds, the bytes handed under that name are refused for good, and the page hears
// kBackgroundsChangedEvent so that it lists again. False when nothing was refused: a size within the
// bounds, or a name the page was given nothing under in this life of the web process.
bool refuse_handed_media(const App& app, const std::string& name, std::uint64_t width, std::uint64_t height);

// The web process ended: everything handed in its life is held, and a new life begins.
void hold_handed_media(const App& app);

// The player picked what the name stands for (a background file's path, or "work:<id>" with the
// preview's bytes): it is no longer held. False when it was not.
bool release_held_file(const App& app, const std::filesystem::path& file);
bool release_held_bytes(const App& app, std::string_view bytes);

// Tests: forget what is kept in memory (the file is read again at the next question).
void forget_web_view_verdicts();
