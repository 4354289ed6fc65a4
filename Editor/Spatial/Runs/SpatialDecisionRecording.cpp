/*
 * Reads a recorded trial with its camera frames, and maps an action in it back to a decision in
 * its run. Reading checks the JSON and every frame file up front, so a recording exists only with
 * a full, ordered frame list; pixels are decoded later, one image at a time. Both steps report
 * failure as an empty optional plus a filled error argument. The mapping to a decision relies on
 * the folder layout around the trial file and gives no reason when it finds none.
 */
#include "Spatial/Runs/SpatialDecisionRecording.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"

#include "Spatial/Presentation/VideoWriter.h"
#include "Spatial/Tools/SpatialRandomUUID.h"

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char* const kInvalidArchiveText = "Choose trial.json from a Custom Tasks recording.";
const char* const kMissingFrameText = "This recording does not contain a complete sequence of camera frames.";
const char* const kEncodingFailedText = "The video encoder could not finish the recording.";

using Kind = SpatialDecisionRecordingError::Kind;

/// Decodes one argument value: a string, then a boolean, then a number; anything else fails as the number
/// attempt does.
SpatialDecisionRecording::Action::Value recordingValue(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>();
    // Null, an array or an object makes this throw a JSON exception, which read turns into a
    // decode error.
    return value.get<double>();
}

/// English digits with grouping and at most three fraction digits.
std::string recordingNumberText(double value)
{
    // Infinity and NaN have no decimal digits for the trimming and grouping below, so they leave
    // early.
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value < 0 ? "-∞" : "∞");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", std::fabs(value));
    std::string digits(buffer);
    // In 100.000 the point stops this loop before it reaches the zeros of 100; the point itself
    // goes next.
    while (digits.back() == '0')
        digits.pop_back();
    if (digits.back() == '.')
        digits.pop_back();
    const size_t point = std::min(digits.find('.'), digits.size());
    std::string whole = digits.substr(0, point);
    // Commas go in from the right, so earlier positions stay valid: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (size_t at = whole.size(); at > 3; at -= 3)
        whole.insert(at - 3, ",");
    // The sign is decided after rounding, so -0.0004 prints as 0 and not -0.
    const bool negative = value < 0 && digits != "0";
    return (negative ? "-" : "") + whole + digits.substr(point);
}

bool isReadablePlainFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), R_OK) == 0;
}

// Pads to at least three digits: index 7 gives "007.png", index 1000 gives "1000.png".
std::string frameName(size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "%03zu.png", index);
    return name;
}

} // namespace

std::string SpatialDecisionRecordingError::description() const
{
    switch (kind) {
    case Kind::File:
        return file.description();
    case Kind::InvalidArchive:
        return kInvalidArchiveText;
    case Kind::MissingFrame:
        return kMissingFrameText;
    case Kind::EncodingFailed:
        return kEncodingFailedText;
    case Kind::Cancelled:
        return "The operation was cancelled.";
    case Kind::System:
        return message;
    }
    return message;
}

// An action "move" with the number 1500 as "speed" reads "move · speed 1,500".
std::string SpatialDecisionRecording::Action::label() const
{
    std::string text = action;
    for (const auto& [name, value] : args) {
        text += " · " + name + " ";
        if (const auto* word = std::get_if<std::string>(&value))
            text += *word;
        else if (const auto* flag = std::get_if<bool>(&value))
            text += *flag ? "true" : "false";
        else
            text += recordingNumberText(std::get<double>(value));
    }
    return text;
}

