/*
 * Turns a decision recording's still images into a video in which a still stays for one second and
 * the last for two. Frames are read one at a time, drawn into a pixel buffer and appended to the
 * writer under rising timestamps, while a stop request is polled between steps. The output is
 * written to a temporary path and renamed to the destination at the end, so an export that fails
 * or is cancelled earlier does not reach that rename. The first image fixes the size that the
 * others must match.
 */
#include "Spatial/Runs/SpatialDecisionRecording.h"

#include "Spatial/Presentation/VideoWriter.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

using Kind = SpatialDecisionRecordingError::Kind;

/// Draws `image` scaled to fill `buffer` (bilinear), as premultiplied BGRA over a cleared buffer.
void drawRecordingFrame(const SpatialRecordingImage& image, VideoWriter::PixelBuffer& buffer)
{
    if (image.width == buffer.width && image.height == buffer.height) {
        // The common case: frames already of the video's size are only swizzled.
        for (int y = 0; y < buffer.height; ++y) {
            // Source rows are tightly packed, while target rows start bytesPerRow apart, which may
            // be more than width * 4.
            const uint8_t* source = image.rgba.data() + static_cast<size_t>(y) * image.width * 4;
            uint8_t* target = buffer.baseAddress() + static_cast<size_t>(y) * buffer.bytesPerRow;
            for (int x = 0; x < buffer.width; ++x, source += 4, target += 4) {
                // Adding 127 before the division rounds to the nearest value. Colour 201 at alpha
                // 128 is 25728 / 255, about 100.9, and gives 101; plain truncation would give 100.
                const unsigned alpha = source[3];
                target[0] = static_cast<uint8_t>((source[2] * alpha + 127) / 255);
                target[1] = static_cast<uint8_t>((source[1] * alpha + 127) / 255);
                target[2] = static_cast<uint8_t>((source[0] * alpha + 127) / 255);
                target[3] = static_cast<uint8_t>(alpha);
            }
        }
        return;
    }
    const double scaleX = static_cast<double>(image.width) / buffer.width;
    const double scaleY = static_cast<double>(image.height) / buffer.height;
    auto texel = [&image](int x, int y, int c) {
        return static_cast<double>(image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + c]);
    };
    for (int y = 0; y < buffer.height; ++y) {
        // Maps pixel centres, not corners: shrinking 4 rows to 2 puts row 0 at 0.5 * 2 - 0.5 =
        // 0.5, halfway between source rows 0 and 1. When enlarging, the first rows would fall
        // below 0, hence the clamp.
        const double sy = std::clamp((y + 0.5) * scaleY - 0.5, 0.0, image.height - 1.0);
        const int y0 = static_cast<int>(sy);
        // On the last source row the lower neighbour is the row itself, which keeps texel inside
        // the image.
        const int y1 = std::min(y0 + 1, image.height - 1);
        const double fy = sy - y0;
        uint8_t* row = buffer.baseAddress() + static_cast<size_t>(y) * buffer.bytesPerRow;
        for (int x = 0; x < buffer.width; ++x) {
            const double sx = std::clamp((x + 0.5) * scaleX - 0.5, 0.0, image.width - 1.0);
            const int x0 = static_cast<int>(sx);
            const int x1 = std::min(x0 + 1, image.width - 1);
            const double fx = sx - x0;
            double rgba[4];
            for (int c = 0; c < 4; ++c) {
                const double top = texel(x0, y0, c) * (1 - fx) + texel(x1, y0, c) * fx;
                const double bottom = texel(x0, y1, c) * (1 - fx) + texel(x1, y1, c) * fx;
                rgba[c] = top * (1 - fy) + bottom * fy;
            }
            // Colours are blended unmultiplied and then scaled by the blended alpha. The weights
            // sum to 1, so the rounded results stay within 0 to 255.
            const double alpha = rgba[3] / 255.0;
            uint8_t* pixel = row + static_cast<size_t>(x) * 4;
            pixel[0] = static_cast<uint8_t>(std::lround(rgba[2] * alpha));
            pixel[1] = static_cast<uint8_t>(std::lround(rgba[1] * alpha));
            pixel[2] = static_cast<uint8_t>(std::lround(rgba[0] * alpha));
            pixel[3] = static_cast<uint8_t>(std::lround(rgba[3]));
        }
    }
}

