/*
 * Encodes BGRA pictures as H.264 into an MP4 through FFmpeg, and reads basic facts back from a
 * video file. `create` prepares encoder, muxer and converter, `startWriting` opens the file,
 * `append` converts a picture and sends it to the encoder, and `drain` moves finished packets into
 * the file until `finishWriting` flushes and closes it. `m_status` guards these steps: pictures
 * are taken only while it is `Writing`. A failure or cancel in that state closes and removes the
 * partial file.
 */
#include "Spatial/Presentation/VideoWriter.h"

#include "Spatial/Tools/SpatialRandomUUID.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <mutex>
#include <vector>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

std::string videoErrorText(int code)
{
    // `av_strerror` writes a generic text even for a code it does not know, so the result is
    // usable either way.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void quietVideoLog()
{
    // The level is global to FFmpeg in the process, so it is set a single time, even with several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace

// Owns the FFmpeg objects of one video. `create` may give up halfway, so members can still be null
// when this is destroyed; the free functions accept that. The stream belongs to `format` and is
// freed with it.
struct VideoWriter::Codec {
    const AVCodec* encoder = nullptr;
    AVCodecContext* context = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool fileOpen = false;
    // Length given to packets that carry none, in time base ticks; it stays 1 when no frame rate
    // is set.
    int64_t ticksPerFrame = 1;
    /// The buffer and revision last converted into `frame`: appending it unchanged skips the conversion.
    const PixelBuffer* converted = nullptr;
    uint64_t convertedRevision = 0;
    // The pool keeps one reference to each buffer, so a use count of 1 means nobody else holds it.
    std::vector<std::shared_ptr<PixelBuffer>> pool;

    ~Codec()
    {
        // The file must be closed while `format` still exists, because freeing the format context
        // does not close it.
        if (fileOpen)
            avio_closep(&format->pb);
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&context);
        avformat_free_context(format);
    }
};

std::string VideoWriter::sizeProblem(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return "The video encoder takes pictures of 1 to " + std::to_string(kMaxSide) + " pixels a side.";
    // The factors are widened first so that the product is formed in 64 bits. For 1920 × 1080 the
    // compared value is 2048 × 1208 = 2473984.
    if ((int64_t(width) + 128) * (int64_t(height) + 128) > kMaxPaddedArea)
        return "The video encoder takes pictures whose (width + 128) × (height + 128) is at most "
            + std::to_string(kMaxPaddedArea) + ".";
    return {};
}

// Creates no file yet; the path is only noted until `startWriting` opens it. On each early return
// `codec` releases what was allocated so far.
std::unique_ptr<VideoWriter> VideoWriter::create(const fs::path& path, const Settings& settings, std::string& error)
{
    quietVideoLog();
    // The encoder gets YUV 4:2:0, whose colour planes have half the width and height, hence even
    // sides: 1920 × 1080 has colour planes of 960 × 540.
    if (settings.width < 16 || settings.height < 16 || settings.width % 2 || settings.height % 2
        || settings.timeScale <= 0) {
        error = "The video size must be even and at least 16 × 16.";
        return nullptr;
    }
    if (const std::string problem = sizeProblem(settings.width, settings.height); !problem.empty()) {
        error = problem;
        return nullptr;
    }
    auto codec = std::make_unique<Codec>();
    // An empty variable counts as unset. A name that is unknown or belongs to another format is an
    // error and does not fall back to the default choice.
    if (const char* named = std::getenv(kEncoderVariable); named && *named) {
        codec->encoder = avcodec_find_encoder_by_name(named);
        if (!codec->encoder || codec->encoder->id != AV_CODEC_ID_H264) {
            error = std::string("No H.264 encoder is available: ") + kEncoderVariable + " names \"" + named
                + "\", which is no H.264 encoder of this FFmpeg.";
            return nullptr;
        }
    } else {
        codec->encoder = avcodec_find_encoder_by_name("libx264");
        if (!codec->encoder)
            codec->encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    }
    if (!codec->encoder) {
        error = "No H.264 encoder is available.";
        return nullptr;
    }
    if (avformat_alloc_output_context2(&codec->format, nullptr, "mp4", path.c_str()) < 0 || !codec->format) {
        error = "The MPEG-4 writer could not be created.";
        return nullptr;
    }
    codec->context = avcodec_alloc_context3(codec->encoder);
    codec->stream = avformat_new_stream(codec->format, nullptr);
    codec->frame = av_frame_alloc();
    codec->packet = av_packet_alloc();
    if (!codec->context || !codec->stream || !codec->frame || !codec->packet) {
        error = "Out of memory for the video encoder.";
        return nullptr;
    }
    AVCodecContext* context = codec->context;
    context->width = settings.width;
    context->height = settings.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is 1/timeScale second, and the times given to `append` are counted in these ticks.
    context->time_base = AVRational {1, settings.timeScale};
    if (settings.framesPerSecond && *settings.framesPerSecond > 0) {
        context->framerate = AVRational {*settings.framesPerSecond, 1};
        // With a time scale of 600 and 30 frames per second a frame lasts 20 ticks. The lower
        // bound of 1 applies when the rate exceeds the time scale and the division gives 0.
        codec->ticksPerFrame = std::max<int64_t>(1, settings.timeScale / *settings.framesPerSecond);
    }
    if (settings.maxKeyFrameInterval)
        context->gop_size = *settings.maxKeyFrameInterval;
    if (settings.averageBitRate)
        context->bit_rate = *settings.averageBitRate;
    // MP4 keeps the H.264 parameter sets in the file's header instead of the stream. The flag has
    // to be set before the encoder is opened.
    if (codec->format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int code = avcodec_open2(context, codec->encoder, nullptr); code < 0) {
        error = "The H.264 encoder refused its settings: " + videoErrorText(code);
        return nullptr;
    }
    // Copied only after opening, since opening the encoder produces the header data that the
    // stream needs.
    if (avcodec_parameters_from_context(codec->stream->codecpar, context) < 0) {
        error = "The video input could not be added.";
        return nullptr;
    }
    codec->stream->time_base = context->time_base;
    codec->frame->format = AV_PIX_FMT_YUV420P;
    codec->frame->width = settings.width;
    codec->frame->height = settings.height;
    // Format and size must be set before this call, which derives the plane sizes from them.
    if (av_frame_get_buffer(codec->frame, 0) < 0) {
        error = "Out of memory for the video encoder.";
        return nullptr;
    }
    // Source and target sizes are equal, so only the pixel format changes.
    codec->scaler = sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGRA, settings.width, settings.height,
        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!codec->scaler) {
        error = "The pixel converter could not be created.";
        return nullptr;
    }
    return std::unique_ptr<VideoWriter>(new VideoWriter(path, settings, std::move(codec)));
}

