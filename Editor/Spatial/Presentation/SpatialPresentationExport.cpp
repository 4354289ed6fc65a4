/*
 * Renders the whole replay to a temporary video and moves it to the destination only once encoding
 * has finished. For each output frame the export waits for the encoder, asks the schedule which
 * source frames to show, loads those that changed, has draw compose them and appends the result.
 * Failures and cancellation inside the loop cancel the writer before returning, and the
 * destination is not touched until the last step.
 */
#include "Spatial/Presentation/SpatialPresentation.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialRandomUUID.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

using Error = SpatialPresentationError;

// Prefers the writer's own text, reported as a System failure; without one the fixed encoding
// message is used.
SpatialPresentationFailure presentationWriterError(const VideoWriter& writer)
{
    if (writer.error().empty())
        return SpatialPresentationFailure::of(Error::EncodingFailed);
    return {SpatialPresentationFailure::Kind::System, Error::EncodingFailed, {}, writer.error()};
}

// Trial 1, index 42 gives "1/00042.png" under the folder. Five digits is a minimum, so larger
// indices simply get longer names.
fs::path presentationFramePath(const fs::path& folder, size_t trial, int64_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "%05lld.png", static_cast<long long>(index));
    return folder / std::to_string(trial) / name;
}

} // namespace

std::optional<SpatialPresentationFailure> SpatialPresentationFrames::exportVideo(const fs::path& folder,
    const fs::path& destination, bool replaceExisting, std::stop_token stop) const
{
    const int width = canvasWidth();
    const int height = canvasHeight();
    // Declared before the writer, so it is destroyed after it.
    const VideoTemporaryFile scratch(destination);
    const fs::path& temporary = scratch.path();

    VideoWriter::Settings settings;
    settings.width = width;
    settings.height = height;
    // With the time scale equal to the frame rate, the output frame number serves directly as its
    // timestamp: frame 45 at 30 fps is 1.5 seconds.
    settings.timeScale = static_cast<int>(fps);
    settings.framesPerSecond = static_cast<int>(fps);
    settings.maxKeyFrameInterval = static_cast<int>(2 * fps);
    settings.averageBitRate = spatialPresentationBitRate(trials.size());
    std::string createError;
    auto writer = VideoWriter::create(temporary, settings, createError);
    if (!writer && createError.empty())
        return SpatialPresentationFailure::of(Error::EncodingFailed);
    if (!writer)
        return SpatialPresentationFailure {SpatialPresentationFailure::Kind::System, Error::EncodingFailed, {}, createError};
    if (!writer->startWriting())
        return presentationWriterError(*writer);
    // The failure passed in is built before this body runs, so the writer's error text is read
    // before cancelling.
    auto failWith = [&writer](SpatialPresentationFailure failure) {
        writer->cancelWriting();
        return failure;
    };

    // The source index each trial's image currently holds; -1 stands for nothing loaded yet.
    std::vector<int64_t> loaded(trials.size(), -1);
    std::vector<std::optional<SpatialPresentationImage>> images(trials.size());
    std::optional<SpatialPresentationImage> shared;
    // Read once, ahead of the loop, so a missing or oversized observation fails before any frame
    // is encoded.
    if (difference && difference->hasImage) {
        shared = readSpatialPresentationImage(folder / "shared-observation.png", 1024, 1024);
        if (!shared)
            return failWith(SpatialPresentationFailure::of(Error::InvalidFrame));
    }
    const Schedule plan = schedule();
    if (stop.stop_requested())
        return failWith(SpatialPresentationFailure::cancelled());
    // Applies to each frame's wait separately, not to the export as a whole.
    const std::chrono::seconds readinessLimit(20);
    for (int64_t frame = 0; frame < plan.total; ++frame) {
        const auto startedAt = std::chrono::steady_clock::now();
        while (!writer->readyForMoreMediaData()) {
            if (writer->status() != VideoWriter::Status::Writing
                || std::chrono::steady_clock::now() - startedAt >= readinessLimit)
                return failWith(presentationWriterError(*writer));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (stop.stop_requested())
                return failWith(SpatialPresentationFailure::cancelled());
        }
        const Scheduled now = scheduled(plan, frame);
        for (size_t n = 0; n < trials.size(); ++n) {
            // Repeated source frames, as when a trial holds still, reuse the decoded image.
            if (now.indices[n] == loaded[n])
                continue;
            // The members, reached through this, are the source image size; the plain width and
            // height here are the canvas size. The image must match the source size exactly, not
            // just fit within it.
            images[n] = readSpatialPresentationImage(presentationFramePath(folder, n, now.indices[n]),
                static_cast<int>(this->width), static_cast<int>(this->height));
            if (!images[n] || images[n]->width != this->width || images[n]->height != this->height)
                return failWith(SpatialPresentationFailure::of(Error::InvalidFrame));
            loaded[n] = now.indices[n];
            if (onFrameLoaded)
                onFrameLoaded(n, now.indices[n]);
        }
        auto buffer = writer->makePixelBuffer();
        if (!buffer)
            return failWith(SpatialPresentationFailure::of(Error::EncodingFailed));
        std::vector<const SpatialPresentationImage*> shown;
        for (const auto& image : images)
            shown.push_back(image ? &*image : nullptr);
        // An inPause frame requires difference to hold a value, as it is dereferenced here. The
        // shared observation is passed for every frame, but draw uses it only together with a
        // decision.
        if (auto failure = draw(shown, *buffer, width, height, now.inPause ? &*difference : nullptr,
                shared ? &*shared : nullptr))
            return failWith(*failure);
        if (!writer->append(*buffer, frame))
            return failWith(presentationWriterError(*writer));
        // Skipped after the last frame; a stop arriving then is caught once finishing is done.
        if (frame + 1 < plan.total && stop.stop_requested())
            return failWith(SpatialPresentationFailure::cancelled());
    }
    if (!writer->finishWriting())
        return presentationWriterError(*writer);
    // The last point at which a stop counts; the finished video is then not moved to the
    // destination.
    if (stop.stop_requested())
        return SpatialPresentationFailure::cancelled();
    std::error_code ec;
    if (replaceExisting) {
        // Replaces an existing file in one step, so the destination holds either the old video or
        // the complete new one.
        fs::rename(temporary, destination, ec);
    } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        // Refuses a file already at the destination in the same step as the move.
        ec = std::error_code(errno, std::generic_category());
    }
    if (ec)
        return SpatialPresentationFailure {SpatialPresentationFailure::Kind::System, Error::EncodingFailed, {},
            "The video could not be saved at \"" + destination.filename().string() + "\": " + ec.message() + "."};
    return std::nullopt;
}

} // namespace Solvarin
