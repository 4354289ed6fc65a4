/*
 * Reads what a vision run recorded and builds the connection a run uses to reach its model. The
 * recording reader and the camera loader treat file contents and paths strictly and answer any
 * defect they detect with an empty optional, without a reason. The connection builders do the same
 * for the user's entries: api() relies on SpatialInstructionModel's readiness, local() on file
 * checks, and refusal() supplies the text for a token that can't be sent. Nothing here keeps state
 * between calls.
 */
#include "Spatial/Runs/SpatialVisionTask.h"

#include "Spatial/Tools/DadevudOzurumarkJSON.h"

#include "Core/Json/JsonInteger.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

/// A decoding fault of "model-task.json"; the reader turns every one into an absent recording.
struct VisionRecordingDecodeFault {};

// Only a missing key throws. A null member is returned, and the caller's type checks have to deal
// with it.
const nlohmann::json& visionRecordingMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw VisionRecordingDecodeFault {};
    return *found;
}

SpatialVisionInput visionInputOf(const nlohmann::json& entry)
{
    if (!entry.is_object())
        throw VisionRecordingDecodeFault {};
    SpatialVisionInput input;
    const auto tick = DocumentValues::exactInteger<int64_t>(visionRecordingMember(entry, "tick"));
    const auto& path = visionRecordingMember(entry, "path");
    const auto& recorded = visionRecordingMember(entry, "request_recorded");
    if (!tick || !path.is_string() || !recorded.is_boolean())
        throw VisionRecordingDecodeFault {};
    input.tick = *tick;
    input.path = path.get<std::string>();
    input.requestRecorded = recorded.get<bool>();
    // A missing or null action means no valid answer and is accepted; any other non-string value
    // rejects the whole recording.
    if (const auto action = entry.find("action"); action != entry.end() && !action->is_null()) {
        if (!action->is_string())
            throw VisionRecordingDecodeFault {};
        input.action = action->get<std::string>();
    }
    return input;
}

// The error code overload turns a failed lookup into false instead of an exception. Links are
// followed, so a link to a regular file counts.
bool visionIsRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace

std::string SpatialVisionRecording::framePath(int64_t tick)
{
    char text[40];
    // Tick 60 gives "frames/000060.png". Six digits is a minimum width, and even the longest
    // 64-bit value needs 32 characters with the terminator, so 40 suffice.
    std::snprintf(text, sizeof text, "frames/%06lld.png", static_cast<long long>(tick));
    return text;
}

std::optional<SpatialVisionRecording> SpatialVisionRecording::read(const fs::path& folder)
{
    const auto bytes = DadevudOzurumarkJSON::readBytes(folder / kFileName);
    if (!bytes)
        return std::nullopt;
    SpatialVisionRecording recording;
    try {
        const auto document = parseSpatialJSON(bytes.value());
        if (!document.is_object())
            return std::nullopt;
        const auto& frames = visionRecordingMember(document, "frames");
        // Checked before any entry is decoded: 28 entries pass, 29 don't. An empty array is a
        // valid recording with no frames.
        if (!frames.is_array() || frames.size() > kMaximumDecisions)
            return std::nullopt;
        for (const auto& entry : frames)
            recording.frames.push_back(visionInputOf(entry));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    } catch (const VisionRecordingDecodeFault&) {
        return std::nullopt;
    }
    // The stored path has to equal the one computed from the tick, so a path such as
    // "../other.png" can't lead out of the folder. One bad entry discards the whole recording.
    for (const auto& input : recording.frames)
        if (input.tick < kFirstTick || input.tick > kLastTick || input.path != framePath(input.tick))
            return std::nullopt;
    return recording;
}

std::optional<std::string> SpatialRecordedCamera::frameBytes(const fs::path& url)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(url, ec);
    if (ec)
        return std::nullopt;
    // Resolving also standardises: any link, "." or ".." on the way makes the two differ.
    const fs::path resolved = fs::canonical(absolute, ec);
    // For example "/runs/a/../b.png" resolves to "/runs/b.png" and is refused although the file
    // exists. canonical() also fails for a missing file.
    if (ec || resolved != absolute)
        return std::nullopt;
    const uintmax_t size = fs::file_size(resolved, ec);
    if (ec || size == 0 || size > kFrameLimitBytes)
        return std::nullopt;
    std::ifstream in(resolved, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The spare byte exposes growth after the size check: a file measured at 4,000,000 bytes that
    // has since grown fills 4,000,001 and fails the limit below.
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        return std::nullopt;
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.empty() || bytes.size() > kFrameLimitBytes)
        return std::nullopt;
    return bytes;
}

std::optional<fs::path> SpatialVisionConnection::gguf(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    std::error_code ec;
    // Resolving comes before the extension test, so the target's name decides: a link "model.gguf"
    // to a file named "blob" is refused, while a link "model" to "Model.GGUF" is accepted.
    fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    if (ec)
        return std::nullopt;
    std::string extension = resolved.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".gguf" || !visionIsRegularFile(resolved))
        return std::nullopt;
    return resolved;
}

std::string SpatialVisionConnection::endpointURL(SpatialModelAPIProvider provider, const std::string& customEndpoint)
{
    return provider == SpatialModelAPIProvider::Custom ? trimmedSpatialText(customEndpoint) : builtInEndpoint(provider);
}

std::optional<std::string> SpatialVisionConnection::refusal(
    SpatialModelAPIProvider provider, const std::string& customEndpoint, const std::string& token)
{
    // Only the provider, endpoint and token are filled in, as the model id isn't an input to this
    // question.
    SpatialInstructionModel model;
    model.provider = provider;
    model.customEndpoint = customEndpoint;
    model.token = trimmedSpatialText(token);
    if (model.endpointCarriesTokenSafely())
        return std::nullopt;
    return std::string(kSpatialTokenNeedsHTTPS);
}

std::optional<SpatialVisionConnection> SpatialVisionConnection::api(SpatialModelAPIProvider provider,
    const std::string& customEndpoint, const std::string& modelID, const std::string& token)
{
    // The instruction models' readiness holds here too, so a token never goes to a plain-http host.
    SpatialInstructionModel model;
    model.provider = provider;
    model.customEndpoint = customEndpoint;
    model.modelID = trimmedSpatialText(modelID);
    model.token = trimmedSpatialText(token);
    if (!model.isReady())
        return std::nullopt;
    // The connection takes its id and token from the model, so it holds the trimmed values that
    // passed the readiness check, not the raw entries.
    return SpatialVisionConnection {API {model.endpoint(), model.modelID, requestProfile(provider), model.token}};
}

std::optional<SpatialVisionConnection> SpatialVisionConnection::local(
    const fs::path& llamaServer, const std::string& weightsPath, const std::string& projectorPath)
{
    // Both tests are needed, since a directory can carry the execute permission too.
    if (!visionIsRegularFile(llamaServer) || ::access(llamaServer.c_str(), X_OK) != 0)
        return std::nullopt;
    const auto weights = gguf(weightsPath);
    const auto projector = gguf(projectorPath);
    // gguf() returns resolved paths, so two links to one file compare equal and are refused as
    // weights and projector.
    if (!weights || !projector || *weights == *projector)
        return std::nullopt;
    return SpatialVisionConnection {Local {*weights, *projector}};
}

} // namespace Solvarin
