#include "personal/video_check.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "personal/media_check.h"
#include "personal/picture_check.h"
#include "personal/video_container.h"

namespace {

// An application message that ends the wait: a size past the bounds needs no further reading.
constexpr const char* kStopMessage = "velmoran-video-check-stop";

struct GstDeleter {
    void operator()(GstElement* element) const { gst_object_unref(element); }
    void operator()(GstBus* bus) const { gst_object_unref(bus); }
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
template <class T>
using GstOwned = std::unique_ptr<T, GstDeleter>;

bool gstreamer_ready() {
    static const bool ready = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
        return ok;
    }();
    return ready;
}

}  // namespace

bool start_measuring_plugins_only(VideoContainer container) {
    g_setenv("GST_REGISTRY_DISABLE", "yes", TRUE);
    if (!gstreamer_ready()) return false;
    const char* demuxer = container == VideoContainer::Matroska ? "libgstmatroska.so" : "libgstisomp4.so";
    for (const char* name : {"libgstcoreelements.so", "libgstapp.so", demuxer}) {
        const std::string file = std::string(VELMORAN_GST_PLUGINS_DIR) + "/" + name;
        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(file.c_str(), &error);
        if (error) g_error_free(error);
        if (!plugin) return false;
        gst_object_unref(plugin);
    }
    return true;
}

namespace {

bool past_bounds(FrameSize size) { return size.longer_side() > kMaxVideoSide || size.pixels() > kMaxVideoPixels; }

std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) a = std::exchange(b, a % b);
    return a;
}

FrameSize clamped(std::uint64_t width, std::uint64_t height) {
    constexpr std::uint64_t kMost = 0xffffffffu;
    return {static_cast<std::uint32_t>(std::min(width, kMost)), static_cast<std::uint32_t>(std::min(height, kMost))};
}

struct Run;

// One stream of the file, as its caps and buffers pass the demuxer's pad.
struct Track {
    Run* run = nullptr;
    bool picture = false;  // video or image caps: a stream the web view would draw
    std::optional<StreamHeaders> headers;
    FrameSize claimed;  // the container's width and height
    // The demuxer's pixel aspect ratios, the widest and the tallest its caps named.
    PixelAspect widest;
    PixelAspect tallest;
};

struct Run {
    const VideoBytes* bytes = nullptr;
    GstElement* pipeline = nullptr;
    std::mutex mutex;  // the demuxer's streaming thread and the waiting caller
    std::uint64_t offset = 0;
    bool read_failed = false;
    bool stopped = false;
    VideoAspect aspect = VideoAspect::Displayed;
    std::optional<FrameSize> past;
    std::vector<std::unique_ptr<Track>> tracks;
};

FrameSize claimed_size(const GstStructure* caps) {
    int width = 0, height = 0;
    if (!gst_structure_get_int(caps, "width", &width) || !gst_structure_get_int(caps, "height", &height)) return {};
    if (width <= 0 || height <= 0) return {};
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

bool wider(PixelAspect a, PixelAspect b) { return std::uint64_t{a.num} * b.den > std::uint64_t{b.num} * a.den; }

void note_caps_aspect(Track& track, const GstStructure* caps) {
    int num = 0, den = 0;
    if (!gst_structure_get_fraction(caps, "pixel-aspect-ratio", &num, &den) || num <= 0 || den <= 0) return;
    const PixelAspect aspect{static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)};
    if (!track.widest.named() || wider(aspect, track.widest)) track.widest = aspect;
    if (!track.tallest.named() || wider(track.tallest, aspect)) track.tallest = aspect;
}

// The pixel aspect ratios the track's pictures may be shown at. libavcodec's decoders take the
// demuxer's unless it is square (or none), then the codec's own; each ratio either may name counts.
std::vector<PixelAspect> track_aspects(const Track& track) {
    std::vector<PixelAspect> aspects;
    const bool codec_named = track.headers && track.headers->widest.named();
    for (const PixelAspect container : {track.widest, track.tallest}) {
        if (container.named() && !container.square())
            aspects.push_back(container);
        else if (codec_named)
            aspects.insert(aspects.end(), {track.headers->widest, track.headers->tallest});
    }
    return aspects;
}

