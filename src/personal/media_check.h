// The one check of what may become a background, on every road a picture or a video enters the
// backgrounds folder or the workshop list (an added file, a theme import, a workshop publish or
// install, the manifest sync) and before a stored one is listed or handed to the page. The web view
// decodes by content, whatever a file's name or a data URL's type says, and keeps what it shows while
// the launcher is open: a few hundred kilobytes can claim gigabytes there.
//
// So the content decides: a PNG, JPEG, WebP or GIF by its signature, measured from its header (an
// animated PNG by all its frames: picture_check.h), or a Matroska/WebM or MP4 video, measured from its
// streams (video_check.h).
// Only what was measured and fits is kept; every other format (BMP, ICO, TIFF, SVG, AVIF…), and a
// picture or video whose size does not read, is refused with one text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

enum class MediaFormat { Unknown, Png, Jpeg, WebP, Gif, Matroska, Mp4 };

// The format of the first bytes of a file, by signature alone.
MediaFormat media_format(std::string_view head);

// The text of everything that is not a measured picture or video.
inline constexpr std::string_view kNotMeasuredMedia =
    "Этот файл не может быть фоном: подходят картинки PNG, JPEG, WebP и GIF и видео MP4 и WebM, "
    "размер которых лаунчер может прочитать";

// Fails with a text for the player unless the bytes are a picture or video measured within bounds.
Status check_background_media(std::string_view bytes);

// What the check found: the format of bytes that pass check_background_media, else its text.
Result<MediaFormat> measured_media_format(std::string_view bytes);

// The ending a background of a measured format is stored under, so that its name says what it
// holds: ".png", ".jpg", ".webp", ".gif", ".webm" (Matroska) or ".mp4"; nothing for Unknown.
std::string_view media_file_ending(MediaFormat format);
// Whether a file name's ending, in any letter case, names the format (".jpg" and ".jpeg" a JPEG,
// ".webm" a Matroska file). The page plays a file as a video by its ending alone.
bool ending_names_format(std::string_view name, MediaFormat format);
// The name with its ending (from the last ".") replaced by media_file_ending(format), unless that
// ending already names the format; shortened to fit a folder entry (fit_file_name).
std::string name_for_format(std::string_view name, MediaFormat format);
// The format of a file's first bytes by signature alone (the file is opened by the one rule for
// reads); Unknown when it cannot be read.
MediaFormat media_format_of_file(const std::filesystem::path& path);

// The same for a file, which must also be a regular file (links followed; nothing else is opened)
// no larger than the background size limit. A picture is read as far as its header needs, a video
// through its frames' headers; neither is held whole.
Status check_background_media_file(const std::filesystem::path& path);
