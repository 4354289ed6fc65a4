// The decision recording export of 96 frames of 640 × 480 beside the same frames decoded and encoded straight
// through libavcodec into an MPEG-4 file; composing and encoding 60 two-trial presentation frames beside
// encoding 60 ready canvases through the same writer.
#include "BenchSupport.h"

#include "Assets/Images/PngWriter.h"
#include "Spatial/Runs/SpatialDecisionRecording.h"
#include "Spatial/Presentation/SpatialPresentation.h"
#include "Spatial/Presentation/VideoWriter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// The smoke run only checks that each benchmark works: a few frames do.
const int kRecordingFrames = Bench::smokeRun() ? 3 : 96;
// Both values are even, so odd and even frames split equally in the two presentation benchmarks:
// 30 and 30, or 2 and 2 in a smoke run.
const int kPresentationFrames = Bench::smokeRun() ? 4 : 60;

// Names the folder and registers its removal at exit, once per process; it creates nothing on disk
// itself. The folder first appears when recordingTrial creates its nested trial folder.
fs::path videoBenchRoot()
{
    static const fs::path root = [] {
        const fs::path base = fs::temp_directory_path() / ("solvarin-video-bench-" + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("solvarin-video-bench-" + std::to_string(::getpid())), ec);
        });
        return base;
    }();
    return root;
}

// Red is pseudo-random, green a left-to-right ramp and blue one value for the whole image, so the
// encoder gets detail that is hard to compress. The same seed gives the same pixels on each run.
std::vector<uint8_t> noiseRGBA(int width, int height, unsigned seed)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    unsigned state = seed * 2654435761u + 1;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of a generator that wraps at a power of two
        // repeat after short periods.
        pixels[i] = static_cast<uint8_t>(state >> 24);
        // Evaluated left to right: at width 640, column 320 gives 320 * 255 / 640 = 127 and the
        // last column gives 254.
        pixels[i + 1] = static_cast<uint8_t>((i / 4) % width * 255 / width);
        // The cast wraps from seed 29 on: 29 * 9 = 261 is stored as 5.
        pixels[i + 2] = static_cast<uint8_t>(seed * 9);
        pixels[i + 3] = 255;
    }
    return pixels;
}

/// run/trials/model-1/7 with 95 decisions and 96 frames of 640 × 480.
const fs::path& recordingTrial()
{
    // Built on the first call only. The result is the path of trial.json, and the images lie
    // beside it, which is why the bare encode takes its parent path.
    static const fs::path trial = [] {
        const fs::path folder = videoBenchRoot() / "run" / "trials" / "model-1" / "7";
        fs::create_directories(folder);
        nlohmann::json document = {{"controller", "model-1"}, {"seed", "7"}, {"outcome", "success"},
            {"actions", nlohmann::json::array()}, {"steps", nlohmann::json::array()}};
        for (int i = 0; i < kRecordingFrames; ++i) {
            char name[32];
            // Gives 000.png, 001.png and so on. BM_RecordingBareEncode rebuilds these names with
            // the same pattern, so the two must change together.
            std::snprintf(name, sizeof name, "%03d.png", i);
            const auto pixels = noiseRGBA(640, 480, static_cast<unsigned>(i));
            WriteRGBA8PNG((folder / name).string(), pixels.data(), 640, 480);
            // The last image has no action after it, so there is one action fewer than there are
            // steps: 95 for 96 images, or 2 for 3 in a smoke run.
            if (i + 1 < kRecordingFrames)
                document["actions"].push_back({{"action", "wait"}, {"args", nlohmann::json::object()}});
            document["steps"].push_back({{"image", name}, {"feedback", {{"reason", ""}}}});
        }
        std::ofstream(folder / "trial.json") << document.dump();
        return folder / "trial.json";
    }();
    return trial;
}