// Every size the track's pictures take: as coded (the largest, the longest, the container's) and as
// the web view reports them at each aspect ratio. Under the run's lock.
std::vector<FrameSize> track_sizes(const Track& track, VideoAspect aspect) {
    std::vector<FrameSize> sizes = {track.claimed};
    if (track.headers) sizes.insert(sizes.end(), {track.headers->largest, track.headers->longest});
    if (aspect == VideoAspect::Coded) return sizes;
    const std::size_t coded = sizes.size();
    for (const PixelAspect ratio : track_aspects(track))
        for (std::size_t i = 0; i < coded; ++i)
            if (sizes[i].pixels() > 0) sizes.push_back(displayed_size(sizes[i], ratio));
    return sizes;
}

// A Motion JPEG frame (a thumbnail or cover track beside the video, or a video of its own) is a
// picture: its size is read by the picture check, with the library the web view's JPEG decoder uses.
// A decoder that takes it for one field of two draws it at the container's height, which counts too.
void read_jpeg_frame(StreamHeaders& headers, std::string_view frame) {
    const PictureHead head = read_picture_head(frame);
    if (media_format(frame) != MediaFormat::Jpeg ||
        (head.kind != PictureHead::Kind::Fits && head.kind != PictureHead::Kind::TooLarge)) {
        headers.unreadable = true;
        return;
    }
    note_frame_size(headers, {head.width, head.height});
}

void read_buffer(StreamHeaders& headers, GstBuffer* buffer, bool config) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        headers.unreadable = true;
        return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(map.data), map.size);
    if (config)
        read_codec_config(headers, bytes);
    else if (headers.codec == VideoCodec::Jpeg)
        read_jpeg_frame(headers, bytes);
    else
        read_frame(headers, bytes);
    gst_buffer_unmap(buffer, &map);
}

// New caps on a stream: its media type, the container's size and the codec's configuration. A
// stream whose caps change to another codec is not followed.
void read_caps(Track& track, GstCaps* caps) {
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    if (!structure) return;
    const std::string_view type = gst_structure_get_name(structure);
    if (!type.starts_with("video/") && !type.starts_with("image/")) return;
    track.picture = true;
    if (const FrameSize claimed = claimed_size(structure); claimed.pixels() > track.claimed.pixels())
        track.claimed = claimed;
    note_caps_aspect(track, structure);

    const auto codec = video_codec(type);
    if (!codec || (track.headers && track.headers->codec != *codec)) {
        if (!track.headers) track.headers.emplace();
        track.headers->unreadable = true;
        return;
    }
    if (!track.headers) track.headers.emplace(StreamHeaders{.codec = *codec});
    StreamHeaders& headers = *track.headers;
    if (*codec != VideoCodec::H264 && *codec != VideoCodec::H265) return;

    const char* format = gst_structure_get_string(structure, "stream-format");
    const bool start_codes = format && std::string_view(format) == "byte-stream";
    const GValue* config = gst_structure_get_value(structure, "codec_data");
    const bool configured = config && GST_VALUE_HOLDS_BUFFER(config);
    if (configured) read_buffer(headers, gst_value_get_buffer(config), true);
    // The decoder takes the unit lengths of a configuration over the stream format the caps name.
    if (start_codes && configured)
        headers.unreadable = true;
    else if (start_codes)
        headers.nal_length_size = 0;
    else if (headers.nal_length_size == 0)
        headers.unreadable = true;  // units with lengths, but no configuration to say how long
}

void stop(Run& run) {
    if (run.stopped) return;
    run.stopped = true;
    GstStructure* body = gst_structure_new_empty(kStopMessage);
    gst_element_post_message(run.pipeline, gst_message_new_application(GST_OBJECT(run.pipeline), body));
}

GstPadProbeReturn on_stream_data(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Track& track = *static_cast<Track*>(data);
    Run& run = *track.run;
    const std::lock_guard lock(run.mutex);
    if (run.stopped) return GST_PAD_PROBE_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        if (caps) read_caps(track, caps);
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        if (!track.headers || track.headers->unreadable) return GST_PAD_PROBE_OK;
        read_buffer(*track.headers, GST_PAD_PROBE_INFO_BUFFER(info), false);
    }
    // The largest and the longest size seen so far stand for every size of the stream.
    for (const FrameSize size : track_sizes(track, run.aspect)) {
        if (past_bounds(size)) {
            run.past = size;
            stop(run);
            break;
        }
    }
    return GST_PAD_PROBE_OK;
}

// Each stream the demuxer finds is watched and then drained into a sink that keeps nothing.
void on_pad_added(GstElement*, GstPad* pad, gpointer data) {
    Run& run = *static_cast<Run*>(data);
    Track* track = nullptr;
    {
        const std::lock_guard lock(run.mutex);
        run.tracks.push_back(std::make_unique<Track>(Track{.run = &run}));
        track = run.tracks.back().get();
    }
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      on_stream_data, track, nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) return;
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(run.pipeline), sink);
    GstPad* sink_pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sink_pad);
    gst_object_unref(sink_pad);
    gst_element_sync_state_with_parent(sink);
}

