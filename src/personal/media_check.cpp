#include "personal/media_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/file_io.h"
#include "core/file_name.h"
#include "core/text.h"
#include "personal/background_list.h"
#include "personal/jpeg_scans.h"
#include "personal/picture_check.h"
#include "personal/video_probe.h"

namespace fs = std::filesystem;

namespace {

// Most pictures name their size in the first few hundred bytes; a JPEG may carry its metadata (an
// embedded thumbnail, a colour profile) first.
constexpr std::size_t kHeadBytes = 64 * 1024;

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "×" + std::to_string(height) + " пикселей";
}

Status picture_verdict(const PictureHead& head) {
    switch (head.kind) {
        case PictureHead::Kind::Fits: return {};
        case PictureHead::Kind::TooLarge:
            if (head.frames > 1)
                return fail("Анимация слишком большая: " + std::to_string(head.frames) + " кадров по " +
                            size_text(head.width, head.height) + " (можно до " + std::to_string(kMaxPictureSide) +
                            " по стороне, до " + std::to_string(kMaxPicturePixels / 1'000'000) +
                            " мегапикселей во всех кадрах вместе и до " + std::to_string(kMaxPngFrames) +
                            " кадров)");
            return fail("Картинка слишком большая: " + size_text(head.width, head.height) + " (можно до " +
                        std::to_string(kMaxPictureSide) + " по стороне и до " +
                        std::to_string(kMaxPicturePixels / 1'000'000) + " мегапикселей)");
        case PictureHead::Kind::TooManyScans:
            return fail("Картинка JPEG слишком долго рисуется: в ней больше " + std::to_string(kMaxJpegScans) +
                        " проходов (можно до " + std::to_string(kMaxJpegScans) + ")");
        case PictureHead::Kind::NotAPicture:
        case PictureHead::Kind::Unreadable: break;
    }
    return fail(std::string(kNotMeasuredMedia));
}

// The area the text names is the one kept: 3840×2160 counted as coded, each side up to whole blocks.
static_assert(kMaxVideoPixels == 3840ull * 2176);

Status video_verdict(const VideoHead& head) {
    switch (head.kind) {
        case VideoHead::Kind::Fits: return {};
        case VideoHead::Kind::TooLarge:
            return fail("Видео слишком большое: " + size_text(head.size.width, head.size.height) + " (можно до " +
                        std::to_string(kMaxVideoSide) + " по стороне и не больше 3840×2176 по площади)");
        case VideoHead::Kind::Unreadable: break;
    }
    return fail(std::string(kNotMeasuredMedia));
}

VideoContainer container_of(MediaFormat format) {
    return format == MediaFormat::Matroska ? VideoContainer::Matroska : VideoContainer::Mp4;
}

bool is_video(MediaFormat format) { return format == MediaFormat::Matroska || format == MediaFormat::Mp4; }

}  // namespace

Status check_background_media(std::string_view bytes) {
    const MediaFormat format = media_format(bytes);
    if (!is_video(format)) return picture_verdict(read_picture_head(bytes));
    return video_verdict(measure_video_apart(container_of(format), bytes));
}

Status check_background_media_file(const fs::path& path) {
    // Looked at before it is opened: a link to a device or a pipe is never opened (a device may act
    // on an open), and a file past the size limit, sparse or not, is never read.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(std::generic_category().message(errno));
    if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
    if (static_cast<std::uint64_t>(info.st_size) > kBackgroundSizeLimit)
        return fail(file_too_large_text(kBackgroundSizeLimit));
    // Opened by the one rule for reads, which looks again at what was opened.
    auto in = open_for_reading(path);
    if (!in) return fail(std::move(in.error()));
    if (in->size() > kBackgroundSizeLimit) return fail(file_too_large_text(kBackgroundSizeLimit));

    std::string head(std::min<std::size_t>(static_cast<std::size_t>(in->size()), kHeadBytes), '\0');
    if (!read_exactly_at(in->fd(), 0, head)) return fail(std::string(kNotMeasuredMedia));
    const MediaFormat format = media_format(head);
    if (is_video(format)) return video_verdict(measure_video_apart(container_of(format), in->fd()));
    // A PNG's frames lie all through the file: its chunks are walked from the file.
    const int fd = in->fd();
    const PngBytes file{static_cast<std::uint64_t>(in->size()), [fd](std::uint64_t offset, std::span<char> out) {
                            return read_exactly_at(fd, offset, out);
                        }};
    PictureHead picture = read_picture_head(head, file);
    // The size lies further in (a JPEG's metadata first, a PNG's long chunks before its image data): the
    // whole file, within the size limit.
    if (picture.kind == PictureHead::Kind::Unreadable && in->size() > head.size()) {
        std::string whole(static_cast<std::size_t>(in->size()), '\0');
        if (!read_exactly_at(in->fd(), 0, whole)) return fail(std::string(kNotMeasuredMedia));
        picture = read_picture_head(whole);
    }
    return picture_verdict(picture);
}

Result<MediaFormat> measured_media_format(std::string_view bytes) {
    if (auto fits = check_background_media(bytes); !fits) return fail(std::move(fits.error()));
    return media_format(bytes);
}

std::string_view media_file_ending(MediaFormat format) {
    switch (format) {
        case MediaFormat::Png: return ".png";
        case MediaFormat::Jpeg: return ".jpg";
        case MediaFormat::WebP: return ".webp";
        case MediaFormat::Gif: return ".gif";
        case MediaFormat::Matroska: return ".webm";
        case MediaFormat::Mp4: return ".mp4";
        case MediaFormat::Unknown: break;
    }
    return {};
}

bool ending_names_format(std::string_view name, MediaFormat format) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || format == MediaFormat::Unknown) return false;
    const std::string ending = ascii_lower(name.substr(dot));
    return ending == media_file_ending(format) || (format == MediaFormat::Jpeg && ending == ".jpeg");
}

std::string name_for_format(std::string_view name, MediaFormat format) {
    if (ending_names_format(name, format)) return std::string(name);
    const std::string_view stem = name.substr(0, std::min(name.rfind('.'), name.size()));
    return fit_file_name(std::string(stem) + std::string(media_file_ending(format)));
}

MediaFormat media_format_of_file(const fs::path& path) {
    auto in = open_for_reading(path);
    if (!in) return MediaFormat::Unknown;
    // As much as the check looks at: an MP4's brand list may be long.
    std::string head(std::min<std::size_t>(static_cast<std::size_t>(in->size()), kHeadBytes), '\0');
    if (!read_exactly_at(in->fd(), 0, head)) return MediaFormat::Unknown;
    return media_format(head);
}
