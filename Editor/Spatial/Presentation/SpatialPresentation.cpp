/*
 * Reads the JSON records and images behind a presentation video and works out which source frame a
 * trial shows at a given output frame. Both read functions decode through one shared helper and
 * then check the values, reporting problems through the failure argument and returning nullopt.
 * The schedule arithmetic relies on those checks: it counts seconds in multiples of fps and
 * expects trials with at least one frame. Callers compute the schedule once and pass it to
 * scheduled for an output frame.
 */
#include "Spatial/Presentation/SpatialPresentation.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialRandomUUID.h"

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using Error = SpatialPresentationError;

int64_t presentationInteger(const json& object, const char* key)
{
    return SpatialRecordJSON::integer(SpatialRecordJSON::required(object, key), key);
}

// Upper-cases the first character after whitespace and lower-cases the rest, so "GOAL reached"
// becomes "Goal Reached". A leading digit counts as the first character: "3d stack" gives "3d
// Stack".
std::string capitalisedWords(std::string text)
{
    bool wordStart = true;
    for (char& c : text) {
        // The cast is required because the cctype functions are undefined for negative char values
        // other than EOF.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            wordStart = true;
            continue;
        }
        c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return text;
}

// Needs a regular file as well as read permission, since a readable directory would pass access
// alone.
bool presentationReadable(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), R_OK) == 0;
}

// Reads the file within the size limit, then decodes it. An error from either step ends up in
// failure as Kind::File, so callers need only test the optional.
template <typename T, typename Decode>
std::optional<T> readPresentationJSON(const fs::path& file, SpatialPresentationFailure& failure, Decode decode)
{
    auto bytes = boundedDecisionJSON(file, kDecisionLimitBytes);
    auto value = bytes ? SpatialRecordJSON::decode<T>(bytes.value(), decode) : SpatialFileResult<T>(bytes.error());
    if (!value) {
        failure = {SpatialPresentationFailure::Kind::File, {}, value.error(), {}};
        return std::nullopt;
    }
    return std::move(value).value();
}

} // namespace

const char* spatialPresentationMessage(SpatialPresentationError error)
{
    switch (error) {
    case Error::InvalidRun:
        return "Choose a Custom Tasks run archive containing report.json and manifest.json.";
    case Error::InvalidFrame:
        return "The renderer returned an incomplete or invalid HD frame sequence.";
    case Error::EncodingFailed:
        return "The video encoder could not finish the MP4.";
    case Error::OutputInArchive:
        return "Save the video outside the verified run archive.";
    }
    return "";
}

// The kind decides which member is meaningful: file, presentation or message; cancellation has a
// fixed text.
std::string SpatialPresentationFailure::description() const
{
    switch (kind) {
    case Kind::File:
        return file.description();
    case Kind::Presentation:
        return spatialPresentationMessage(presentation);
    case Kind::Cancelled:
        return "The operation was cancelled.";
    case Kind::System:
        return message;
    }
    return message;
}

// A file that cannot be read or decoded keeps its file error, while a well-formed report with
// unsuitable contents becomes InvalidRun.
std::optional<SpatialPresentationArchive> SpatialPresentationArchive::read(const fs::path& folder,
    SpatialPresentationFailure& failure)
{
    auto archive = readPresentationJSON<SpatialPresentationArchive>(folder / "report.json", failure,
        [](const json& document) {
            SpatialPresentationArchive archive;
            archive.version = presentationInteger(document, "version");
            archive.task = document.at("task").get<std::string>();
            // Taking the value as a vector makes a non-array fail to decode; iterating over the
            // JSON directly would also accept an object and walk its values. The seed must be a
            // JSON string, not a number.
            for (const json& entry : document.at("trials").get<std::vector<json>>())
                archive.trials.push_back({entry.at("controller").get<std::string>(), entry.at("seed").get<std::string>()});
            return archive;
        });
    if (!archive)
        return std::nullopt;
    // The manifest is only tested for being a readable file; its contents are not examined here.
    if (archive->version != 1 || archive->trials.empty() || !presentationReadable(folder / "manifest.json")) {
        failure = SpatialPresentationFailure::of(Error::InvalidRun);
        return std::nullopt;
    }
    return archive;
}

// A non-empty reason takes precedence over the outcome: reason "time_limit" shows as "Time Limit".
std::string SpatialPresentationFrames::Trial::result() const
{
    std::string text = reason.empty() ? outcome : reason;
    std::replace(text.begin(), text.end(), '_', ' ');
    return capitalisedWords(text);
}

std::string SpatialPresentationFrames::taskTitle() const
{
    std::string text = task;
    std::replace(text.begin(), text.end(), '-', ' ');
    return capitalisedWords(text);
}