// Passes on the writer's own text when there is one, else the general encoding error. This also
// covers a readiness timeout, where the writer may have reported nothing.
SpatialDecisionRecordingError writerError(const VideoWriter& writer)
{
    if (writer.error().empty())
        return SpatialDecisionRecordingError::of(Kind::EncodingFailed);
    return {Kind::System, {}, writer.error()};
}

} // namespace

// Returns nullopt on success and an error otherwise. It blocks the calling thread, sleeping while
// the writer is busy.
std::optional<SpatialDecisionRecordingError> SpatialDecisionRecording::exportVideo(const fs::path& destination,
    std::stop_token stop) const
{
    const VideoTemporaryFile scratch(destination);
    const fs::path& temporary = scratch.path();

    SpatialDecisionRecordingError error;
    // An empty recording skips readImage and leaves error unset, so the next return tells
    // MissingFrame apart from a read failure.
    auto first = m_frames.empty() ? std::nullopt : readImage(m_frames.front(), error);
    if (!first)
        return m_frames.empty() ? SpatialDecisionRecordingError::of(Kind::MissingFrame) : error;

    VideoWriter::Settings settings;
    settings.width = videoSide(first->width);
    settings.height = videoSide(first->height);
    // One tick is 1/24 second, matching the 24 appends made for a still.
    settings.timeScale = 24;
    std::string createError;
    auto writer = VideoWriter::create(temporary, settings, createError);
    if (!writer && createError.empty())
        return SpatialDecisionRecordingError::of(Kind::EncodingFailed);
    if (!writer)
        return SpatialDecisionRecordingError {Kind::System, {}, createError};
    if (!writer->startWriting())
        return writerError(*writer);
    // Once writing has started, failures inside the frame loop go through here so that the writer
    // is cancelled before the error is returned.
    auto failWith = [&writer](SpatialDecisionRecordingError failure) {
        writer->cancelWriting();
        return failure;
    };

    const std::chrono::seconds readinessLimit(20);
    const int firstWidth = first->width;
    const int firstHeight = first->height;
    // The first image is moved in, not read again; the loop therefore reads from index 1 on.
    std::optional<SpatialRecordingImage> image = std::move(first);
    for (size_t index = 0; index < m_frames.size(); ++index) {
        if (stop.stop_requested())
            return failWith(SpatialDecisionRecordingError::of(Kind::Cancelled));
        if (index > 0) {
            image = readImage(m_frames[index], error);
            if (!image)
                return failWith(error);
        }
        if (image->width != firstWidth || image->height != firstHeight)
            return failWith(SpatialDecisionRecordingError::of(Kind::EncodingFailed));
        auto buffer = writer->makePixelBuffer();
        if (!buffer)
            return failWith(SpatialDecisionRecordingError::of(Kind::EncodingFailed));
        drawRecordingFrame(*image, *buffer);
        // The 20 second limit runs from here across all repeats of this still, not anew for each
        // append.
        const auto drawnAt = std::chrono::steady_clock::now();
        // Three stills fill ticks 0 to 23, 24 to 47 and 48 to 95: 96 ticks, or 4 seconds.
        const int repeats = index + 1 == m_frames.size() ? 48 : 24;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            while (!writer->readyForMoreMediaData()) {
                // Stops waiting when the writer has left its writing state, as it might then not
                // become ready again.
                if (writer->status() != VideoWriter::Status::Writing
                    || std::chrono::steady_clock::now() - drawnAt >= readinessLimit)
                    return failWith(writerError(*writer));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (stop.stop_requested())
                    return failWith(SpatialDecisionRecordingError::of(Kind::Cancelled));
            }
            if (!writer->append(*buffer, static_cast<int64_t>(24 * index + repeat)))
                return failWith(writerError(*writer));
        }
    }
    if (!writer->finishWriting())
        return writerError(*writer);
    // Last chance to cancel: after the rename the video is in place.
    if (stop.stop_requested())
        return SpatialDecisionRecordingError::of(Kind::Cancelled);
    std::error_code ec;
    // On POSIX this replaces an existing file in one step, but it fails if the two paths are on
    // different file systems.
    fs::rename(temporary, destination, ec);
    if (ec)
        return SpatialDecisionRecordingError {Kind::System, {},
            "The video could not be saved at \"" + destination.filename().string() + "\": " + ec.message() + "."};
    return std::nullopt;
}

} // namespace Solvarin
