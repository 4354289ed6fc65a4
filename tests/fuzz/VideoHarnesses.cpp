// The H.264 writer's inputs through its two exports. `recording_video`, the decision recording's: frame counts,
// frame sizes (up to and past what the encoder takes), missing, damaged and mismatched frames; an input is a
// list of frames of five bytes each: a kind (0 a PNG of the size, 1 a PNG header only, 2 no file, 3 bytes that
// are no PNG), then the width and the height as 16-bit little-endian numbers; a PNG of pixels is at most 1400
// pixels a side. `presentation_video`, the presentation replay's: its presentation.json, then a NUL byte and
// one byte per source frame ("<trial>/<index>.png" in order, trial 0 first): 0 a PNG of the document's size, 1
// a PNG twice as wide, 2 no file, 3 bytes that are no PNG. `decision_recording` reads a trial.json as given.
#include "FuzzTargets.h"

#include "Assets/Images/PngWriter.h"
#include "Spatial/Runs/SpatialDecisionRecording.h"
#include "Spatial/Presentation/SpatialPresentation.h"
#include "Spatial/Presentation/VideoWriter.h"
#include "Support/PngHeader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {
namespace {

constexpr size_t kVideoFrameRecordBytes = 5;
constexpr size_t kVideoMaxFrames = 8;
constexpr int kVideoMaxPixelSide = 1400;

bool videoLeftTemporary(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(".solvarin-"))
            return true;
    return false;
}

int recordingVideo(const uint8_t* data, size_t size)
{
    const size_t frames = std::min(size / kVideoFrameRecordBytes, kVideoMaxFrames);
    if (frames == 0)
        return 0;
    const fs::path folder = freshFolder("recording");
    nlohmann::json document = {{"controller", "fuzz"}, {"seed", "1"}, {"outcome", "success"},
        {"actions", nlohmann::json::array()}, {"steps", nlohmann::json::array()}};
    // Whether every frame is a PNG of one size: such a recording must export.
    bool sound = true;
    int firstWidth = 0, firstHeight = 0;
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* record = data + i * kVideoFrameRecordBytes;
        const int kind = record[0] % 4;
        const int width = record[1] | (record[2] << 8);
        const int height = record[3] | (record[4] << 8);
        char name[16];
        std::snprintf(name, sizeof name, "%03zu.png", i);
        const fs::path frame = folder / name;
        if (kind == 0) {
            const int w = 1 + width % kVideoMaxPixelSide, h = 1 + height % kVideoMaxPixelSide;
            const std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, static_cast<uint8_t>(37 * i));
            if (!WriteRGBA8PNG(frame.string(), pixels.data(), w, h))
                return 0;
            if (i == 0) {
                firstWidth = w;
                firstHeight = h;
            }
            sound = sound && w == firstWidth && h == firstHeight;
        } else {
            sound = false;
            if (kind == 1)
                writeText(frame, pngHeaderOnly(uint32_t(width), uint32_t(height)));
            else if (kind == 3)
                writeText(frame, std::string("\x89PNG no picture", 15));
        }
        if (i + 1 < frames)
            document["actions"].push_back({{"action", "step"}, {"args", nlohmann::json::object()}});
        document["steps"].push_back({{"image", std::string(name)}, {"feedback", {{"reason", "step"}}}});
    }
    writeText(folder / "trial.json", document.dump());
    SpatialDecisionRecordingError error;
    const std::optional<SpatialDecisionRecording> recording
        = SpatialDecisionRecording::read(folder / "trial.json", error);
    require(recording.has_value() || !sound, "recording_video", "a whole recording is refused: " + error.description());
    if (!recording)
        return 0;
    const fs::path out = folder / "out.mp4";
    const std::optional<SpatialDecisionRecordingError> failure = recording->exportVideo(out);
    require(!videoLeftTemporary(folder), "recording_video", "the export left its temporary video behind");
    if (failure) {
        require(!sound, "recording_video", "a recording of whole frames of one size failed: " + failure->description());
        require(!fs::exists(out), "recording_video", "a failed export wrote its destination");
        return 0;
    }
    std::string probeError;
    const std::optional<VideoFileInfo> info = probeVideoFile(out, probeError);
    require(info.has_value(), "recording_video", "the exported video cannot be read: " + probeError);
    require(info->width == SpatialDecisionRecording::videoSide(firstWidth)
            && info->height == SpatialDecisionRecording::videoSide(firstHeight),
        "recording_video", "the video's size differs from its frames'");
    return 0;
}