// The decoding step settles types and required keys; the ranges are checked afterwards in one
// flag, so any violation gives InvalidFrame.
std::optional<SpatialPresentationFrames> SpatialPresentationFrames::read(const fs::path& folder,
    SpatialPresentationFailure& failure)
{
    auto frames = readPresentationJSON<SpatialPresentationFrames>(folder / "presentation.json", failure,
        [](const json& document) {
            SpatialPresentationFrames frames;
            frames.version = presentationInteger(document, "version");
            frames.task = document.at("task").get<std::string>();
            frames.seed = document.at("seed").get<std::string>();
            frames.width = presentationInteger(document, "width");
            frames.height = presentationInteger(document, "height");
            frames.fps = presentationInteger(document, "fps");
            for (const json& entry : document.at("trials").get<std::vector<json>>()) {
                Trial trial;
                trial.controller = entry.at("controller").get<std::string>();
                if (const json* title = SpatialRecordJSON::optional(entry, "title"))
                    trial.title = title->get<std::string>();
                trial.outcome = entry.at("outcome").get<std::string>();
                trial.reason = entry.at("reason").get<std::string>();
                trial.frames = presentationInteger(entry, "frames");
                // Tests for presence first, then reads through presentationInteger so that an
                // optional value obeys the same integer rule as the required ones.
                if (SpatialRecordJSON::optional(entry, "decision_frame"))
                    trial.decisionFrame = presentationInteger(entry, "decision_frame");
                frames.trials.push_back(std::move(trial));
            }
            if (const json* difference = SpatialRecordJSON::optional(document, "difference")) {
                Difference parsed;
                parsed.decision = presentationInteger(*difference, "decision");
                parsed.hasImage = difference->at("has_image").get<bool>();
                parsed.actions = difference->at("actions").get<std::vector<std::string>>();
                frames.difference = std::move(parsed);
            }
            return frames;
        });
    if (!frames)
        return std::nullopt;
    const auto& f = *frames;
    // With fps fixed at 30, one fps in the schedule is one second.
    bool valid = f.version == 1 && f.fps == 30 && f.width >= 16 && f.width <= 1920 && f.height >= 16
        && f.height <= 1080 && !f.trials.empty() && f.trials.size() <= 2;
    for (const Trial& trial : f.trials)
        valid = valid && trial.frames >= 1 && trial.frames <= kMaxTrialFrames;
    // A difference needs exactly two trials, two actions and a decision frame inside both trials,
    // because the pause holds both on their own decision frames. Without a difference, decision
    // frames are not range-checked.
    if (valid && f.difference) {
        valid = f.trials.size() == 2 && f.difference->decision >= 1 && f.difference->actions.size() == 2;
        for (const Trial& trial : f.trials)
            valid = valid && trial.decisionFrame && *trial.decisionFrame >= 0 && *trial.decisionFrame < trial.frames;
    }
    if (!valid) {
        failure = SpatialPresentationFailure::of(Error::InvalidFrame);
        return std::nullopt;
    }
    return frames;
}

// Lays out one second of lead-in, the longest trial, one second of hold and, with a difference, a
// two second pause. Trials of 100 and 120 frames with decision frames 40 and 55 give pause 60,
// anchor 70 and total 60 + 120 + 60 = 240.
SpatialPresentationFrames::Schedule SpatialPresentationFrames::schedule() const
{
    Schedule schedule;
    schedule.pause = difference ? 2 * fps : 0;
    for (const Trial& trial : trials)
        if (trial.decisionFrame)
            schedule.anchor = std::min(schedule.anchor.value_or(INT64_MAX), *trial.decisionFrame);
    // Shifts the anchor from trial time to output time by the lead-in second; scheduled subtracts
    // the same fps again.
    if (schedule.anchor)
        *schedule.anchor += fps;
    int64_t longest = 0;
    for (const Trial& trial : trials)
        longest = std::max(longest, trial.frames);
    schedule.total = 2 * fps + longest + schedule.pause;
    return schedule;
}

// Maps an output frame to one source index per trial, in the order of trials. The schedule must
// come from the same frames object.
SpatialPresentationFrames::Scheduled SpatialPresentationFrames::scheduled(const Schedule& schedule,
    int64_t frame) const
{
    // Counts output frames since the pause began; -1 stands for before it or for no anchor.
    const int64_t c = schedule.anchor ? frame - *schedule.anchor : -1;
    // Grows during the pause and then stays at its full length, which freezes base meanwhile. With
    // anchor 70 and pause 60, frames 70 and 130 both give base 40, so playback goes on where it
    // stopped.
    const int64_t elapsed = c < 0 ? 0 : std::min(schedule.pause, c);
    const int64_t base = frame - elapsed - fps;
    Scheduled result;
    result.inPause = c >= 0 && c < schedule.pause;
    for (const Trial& trial : trials) {
        // In the pause a trial shows its own decision frame, so 40 and 55 appear side by side
        // although base is 40.
        const int64_t source = result.inPause && trial.decisionFrame ? *trial.decisionFrame : base;
        // The clamp makes the lead-in and the hold: output frame 0 has base -30 and shows index 0,
        // and a 100 frame trial stays on index 99 once base passes it. It needs frames to be at
        // least 1, which read ensures.
        result.indices.push_back(std::min(trial.frames - 1, std::max<int64_t>(source, 0)));
    }
    return result;
}

std::optional<SpatialPresentationImage> readSpatialPresentationImage(const fs::path& path, int maxWidth,
    int maxHeight)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // Reads the dimensions from the file header, so an oversized image is refused before its
    // pixels are decoded.
    if (!stbi_info(path.c_str(), &width, &height, &channels) || width < 1 || height < 1 || width > maxWidth
        || height > maxHeight)
        return std::nullopt;
    // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count
    // and must not be used to size the copy.
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!pixels)
        return std::nullopt;
    SpatialPresentationImage image;
    image.width = width;
    image.height = height;
    // The pixels are copied into the vector because stb's buffer has to be released with
    // stbi_image_free.
    image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(pixels);
    return image;
}

} // namespace Solvarin