void BM_RecordingExport(benchmark::State& state)
{
    SpatialDecisionRecordingError error;
    // Read once ahead of the loop, so the time reported is that of exportVideo alone.
    const auto recording = SpatialDecisionRecording::read(recordingTrial(), error);
    if (!recording) {
        state.SkipWithError(error.description().c_str());
        return;
    }
    for (auto _ : state) {
        if (auto failure = recording->exportVideo(videoBenchRoot() / "recording.mp4")) {
            state.SkipWithError(failure->description().c_str());
            return;
        }
    }
}
BENCHMARK(BM_RecordingExport)->Unit(benchmark::kMillisecond);

/// The same frames decoded with stb_image and encoded 24 times each (48 for the last) through libavcodec
/// into an MPEG-4 file, with no pooling, no readiness wait and no temporary file.
void BM_RecordingBareEncode(benchmark::State& state)
{
    // Calling recordingTrial here also makes sure the images exist before timing starts.
    const fs::path folder = recordingTrial().parent_path();
    const fs::path out = videoBenchRoot() / "bare.mp4";
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        avformat_alloc_output_context2(&format, nullptr, "mp4", out.c_str());
        const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* context = avcodec_alloc_context3(encoder);
        context->width = 640;
        context->height = 480;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // One timestamp unit is one frame at 24 frames per second, so an image sent 24 times lasts
        // one second.
        context->time_base = {1, 24};
        // MP4 keeps the codec's parameter sets in the file's header, so the encoder must produce
        // them as extradata. The flag takes effect only if set before avcodec_open2, and the
        // parameters are copied to the stream after opening so that they include that data.
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        avcodec_open2(context, encoder, nullptr);
        AVStream* stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(stream->codecpar, context);
        // This is only a request: avformat_write_header may replace the stream's time base, which
        // is why drain rescales each packet.
        stream->time_base = context->time_base;
        avio_open(&format->pb, out.c_str(), AVIO_FLAG_WRITE);
        if (avformat_write_header(format, nullptr) < 0) {
            state.SkipWithError("header");
            return;
        }
        // Source and target sizes are equal, so the scaler only converts RGBA to planar YUV.
        SwsContext* scaler = sws_getContext(640, 480, AV_PIX_FMT_RGBA, 640, 480, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
            nullptr, nullptr, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = 640;
        frame->height = 480;
        av_frame_get_buffer(frame, 0);
        AVPacket* packet = av_packet_alloc();
        // Writes out the packets that are ready. The encoder holds frames back, so a call may find
        // none; receiving stops with a nonzero result when it wants more input or, after the
        // flush, when it is finished.
        auto drain = [&] {
            while (avcodec_receive_packet(context, packet) == 0) {
                // Set in encoder units, before the rescale: with a stream time base of 1/12288, a
                // duration of 1 becomes 512.
                packet->duration = 1;
                av_packet_rescale_ts(packet, context->time_base, stream->time_base);
                packet->stream_index = stream->index;
                // The muxer takes over the packet's data and leaves the packet blank, so the same
                // one can be received into again.
                av_interleaved_write_frame(format, packet);
            }
        };
        for (int i = 0; i < kRecordingFrames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%03d.png", i);
            int w = 0, h = 0, n = 0;
            unsigned char* pixels = stbi_load((folder / name).c_str(), &w, &h, &n, 4);
            // The encoder may still hold a reference to the buffer from earlier sends. This gives
            // the frame a buffer of its own when it is shared, so converting the next image cannot
            // alter frames waiting to be encoded.
            av_frame_make_writable(frame);
            const uint8_t* source[1] = {pixels};
            const int stride[1] = {w * 4};
            sws_scale(scaler, source, stride, 0, h, frame->data, frame->linesize);
            stbi_image_free(pixels);
            // Each image is decoded and converted once, then sent repeatedly. With 96 images that
            // makes 95 * 24 + 48 = 2328 frames, or 97 seconds of video.
            for (int k = 0; k < (i + 1 == kRecordingFrames ? 48 : 24); ++k) {
                // Timestamps rise by one without gaps: image 1 starts at 24, and image 95 covers
                // 2280 to 2327.
                frame->pts = 24 * i + k;
                avcodec_send_frame(context, frame);
                drain();
            }
        }
        // A null frame tells the encoder that input has ended. The drain after it collects the
        // delayed packets, which must be written before the trailer.
        avcodec_send_frame(context, nullptr);
        drain();
        av_write_trailer(format);
        avio_closep(&format->pb);
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&context);
        avformat_free_context(format);
    }
}
BENCHMARK(BM_RecordingBareEncode)->Unit(benchmark::kMillisecond);

