/*
 * Backs two sheets: one collects what a vision run needs (camera, instruction, model source), the
 * other picks two recorded runs to compare. The task state reads the workbench model's JSON spec
 * for its starting values, and its run goes through connection, so incomplete entries stop it
 * before the model is called. The comparison state keeps run directories and looks the runs up in
 * the model when they are needed. Its result arrives later through a callback, which is guarded
 * against the state having been destroyed, and noteProject ends the waiting state when the model's
 * run folder has changed.
 */
#include "Spatial/Evaluations/SpatialVisionSheets.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Core/Json/JsonInteger.h"
#include "UI/State/EditorServices.h"

#include <unistd.h>

#include <algorithm>

namespace Solvarin {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Gives nullopt for a non-object, a missing key or a value that exactInteger refuses, so callers
// treat these cases alike.
std::optional<int64_t> visionSheetInteger(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : DocumentValues::exactInteger<int64_t>(*found);
}

} // namespace

// Restores the two paths that setWeightsPath and setProjectorPath stored; a missing setting
// becomes an empty path.
SpatialVisionTaskSheetState::SpatialVisionTaskSheetState(EditorSettingsStore& settings) : m_settings(settings)
{
    weightsPath = settings.stringValue(SpatialVisionConnection::kWeightsKey).value_or("");
    projectorPath = settings.stringValue(SpatialVisionConnection::kProjectorKey).value_or("");
}

std::vector<SpatialVisionTaskSheetState::CameraRow> SpatialVisionTaskSheetState::cameraRows(
    const SpatialWorkbenchModel& model)
{
    std::vector<CameraRow> rows;
    const Json& spec = model.spec();
    const auto cameras = spec.find("cameras");
    if (cameras == spec.end() || !cameras->is_array())
        return rows;
    // One entry that is not an object empties the whole list, whereas an object without an integer
    // id is merely skipped in the loop below.
    for (const auto& entry : *cameras)
        if (!entry.is_object())
            return {};
    for (const auto& entry : *cameras) {
        const auto id = visionSheetInteger(entry, "id");
        if (!id)
            continue;
        const auto name = entry.find("name");
        rows.push_back({*id, name != entry.end() && name->is_string() ? name->get<std::string>()
                                                                       : "Camera " + std::to_string(*id)});
    }
    return rows;
}

// Must run before the sheet's values are used, as it picks the camera and composes the
// instruction. The spec is read defensively: a missing or wrongly typed part ends the composing
// early.
void SpatialVisionTaskSheetState::shown(const SpatialWorkbenchModel& model)
{
    // The earlier input is reused when its task text equals the current one exactly; an edited
    // task falls through to fresh defaults.
    if (model.previousVisionInput && model.previousVisionInput->task == model.taskText()) {
        camera = model.previousVisionInput->camera;
        instruction = model.previousVisionInput->instruction;
        return;
    }
    // Zero means no camera: connection refuses values of 0 or below, so a spec without a usable
    // first camera cannot be run until one is picked.
    camera = 0;
    const Json& spec = model.spec();
    const auto cameras = spec.find("cameras");
    if (cameras != spec.end() && cameras->is_array() && !cameras->empty())
        camera = visionSheetInteger(cameras->front(), "id").value_or(0);
    const auto goalEntry = spec.find("goal");
    // An empty object stands in for a missing goal, so the lookups below need no separate null
    // case.
    const Json goal = goalEntry != spec.end() && goalEntry->is_object() ? *goalEntry : Json::object();
    const auto source = spec.find("source");
    const Json* marker = nullptr;
    if (source != spec.end() && source->is_object())
        if (const auto found = source->find("goal_marker"); found != source->end() && found->is_object())
            marker = &*found;
    const auto entity = visionSheetInteger(goal, "entity_id");
    // Without a marker, name is an iterator into goal and must not be compared with marker's end.
    // The condition below tests marker first, and its short-circuit prevents that comparison.
    const auto name = marker ? marker->find("name") : goal.end();
    if (!entity || !marker || name == marker->end() || !name->is_string())
        return;
    instruction = "Move " + model.bodyName(*entity) + " to " + name->get<std::string>() + ".";
    const auto forbidden = model.forbiddenContacts();
    if (forbidden.empty())
        return;
    // With forbidden bodies named Wall and Lamp the text gains " Avoid touching Wall, Lamp."; the
    // comma is put before every name but the first.
    instruction += " Avoid touching ";
    for (size_t i = 0; i < forbidden.size(); ++i)
        instruction += (i ? ", " : "") + model.bodyName(forbidden[i]);
    instruction += ".";
}

// Choosing the current provider again returns early and keeps the token and model id. A real
// change drops them, so a token typed for one provider is not carried over to the next.
void SpatialVisionTaskSheetState::setProvider(SpatialModelAPIProvider value)
{
    if (value == provider)
        return;
    provider = value;
    token.clear();
    modelID.clear();
}

void SpatialVisionTaskSheetState::setSource(ModelSource value)
{
    if (value == source)
        return;
    source = value;
    token.clear();
}

// Updates the field and the stored setting together, so the constructor of a later sheet finds the
// same path.
void SpatialVisionTaskSheetState::setWeightsPath(const std::string& path)
{
    weightsPath = path;
    m_settings.setString(SpatialVisionConnection::kWeightsKey, path);
}

void SpatialVisionTaskSheetState::setProjectorPath(const std::string& path)
{
    projectorPath = path;
    m_settings.setString(SpatialVisionConnection::kProjectorKey, path);
}

std::string SpatialVisionTaskSheetState::endpointURL() const
{
    return SpatialVisionConnection::endpointURL(provider, endpoint);
}