SOLVARIN_FUZZ_TARGET("recording_video", recordingVideo);

// The decision recording's trial.json as given, beside two camera frames "000.png" and "001.png": what reads
// has one frame more than actions, every one a plain file inside the folder, and labels every action.
int decisionRecording(const uint8_t* data, size_t size)
{
    const fs::path folder = freshFolder("decision_recording");
    if (!writeBytes(folder / "trial.json", data, size))
        return 0;
    const std::vector<uint8_t> pixels(16 * 16 * 4, 90);
    for (const char* name : {"000.png", "001.png"})
        if (!WriteRGBA8PNG((folder / name).string(), pixels.data(), 16, 16))
            return 0;
    SpatialDecisionRecordingError error;
    const std::optional<SpatialDecisionRecording> recording
        = SpatialDecisionRecording::read(folder / "trial.json", error);
    if (!recording) {
        require(!error.description().empty(), "decision_recording", "a refusal without a text");
        return 0;
    }
    require(recording->frames().size() == recording->actions().size() + 1 && recording->frames().size() <= 2,
        "decision_recording", "a recording's frames and actions do not pair");
    for (const fs::path& frame : recording->frames())
        require(frame.parent_path() == fs::weakly_canonical(folder), "decision_recording",
            "a frame outside the recording's folder: " + frame.string());
    for (const SpatialDecisionRecording::Action& action : recording->actions())
        (void)action.label();
    return 0;
}

SOLVARIN_FUZZ_TARGET("decision_recording", decisionRecording);

constexpr int64_t kVideoMaxPresentationFrames = 6;

int presentationVideo(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view kinds = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const fs::path folder = freshFolder("presentation");
    if (!writeText(folder / "presentation.json", std::string(input.substr(0, split))))
        return 0;
    SpatialPresentationFailure failure;
    const std::optional<SpatialPresentationFrames> frames = SpatialPresentationFrames::read(folder, failure);
    if (!frames)
        return 0;
    // Long replays are the encoder's time, not the reader's: they are left out.
    for (const SpatialPresentationFrames::Trial& trial : frames->trials)
        if (trial.frames > kVideoMaxPresentationFrames)
            return 0;
    size_t next = 0;
    for (size_t n = 0; n < frames->trials.size(); ++n)
        for (int64_t i = 0; i < frames->trials[n].frames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%05lld.png", static_cast<long long>(i));
            const fs::path frame = folder / std::to_string(n) / name;
            fs::create_directories(frame.parent_path());
            const int kind = next < kinds.size() ? static_cast<uint8_t>(kinds[next]) % 4 : 0;
            ++next;
            const int width = static_cast<int>(frames->width) * (kind == 1 ? 2 : 1);
            const int height = static_cast<int>(frames->height);
            if (kind <= 1) {
                const std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, static_cast<uint8_t>(29 * i));
                if (!WriteRGBA8PNG(frame.string(), pixels.data(), width, height))
                    return 0;
            } else if (kind == 3) {
                writeText(frame, "not a picture");
            }
        }
    const fs::path out = folder / "out.mp4";
    const std::optional<SpatialPresentationFailure> exported = frames->exportVideo(folder, out, false);
    require(!videoLeftTemporary(folder), "presentation_video", "the export left its temporary video behind");
    if (exported) {
        require(!fs::exists(out), "presentation_video", "a failed export wrote its destination");
        return 0;
    }
    std::string probeError;
    const std::optional<VideoFileInfo> info = probeVideoFile(out, probeError);
    require(info.has_value(), "presentation_video", "the exported video cannot be read: " + probeError);
    require(info->width == frames->canvasWidth() && info->height == frames->canvasHeight(), "presentation_video",
        "the video is not of the canvas size");
    return 0;
}

SOLVARIN_FUZZ_TARGET("presentation_video", presentationVideo);

} // namespace
} // namespace Solvarin::Fuzz