// Both presentation benchmarks draw from this record, so their canvases hold the same content. It
// has two trials, matching the two images passed to draw, and its difference is set, so the
// benchmarks can dereference it unchecked.
SpatialPresentationFrames twoTrialRecord()
{
    SpatialPresentationFrames frames;
    frames.version = 1;
    frames.task = "loading-bay";
    frames.seed = "7";
    frames.width = 1920;
    frames.height = 1080;
    frames.fps = 30;
    frames.trials = {{"model-1", std::nullopt, "goal_reached", "", 60, 20}, {"reference", "Reference", "timeout", "", 60, 25}};
    frames.difference = SpatialPresentationFrames::Difference {3, true, {"push left", "wait"}};
    return frames;
}

SpatialPresentationImage benchImage(int width, int height, unsigned seed)
{
    return {width, height, noiseRGBA(width, height, seed)};
}

/// 60 output frames inside and around the decision pause, each composed into a pooled buffer and encoded.
void BM_PresentationComposeAndEncode(benchmark::State& state)
{
    const auto frames = twoTrialRecord();
    const auto left = benchImage(1920, 1080, 1);
    const auto right = benchImage(1920, 1080, 2);
    const auto shared = benchImage(400, 300, 3);
    for (auto _ : state) {
        std::string error;
        auto writer = VideoWriter::create(videoBenchRoot() / "compose.mp4",
            {3840, 1440, 30, 30, 60, spatialPresentationBitRate(2)}, error);
        writer->startWriting();
        for (int k = 0; k < kPresentationFrames; ++k) {
            auto buffer = writer->makePixelBuffer();
            // Odd frames are drawn with the decision difference and even ones without it, so both
            // kinds of composition are timed in equal number.
            frames.draw({&left, &right}, *buffer, 3840, 1440, k % 2 ? &*frames.difference : nullptr, &shared);
            writer->append(*buffer, k);
        }
        // Finishing is inside the timed loop, as it is in the benchmark below, so both include the
        // cost of completing the file.
        writer->finishWriting();
    }
}
BENCHMARK(BM_PresentationComposeAndEncode)->Unit(benchmark::kMillisecond);

void BM_PresentationEncodeReadyCanvases(benchmark::State& state)
{
    const auto frames = twoTrialRecord();
    const auto left = benchImage(1920, 1080, 1);
    const auto right = benchImage(1920, 1080, 2);
    const auto shared = benchImage(400, 300, 3);
    std::string error;
    // This writer exists only to supply two pixel buffers; no frame is ever appended to it, so it
    // is cancelled at the end instead of finished.
    auto painter = VideoWriter::create(videoBenchRoot() / "painter.mp4", {3840, 1440, 30, 30, 60, {}}, error);
    painter->startWriting();
    const auto plain = painter->makePixelBuffer();
    const auto paused = painter->makePixelBuffer();
    // Both canvases are composed once, ahead of the timed loop. What the benchmark above takes
    // beyond this one is therefore roughly the cost of obtaining buffers and composing into them.
    frames.draw({&left, &right}, *plain, 3840, 1440, nullptr, &shared);
    frames.draw({&left, &right}, *paused, 3840, 1440, &*frames.difference, &shared);
    for (auto _ : state) {
        auto writer = VideoWriter::create(videoBenchRoot() / "ready.mp4",
            {3840, 1440, 30, 30, 60, spatialPresentationBitRate(2)}, error);
        writer->startWriting();
        // Follows the same odd and even order as the composing benchmark, with the same writer
        // settings, so both encode the same sequence of pictures.
        for (int k = 0; k < kPresentationFrames; ++k)
            writer->append(k % 2 ? *paused : *plain, k);
        writer->finishWriting();
    }
    painter->cancelWriting();
}
BENCHMARK(BM_PresentationEncodeReadyCanvases)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