std::optional<SpatialVisionConnection> SpatialVisionTaskSheetState::connection(const SpatialWorkbenchModel& model) const
{
    // The blank test uses the trimmed text, but the limit counts the bytes of the untrimmed
    // instruction, which is also what run passes on. 4096 bytes pass and 4097 do not; a non-ASCII
    // character in UTF-8 takes several bytes.
    if (camera <= 0 || trimmedSpatialText(instruction).empty() || instruction.size() > kInstructionLimitBytes)
        return std::nullopt;
    if (source == ModelSource::API)
        return SpatialVisionConnection::api(provider, endpoint, modelID, token);
    return SpatialVisionConnection::local(model.toolLaunch().llamaServer(), weightsPath, projectorPath);
}

std::optional<std::string> SpatialVisionTaskSheetState::transportRefusal() const
{
    if (source != ModelSource::API)
        return std::nullopt;
    return SpatialVisionConnection::refusal(provider, endpoint, token);
}

std::string SpatialVisionTaskSheetState::fileName(const std::string& path)
{
    if (const auto file = SpatialVisionConnection::gguf(path))
        return file->filename().string();
    return path.empty() ? "No file selected" : "File unavailable";
}

bool SpatialVisionTaskSheetState::needsRunnerSettings(const SpatialWorkbenchModel& model)
{
    const fs::path server = model.toolLaunch().llamaServer();
    std::error_code ec;
    // Both tests are needed: a directory can pass X_OK as well, and a regular file may lack
    // execute permission. The error_code overload makes a missing path count as false instead of
    // throwing.
    return !(fs::is_regular_file(server, ec) && ::access(server.c_str(), X_OK) == 0);
}

// Asks connection again instead of relying on the caller, so false means that nothing was handed
// to the model.
bool SpatialVisionTaskSheetState::run(SpatialWorkbenchModel& model, const SpatialVisionEditorFacts& editor) const
{
    const auto chosen = connection(model);
    if (!chosen)
        return false;
    return model.runVisionTask(editor, *chosen, instruction, camera);
}

// The pointer's lifetime matters, not its bool: compare's callback holds a weak reference that
// expires with this state.
SpatialVisionComparisonSheetState::SpatialVisionComparisonSheetState() : m_alive(std::make_shared<bool>(true)) {}

void SpatialVisionComparisonSheetState::defaults(const SpatialWorkbenchModel& model)
{
    const auto runs = model.visionRuns();
    std::optional<Path> candidate = runs.empty() ? std::nullopt : std::optional<Path>(runs[0].directory);
    std::optional<Path> baseline;
    // Looks for the nearest later run with the same task hash as run 0. Hashes A, B, A give run 2
    // as baseline; A, B, C find none and fall back to run 1; a single run leaves the baseline
    // empty. With no runs the loop body is not entered, so runs[0] is not touched.
    for (size_t i = 1; i < runs.size() && !baseline; ++i)
        if (runs[i].report.taskSha256 == runs[0].report.taskSha256)
            baseline = runs[i].directory;
    if (!baseline && runs.size() >= 2)
        baseline = runs[1].directory;
    setCandidate(candidate);
    setBaseline(baseline);
    result.reset();
    error.reset();
}

// The stored result and message describe the former pair, so they go with it.
void SpatialVisionComparisonSheetState::setBaseline(const std::optional<Path>& id)
{
    baselineID = id;
    result.reset();
    error.reset();
}

void SpatialVisionComparisonSheetState::setCandidate(const std::optional<Path>& id)
{
    candidateID = id;
    result.reset();
    error.reset();
}

// Resolves the chosen directory against the model's present list and returns a copy. A run that
// has left the list gives nullopt, though baselineID stays set.
std::optional<SpatialArchivedRun> SpatialVisionComparisonSheetState::baseline(const SpatialWorkbenchModel& model) const
{
    if (!baselineID)
        return std::nullopt;
    for (const auto& run : model.visionRuns())
        if (run.directory == *baselineID)
            return run;
    return std::nullopt;
}

std::optional<SpatialArchivedRun> SpatialVisionComparisonSheetState::candidate(const SpatialWorkbenchModel& model) const
{
    if (!candidateID)
        return std::nullopt;
    for (const auto& run : model.visionRuns())
        if (run.directory == *candidateID)
            return run;
    return std::nullopt;
}

bool SpatialVisionComparisonSheetState::canCompare(const SpatialWorkbenchModel& model) const
{
    return !model.isBusy() && baseline(model) && candidate(model) && baselineID != candidateID;
}

// Checks here only that both runs still exist. That the model is idle and the runs differ is for
// canCompare to establish beforehand.
void SpatialVisionComparisonSheetState::compare(SpatialWorkbenchModel& model, std::function<void()> changed)
{
    const auto first = baseline(model);
    const auto second = candidate(model);
    if (!first || !second)
        return;
    // The state is set before the model is called, so a callback that came at once would still
    // have the last word on comparing, result and error.
    comparing = true;
    result.reset();
    error.reset();
    m_comparedArchive = model.runFolder();
    std::weak_ptr<bool> alive = m_alive;
    model.compareVisionRuns(*first, *second,
        [this, alive, changed](std::optional<SpatialTaskVisionComparison> comparison, std::optional<std::string> message) {
            // This test must come before any member is touched, since the captured this pointer
            // may dangle once the state is gone.
            if (alive.expired())
                return;
            comparing = false;
            result = std::move(comparison);
            error = std::move(message);
            if (changed)
                changed();
        });
}

// Does nothing unless a comparison is pending and the run folder differs from the one noted when
// it began.
void SpatialVisionComparisonSheetState::noteProject(const SpatialWorkbenchModel& model)
{
    if (!comparing || model.runFolder() == m_comparedArchive)
        return;
    comparing = false;
    error = "The project changed before the comparison finished.";
}

} // namespace Solvarin