// The demuxer pulls ranges of the file; each is read as it is asked for.
void on_need_data(GstAppSrc* source, guint length, gpointer data) {
    Run& run = *static_cast<Run*>(data);
    const std::lock_guard lock(run.mutex);
    const std::uint64_t size = run.bytes->size;
    if (run.offset >= size || run.read_failed) {
        gst_app_src_end_of_stream(source);
        return;
    }
    const std::uint64_t wanted = length == static_cast<guint>(-1) ? 65536 : length;
    const auto count = static_cast<gsize>(std::min<std::uint64_t>(wanted, size - run.offset));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count, nullptr);
    GstMapInfo map;
    bool read = false;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        read = run.bytes->read(run.offset, std::span(reinterpret_cast<char*>(map.data), count));
        gst_buffer_unmap(buffer, &map);
    }
    if (!read) {
        if (buffer) gst_buffer_unref(buffer);
        run.read_failed = true;
        gst_app_src_end_of_stream(source);
        return;
    }
    GST_BUFFER_OFFSET(buffer) = run.offset;
    run.offset += count;
    gst_app_src_push_buffer(source, buffer);
}

gboolean on_seek_data(GstAppSrc*, guint64 offset, gpointer data) {
    Run& run = *static_cast<Run*>(data);
    const std::lock_guard lock(run.mutex);
    run.offset = offset;
    return TRUE;
}

VideoHead verdict(Run& run, bool finished) {
    const std::lock_guard lock(run.mutex);
    if (run.past) return {VideoHead::Kind::TooLarge, *run.past};
    if (!finished || run.read_failed) return {};
    FrameSize largest;
    bool any = false;
    for (const auto& track : run.tracks) {
        if (!track->picture) continue;
        if (!track->headers || !track->headers->measured()) return {};
        any = true;
        for (const FrameSize size : track_sizes(*track, run.aspect))
            if (size.pixels() > largest.pixels()) largest = size;
    }
    if (!any) return {};
    return {VideoHead::Kind::Fits, largest};
}

}  // namespace

FrameSize displayed_size(FrameSize size, PixelAspect aspect) {
    if (!aspect.named() || aspect.square() || size.pixels() == 0) return size;
    std::uint64_t display_width = std::uint64_t{size.width} * aspect.num;
    std::uint64_t display_height = std::uint64_t{size.height} * aspect.den;
    const std::uint64_t divisor = gcd(display_width, display_height);
    display_width /= divisor;
    display_height /= divisor;
    if (size.height % display_height == 0 || size.width % display_width != 0)
        return clamped(std::uint64_t{size.height} * display_width / display_height, size.height);
    return clamped(size.width, std::uint64_t{size.width} * display_height / display_width);
}

VideoHead measure_video(VideoContainer container, const VideoBytes& bytes, VideoAspect aspect) {
    if (!gstreamer_ready()) return {};
    Run run{.bytes = &bytes, .aspect = aspect};
    GstOwned<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    run.pipeline = pipeline.get();
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* demuxer = gst_element_factory_make(container == VideoContainer::Matroska ? "matroskademux" : "qtdemux", nullptr);
    if (!source || !demuxer) {
        if (source) gst_object_unref(gst_object_ref_sink(source));
        if (demuxer) gst_object_unref(gst_object_ref_sink(demuxer));
        return {};
    }
    // Random access: the demuxer pulls the ranges it wants (an MP4's index may sit at its end).
    g_object_set(source, "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "size", static_cast<gint64>(bytes.size),
                 "format", GST_FORMAT_BYTES, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = on_need_data;
    callbacks.seek_data = on_seek_data;
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, &run, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, demuxer, nullptr);
    g_signal_connect(demuxer, "pad-added", G_CALLBACK(on_pad_added), &run);
    if (!gst_element_link(source, demuxer)) return {};

    // The first of the end, an error or our stop ends the run; only the end is a whole reading. The
    // ceiling is the child's own (video_probe.h): one stuck on the file is killed.
    bool finished = false;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstOwned<GstBus> bus(gst_element_get_bus(pipeline.get()));
        GstOwned<GstMessage> message(gst_bus_timed_pop_filtered(
            bus.get(), GST_CLOCK_TIME_NONE,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION)));
        finished = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    }
    // Joins the streaming thread: nothing calls back into the run after this.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return verdict(run, finished);
}
