// The lighting-variant operation of `--spatial-op`: a World task's suite of lighting variants built through
// the workbench model and the lighting suite tool, as the custom task sheet's Lighting Variants mode does.
#include "App/SpatialOperationCLI.h"

#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Runs/SpatialProbeSuite.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Core/Json/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLightingOpUsage
    = "lighting-suite needs a scene, a World task bundle, a new output folder and optionally the minimum and maximum multipliers";
// Given for two cases: the folder already holds a suite.json, or its world.json names no scene or
// a different one from the scene argument.
constexpr const char* kLightingOpNeedsWorldTask = "Choose a task exported with Create Custom Task from World.";
constexpr const char* kLightingOpUnreadable = "Choose a World task with a readable saved scene.";
constexpr const char* kLightingOpNoLight = "The saved scene needs a light with positive intensity.";
// The sheet's initial values.
constexpr double kLightingOpMinimum = 0.35;
constexpr double kLightingOpMaximum = 1.35;
// No argument sets this or the case count, so repeated calls with the same bundle and multipliers
// hand the model the same numbers.
constexpr uint64_t kLightingOpVariantSeed = 42;
constexpr int64_t kLightingOpCases = 2;

// Links are resolved for the part of the path that exists and the rest is only normalised, so a
// missing file still gives a comparable path. The error_code overload keeps a failed lookup from
// throwing; the path as given is used then.
fs::path lightingOpStandardised(const fs::path& path)
{
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return (ec ? path : resolved).lexically_normal();
}

std::optional<double> lightingOpMultiplier(const std::string& text)
{
    // strtod stops at the first character it can't use, so `end` must reach the end of the text:
    // "1.5" passes and "1.5x" doesn't. "nan", "inf" and an overflowing "1e999" parse but fail the
    // finite test.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

/// The bundle's task seeds in order, as the sheet reads them; empty when there are none or they are unusable.
std::vector<uint64_t> lightingOpTaskSeeds(const fs::path& bundle)
{
    const auto bytes = boundedDecisionJSON(bundle / "task.json", 4194304);
    if (!bytes)
        return {};
    const auto document = JsonDocument::parseOrDiscarded(bytes.value());
    std::vector<uint64_t> seeds;
    // The order matters: indexing a const JSON object with a missing key is undefined, so
    // contains() has to come before each [].
    if (!document.is_object() || !document.contains("seeds") || !document["seeds"].is_array())
        return {};
    // One unusable entry discards the whole list: [7, 8] gives two seeds, while [7, -1] or [7,
    // 8.5] gives none, which startLighting refuses.
    for (const auto& seed : document["seeds"]) {
        if (!seed.is_number_unsigned())
            return {};
        seeds.push_back(seed.get<uint64_t>());
    }
    return seeds;
}

/// The saved scene the World task names, relative to its "Project" folder; none when it names none.
std::optional<fs::path> lightingOpWorldScene(const fs::path& bundle)
{
    const auto bytes = boundedDecisionJSON(bundle / "world.json", SpatialLightingSource::kWorldLimitBytes);
    if (!bytes)
        return std::nullopt;
    const auto document = JsonDocument::parseOrDiscarded(bytes.value());
    if (!document.is_object() || !document.contains("scene") || !document["scene"].is_string())
        return std::nullopt;
    return fs::path(document["scene"].get<std::string>()).lexically_normal();
}

// Ends the operation with exit code 1. startLighting returns straight after it, so `finish` isn't
// called a second time.
void lightingOpRefuse(std::ostream& out, const std::string& text, const std::function<void(int)>& finish)
{
    out << "benchmarkStatus " << text << "\n";
    finish(1);
}

/// Prints each case of the new suite with its partition and multiplier, in suite order.
void lightingOpPrintCases(const fs::path& suite, std::ostream& out)
{
    const auto bytes = boundedDecisionJSON(suite / "suite.json", SpatialProbeSuite::kLimitBytes);
    // A failed read is wrapped as a failed decode, so one test below covers both. In either case
    // no case lines are printed, and the exit code is still the one startLighting chose.
    const auto decoded = bytes ? SpatialProbeSuite::decode(bytes.value()) : SpatialFileResult<SpatialProbeSuite>(bytes.error());
    if (!decoded)
        return;
    for (const auto& entry : decoded->cases) {
        // The id becomes a folder name in the next path, so it has to pass the identifier test
        // before it is joined.
        if (!isSpatialCaseIdentifier(entry.id))
            continue;
        const auto variant = boundedDecisionJSON(suite / "cases" / entry.id / "lighting-variant.json", 65536);
        const auto document = variant ? JsonDocument::parseOrDiscarded(variant.value()) : nlohmann::json();
        if (!document.is_object() || !document.contains("multiplier") || !document["multiplier"].is_number())
            continue;
        // A case with an empty development list is labelled as evaluation.
        out << "case " << entry.id << " " << (entry.development.empty() ? "evaluation" : "development") << " multiplier "
            << document["multiplier"].dump() << "\n";
    }
}

} // namespace