std::optional<SpatialDecisionRecording> SpatialDecisionRecording::read(const fs::path& url,
    SpatialDecisionRecordingError& error)
{
    std::error_code ec;
    fs::path folder = url.parent_path().empty() ? fs::path(".") : url.parent_path();
    // Each frame's resolved parent is compared with this folder below, so it has to be resolved as
    // well; otherwise a link in the path would make good frames look misplaced.
    folder = fs::weakly_canonical(folder, ec);
    if (ec)
        folder = url.parent_path();

    auto bytes = boundedDecisionJSON(url, kDecisionLimitBytes);
    if (!bytes) {
        error = {Kind::File, bytes.error(), {}};
        return std::nullopt;
    }

    SpatialDecisionRecording recording;
    std::vector<json> steps;
    // A missing key or wrong type throws from at or get, so one catch turns them all into a decode
    // error and the half-filled recording is dropped.
    try {
        const json document = parseSpatialJSON(bytes.value());
        recording.m_controller = document.at("controller").get<std::string>();
        recording.m_seed = document.at("seed").get<std::string>();
        recording.m_outcome = document.at("outcome").get<std::string>();
        for (const json& entry : document.at("actions").get<std::vector<json>>()) {
            Action action;
            action.action = entry.at("action").get<std::string>();
            for (const auto& [name, value] : entry.at("args").get<std::map<std::string, json>>())
                action.args.emplace(name, recordingValue(value));
            recording.m_actions.push_back(std::move(action));
        }
        steps = document.at("steps").get<std::vector<json>>();
        for (const json& step : steps) {
            // The text is discarded; the call only checks the type. A number here is a decode
            // error, while an absent or null image passes and is reported as a missing frame
            // later.
            if (step.contains("image") && !step.at("image").is_null())
                (void)step.at("image").get<std::string>();
            // Overwritten at each step, so the last step's reason remains, yet every step must
            // have one.
            recording.m_terminalReason = step.at("feedback").at("reason").get<std::string>();
        }
    } catch (const json::exception& failure) {
        error = {Kind::File, SpatialFileError {SpatialFileError::Kind::Decode, failure.what()}, {}};
        return std::nullopt;
    }

    // Frames surround the actions, so 4 actions need 5 steps. This also rules out an empty step
    // list.
    if (steps.size() != recording.m_actions.size() + 1 || steps.size() > kMaxSteps) {
        error = SpatialDecisionRecordingError::of(Kind::InvalidArchive);
        return std::nullopt;
    }
    for (size_t index = 0; index < steps.size(); ++index) {
        const std::string name = frameName(index);
        const auto image = steps[index].find("image");
        if (image == steps[index].end() || image->is_null()) {
            error = SpatialDecisionRecordingError::of(Kind::MissingFrame);
            return std::nullopt;
        }
        const std::string written = image->get<std::string>();
        std::string last;
        // Finds the last non-empty path component. For "frames/003.png" the first pass stores
        // "frames" and moves start to 7; the second clamps the slash to the length 14, stores
        // "003.png" and ends the loop with start at 15.
        for (size_t start = 0; start <= written.size();) {
            const size_t slash = std::min(written.find('/', start), written.size());
            if (slash > start)
                last = written.substr(start, slash - start);
            start = slash + 1;
        }
        // The frame is looked up beside the trial file by its expected name; the written path only
        // has to end in that name. After links are resolved it must still have this folder and
        // name, so a link to another place or another frame is refused.
        const fs::path frame = fs::weakly_canonical(folder / name, ec);
        if (last != name || ec || frame.parent_path() != folder || frame.filename() != name
            || !isReadablePlainFile(frame)) {
            error = SpatialDecisionRecordingError::of(Kind::MissingFrame);
            return std::nullopt;
        }
        recording.m_frames.push_back(frame);
    }
    // The path is kept as given, so decision compares the folder names the caller passed, not the
    // resolved ones.
    recording.m_id = url;
    return recording;
}

std::optional<SpatialRecordingImage> SpatialDecisionRecording::readImage(const fs::path& url,
    SpatialDecisionRecordingError& error)
{
    // Set up front for the plain failures below. It stays set on success too, so callers must
    // judge by the returned optional.
    error = SpatialDecisionRecordingError::of(Kind::MissingFrame);
    int width = 0;
    int height = 0;
    int channels = 0;
    // Reads only the image header, so the size is known before memory for pixels is taken.
    if (!stbi_info(url.c_str(), &width, &height, &channels) || width < 1 || height < 1)
        return std::nullopt;
    // Any frame the encoder can take is read; what it cannot take is refused with its limit before decoding.
    if (const std::string problem = VideoWriter::sizeProblem(videoSide(width), videoSide(height)); !problem.empty()) {
        error = {Kind::System, {},
            "The camera frame \"" + url.filename().string() + "\" is " + std::to_string(width) + " × "
                + std::to_string(height) + " pixels. " + problem};
        return std::nullopt;
    }
    // The final 4 asks for RGBA whatever the file stores; channels still receives the file's own
    // count and is not used for the size.
    unsigned char* pixels = stbi_load(url.c_str(), &width, &height, &channels, 4);
    if (!pixels)
        return std::nullopt;
    SpatialRecordingImage image;
    image.width = width;
    image.height = height;
    // The sides are widened before multiplying to keep the product out of int: 640 by 480 copies
    // 1228800 bytes. The copy must come before the free.
    image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(pixels);
    return image;
}

std::optional<SpatialTaskDecisionSelection> SpatialDecisionRecording::decision(int64_t index) const
{
    if (index < 0 || index >= static_cast<int64_t>(m_actions.size()))
        return std::nullopt;
    if (m_id.filename() != "trial.json" || !isSpatialCaseIdentifier(m_controller) || !isSpatialSeedText(m_seed))
        return std::nullopt;
    const fs::path trial = m_id.parent_path();
    const fs::path controller = trial.parent_path();
    const fs::path trials = controller.parent_path();
    // The folders must agree with the file's contents. For controller "pd" and seed "7",
    // "a/trials/pd/7/trial.json" leads to run "a", while the same file copied elsewhere gives no
    // decision.
    if (trial.filename() != m_seed || controller.filename() != m_controller || trials.filename() != "trials")
        return std::nullopt;
    const fs::path run = trials.parent_path();
    // A path that starts at "trials" leaves run empty; the manifest is then sought in the working
    // directory and the selection carries an empty archive path.
    if (!isReadablePlainFile(run.empty() ? fs::path("manifest.json") : run / "manifest.json"))
        return std::nullopt;
    SpatialTaskDecisionSelection selection;
    selection.id = randomUUIDText();
    selection.archive = run;
    selection.access = run;
    selection.controller = m_controller;
    selection.seed = m_seed;
    // The index counts from 0 and steps from 1, so index 0 is step 1. The last-action flag keeps
    // its default of false, even for the final action.
    selection.step = index + 1;
    return selection;
}

} // namespace Solvarin