VideoWriter::VideoWriter(fs::path path, const Settings& settings, std::unique_ptr<Codec> codec)
    : m_path(std::move(path))
    , m_settings(settings)
    , m_codec(std::move(codec))
{
}

VideoWriter::~VideoWriter()
{
    if (m_status == Status::Writing)
        cancelWriting();
}

// Returns false so that callers can end with `return fail(...)`. The file is closed and removed
// only in the `Writing` state, so a finished video is not touched.
bool VideoWriter::fail(std::string message)
{
    if (m_status == Status::Writing) {
        // After a failed close in `finishWriting` the pointer is already null, and closing null
        // does nothing.
        avio_closep(&m_codec->format->pb);
        m_codec->fileOpen = false;
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
    m_status = Status::Failed;
    m_error = std::move(message);
    return false;
}

bool VideoWriter::startWriting()
{
    // A writer can be started a single time; after a failure, cancel or completion a new one is
    // needed.
    if (m_status != Status::Unknown)
        return false;
    if (const int code = avio_open(&m_codec->format->pb, m_path.c_str(), AVIO_FLAG_WRITE); code < 0) {
        m_status = Status::Failed;
        m_error = "The video file could not be created: " + videoErrorText(code);
        return false;
    }
    m_codec->fileOpen = true;
    // Set before the header is written, so that `fail` closes and removes the file if that goes
    // wrong.
    m_status = Status::Writing;
    if (const int code = avformat_write_header(m_codec->format, nullptr); code < 0)
        return fail("The video file's header could not be written: " + videoErrorText(code));
    return true;
}

std::shared_ptr<VideoWriter::PixelBuffer> VideoWriter::makePixelBuffer()
{
    if (m_status != Status::Writing)
        return nullptr;
    // A reused buffer still holds its earlier pixels, whereas a new one starts zeroed, so callers
    // should fill the whole picture.
    for (const auto& buffer : m_codec->pool)
        if (buffer.use_count() == 1)
            return buffer;
    auto buffer = std::make_shared<PixelBuffer>();
    buffer->width = m_settings.width;
    buffer->height = m_settings.height;
    buffer->bytesPerRow = static_cast<size_t>(m_settings.width) * 4;
    // Running out of memory gives null here rather than an exception, and the writer stays in the
    // `Writing` state.
    buffer->m_bytes.reset(new (std::nothrow) uint8_t[buffer->bytesPerRow * static_cast<size_t>(m_settings.height)]());
    if (!buffer->m_bytes)
        return nullptr;
    m_codec->pool.push_back(buffer);
    return buffer;
}

bool VideoWriter::drain(bool flush)
{
    Codec& codec = *m_codec;
    for (;;) {
        const int code = avcodec_receive_packet(codec.context, codec.packet);
        // EAGAIN means the encoder wants more pictures before it gives another packet. The end of
        // the stream is expected only while flushing; otherwise it falls through to the failure
        // below.
        if (code == AVERROR(EAGAIN) || (flush && code == AVERROR_EOF))
            return true;
        if (code < 0)
            return fail("The H.264 encoder failed: " + videoErrorText(code));
        // Filled in before the rescaling, which converts the duration together with the
        // timestamps.
        if (codec.packet->duration <= 0)
            codec.packet->duration = codec.ticksPerFrame;
        // The muxer may choose another time base than the one proposed when the header is written.
        // Tick 20 of 1/600 becomes 400 in a stream of 1/12000.
        av_packet_rescale_ts(codec.packet, codec.context->time_base, codec.stream->time_base);
        codec.packet->stream_index = codec.stream->index;
        const int written = av_interleaved_write_frame(codec.format, codec.packet);
        av_packet_unref(codec.packet);
        if (written < 0)
            return fail("The video file could not be written: " + videoErrorText(written));
    }
}

bool VideoWriter::append(const PixelBuffer& buffer, int64_t time)
{
    if (m_status != Status::Writing)
        return false;
    if (buffer.width != m_settings.width || buffer.height != m_settings.height || !buffer.baseAddress())
        return fail("A pixel buffer does not have the video's size.");
    Codec& codec = *m_codec;
    // A still picture appended at several times is converted once. This relies on the revision
    // changing whenever the pixels do.
    if (codec.converted != &buffer || codec.convertedRevision != buffer.m_revision) {
        // The encoder may still refer to the planes of the previous picture; this gives the frame
        // its own copy before they are overwritten.
        if (av_frame_make_writable(codec.frame) < 0)
            return fail("Out of memory for the video encoder.");
        const uint8_t* source[1] = {buffer.baseAddress()};
        const int stride[1] = {static_cast<int>(buffer.bytesPerRow)};
        sws_scale(codec.scaler, source, stride, 0, buffer.height, codec.frame->data, codec.frame->linesize);
        codec.converted = &buffer;
        codec.convertedRevision = buffer.m_revision;
    }
    // Set even when the conversion was skipped, as the same picture needs a new time on each call.
    codec.frame->pts = time;
    if (const int code = avcodec_send_frame(codec.context, codec.frame); code < 0)
        return fail("The H.264 encoder refused a frame: " + videoErrorText(code));
    // Emptying the encoder after each picture keeps it ready to accept the next one.
    return drain(false);
}

bool VideoWriter::finishWriting()
{
    if (m_status != Status::Writing)
        return false;
    // A null frame tells the encoder that no more pictures follow, so that it releases those it
    // held back.
    if (const int code = avcodec_send_frame(m_codec->context, nullptr); code < 0)
        return fail("The H.264 encoder could not finish: " + videoErrorText(code));
    if (!drain(true))
        return false;
    // The trailer holds the index of an MP4, so it must follow the last packet and precede the
    // close.
    if (const int code = av_write_trailer(m_codec->format); code < 0)
        return fail("The video file could not be finished: " + videoErrorText(code));
    // Closing writes out buffered bytes, so a write error such as a full disk can first show up
    // here.
    if (const int code = avio_closep(&m_codec->format->pb); code < 0) {
        m_codec->fileOpen = false;
        return fail("The video file could not be closed: " + videoErrorText(code));
    }
    m_codec->fileOpen = false;
    m_status = Status::Completed;
    return true;
}

void VideoWriter::cancelWriting()
{
    if (m_status != Status::Writing)
        return;
    avio_closep(&m_codec->format->pb);
    m_codec->fileOpen = false;
    std::error_code ignored;
    fs::remove(m_path, ignored);
    m_status = Status::Cancelled;
}

VideoTemporaryFile::VideoTemporaryFile(const fs::path& destination)
{
    // A bare name like "a.mp4" has an empty parent path, so the current folder is used. The
    // constructor only composes a name beside the destination and creates no file.
    const fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    m_path = folder / (".solvarin-" + randomUUIDText() + ".mp4");
}

VideoTemporaryFile::~VideoTemporaryFile()
{
    std::error_code ignored;
    // A file that was not created or was already moved away is no problem, since the error is
    // ignored.
    fs::remove(m_path, ignored);
}

// Reads through all packets to count frames, so the time taken grows with the file. `error` is set
// only when the result is empty.
std::optional<VideoFileInfo> probeVideoFile(const fs::path& path, std::string& error)
{
    quietVideoLog();
    AVFormatContext* format = nullptr;
    if (const int code = avformat_open_input(&format, path.c_str(), nullptr, nullptr); code < 0) {
        error = "The video could not be opened: " + videoErrorText(code);
        return std::nullopt;
    }
    // Closes the input on every return below. It is declared after the opening succeeded, because
    // a failed open already frees the context.
    struct Closer {
        AVFormatContext*& format;
        ~Closer() { avformat_close_input(&format); }
    } closer {format};
    if (const int code = avformat_find_stream_info(format, nullptr); code < 0) {
        error = "The video could not be read: " + videoErrorText(code);
        return std::nullopt;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        error = "The file holds no video stream.";
        return std::nullopt;
    }
    const AVStream* stream = format->streams[index];
    VideoFileInfo info;
    info.width = stream->codecpar->width;
    info.height = stream->codecpar->height;
    info.codec = avcodec_get_name(stream->codecpar->codec_id);
    info.bitRate = stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : format->bit_rate;
    if (stream->avg_frame_rate.den > 0)
        info.framesPerSecond = av_q2d(stream->avg_frame_rate);
    // The stream's duration counts in its own time base, so 1200 at 1/600 is 2 seconds. The
    // container's duration, in microseconds, is used when the stream has none.
    if (stream->duration > 0)
        info.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration > 0)
        info.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;

    AVPacket* packet = av_packet_alloc();
    int64_t sinceKey = 0;
    bool seenKey = false;
    while (packet && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            ++info.frames;
            // With key frames at 0, 30 and 45 in 50 frames, the gaps are 30 and 15, and the
            // closing step adds the tail of 5, so the longest is 30. Frames before the first key
            // frame are not counted as a gap.
            if (packet->flags & AV_PKT_FLAG_KEY) {
                if (seenKey)
                    info.longestKeyFrameGap = std::max(info.longestKeyFrameGap, sinceKey);
                seenKey = true;
                sinceKey = 0;
            }
            ++sinceKey;
        }
        av_packet_unref(packet);
    }
    // The stretch after the last key frame has no successor to close it, so it is compared here. A
    // single key frame at the start of 50 frames gives 50.
    info.longestKeyFrameGap = std::max(info.longestKeyFrameGap, sinceKey);
    av_packet_free(&packet);
    return info;
}

} // namespace Solvarin