bool isLightingOperation(const std::string& operation)
{
    return operation == "lighting-suite";
}

// Runs from parse, before startLighting, which relies on it: the argument count is 3 or 5 here,
// and with 5 both multipliers are known to parse.
std::optional<std::string> lightingArgumentError(const Request& request)
{
    const auto& args = request.arguments;
    if (args.size() != 3 && args.size() != 5)
        return std::string(kLightingOpUsage);
    if (args.size() == 5) {
        const auto minimum = lightingOpMultiplier(args[3]);
        const auto maximum = lightingOpMultiplier(args[4]);
        // Equal bounds are refused because the minimum must be strictly smaller: 0 and 16 pass, 1
        // and 1 don't.
        if (!minimum || !maximum || !(*minimum >= 0 && *minimum < *maximum && *maximum <= 16))
            return std::string("lighting-suite multipliers need 0 <= minimum < maximum <= 16");
    }
    return std::nullopt;
}

void startLighting(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const auto& args = request.arguments;
    // The scene test of Create Custom Task: links resolved, inside the project (its "/" included), an .sscene.
    const fs::path project = lightingOpStandardised(request.project);
    // Joining an absolute scene path replaces the project part altogether, so such a path is
    // accepted only if it passes the prefix test below.
    const fs::path scene = lightingOpStandardised(project / args[0]);
    const std::string prefix = project.string() + "/";
    // With the project /p/Game the prefix is "/p/Game/", so a scene under /p/Game2 isn't mistaken
    // for one inside the project.
    if (scene.string().rfind(prefix, 0) != 0 || scene.extension() != ".sscene")
        return lightingOpRefuse(out, SpatialWorkbenchModel::kCreateNeedsProjectScene, finish);
    const fs::path bundle = fromWorkingFolder(args[1]);
    // The scene is compared relative to the project: /p/Game/Scenes/A.sscene becomes
    // "Scenes/A.sscene". An absent scene name compares unequal to any path, so a bundle without
    // one is refused here too.
    if (isReadableSpatialFile(bundle / "suite.json") || lightingOpWorldScene(bundle) != fs::path(scene.string().substr(prefix.size())))
        return lightingOpRefuse(out, kLightingOpNeedsWorldTask, finish);
    auto lights = SpatialLightingSource::read(bundle);
    if (!lights)
        return lightingOpRefuse(out, kLightingOpUnreadable, finish);
    if (lights->empty())
        return lightingOpRefuse(out, kLightingOpNoLight, finish);
    const std::vector<uint64_t> seeds = lightingOpTaskSeeds(bundle);
    if (seeds.empty())
        return lightingOpRefuse(out, "the World task has no seeds", finish);
    const auto& light = lights->front();
    // Dereferenced without a test because lightingArgumentError has already parsed the same two
    // texts.
    const double minimum = args.size() == 5 ? *lightingOpMultiplier(args[3]) : kLightingOpMinimum;
    const double maximum = args.size() == 5 ? *lightingOpMultiplier(args[4]) : kLightingOpMaximum;
    // Copied because the callback below can run after this function has returned; it is also
    // printed as typed, not as the resolved path.
    const std::string given = args[2];
    out << "light " << light.displayName() << "\n";
    model.createLightingSuite(bundle, light.uuid, minimum, maximum, kLightingOpVariantSeed, seeds.front(),
        kLightingOpCases, kLightingOpCases, fromWorkingFolder(given));
    afterWorkbenchLaunch(model, [&model, &out, finish, given](const std::string& status) {
        // Both conditions are needed: the status decides success, and the report path is
        // dereferenced below to find the suite folder.
        const bool saved = status == SpatialWorkbenchModel::kLightingSuiteSaved && model.customTaskReport();
        if (!saved)
            out << model.runner().output();
        out << "benchmarkStatus " << status << "\n";
        if (saved) {
            out << "report " << (fs::path(given) / "lighting-report.html").string() << "\n";
            lightingOpPrintCases(model.customTaskReport()->parent_path(), out);
        }
        finish(saved ? 0 : 1);
    });
}

std::string lightingUsage()
{
    // The 0.35 and 1.35 in this text are written by hand and have to follow kLightingOpMinimum and
    // kLightingOpMaximum.
    return "  SolvarinEngine --spatial-op <project folder> lighting-suite <scene> <World task bundle> <new folder> [<minimum> <maximum>]\n"
           "      build a suite of lighting variants of the task's first light (multipliers 0.35 to 1.35 unless given)\n";
}

} // namespace Solvarin::SpatialOperationCLI
