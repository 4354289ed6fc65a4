/*
 * Checks the readers for custom run archives, run comparisons, probe suites, lighting scenes and
 * model probes, along with the bounded file read and the text rules for seeds and case ids. Most
 * tests are tables: a row gives the input and the expected error kind, the helpers write it into a
 * temporary folder, and failure() reduces the result to an optional kind for comparison. The seed
 * and id rules show up again in the later readers, where they decide which trials can be opened
 * and which case can mark a lighting suite.
 */
#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Runs/SpatialProbeSuite.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Kind = SpatialFileError::Kind;

std::optional<Kind> kindOf(const SpatialFileError* error) { return error ? std::optional<Kind>(error->kind) : std::nullopt; }

// Turns a result into an optional kind, where empty means success, so that one comparison serves
// both passing and failing rows.
template <typename T>
std::optional<Kind> failure(const SpatialFileResult<T>& result)
{
    return kindOf(result ? nullptr : &result.error());
}

TEST(SpatialDecisionJSON, ReadsUpToTheBoundAndNoFurther)
{
    TempFolder folder;
    // The files hold spaces, not JSON: the bounded read checks the size and leaves parsing to its
    // caller. With a bound of 100, a file of 100 bytes passes and one of 101 does not.
    writeFile(folder / "exact", std::string(100, ' '));
    writeFile(folder / "over", std::string(101, ' '));
    writeFile(folder / "empty", "");
    EXPECT_EQ(boundedDecisionJSON(folder.path() / "exact", 100).value().size(), 100u);
    EXPECT_EQ(failure(boundedDecisionJSON(folder.path() / "over", 100)), Kind::Corrupt);
    EXPECT_EQ(failure(boundedDecisionJSON(folder.path() / "empty", 100)), Kind::Corrupt);
    EXPECT_EQ(failure(boundedDecisionJSON(folder.path() / "missing", 100)), Kind::Missing);
}

TEST(SpatialDecisionJSON, SeedTextsAndCaseIdentifiers)
{
    // A seed is the plain decimal form of an unsigned 64-bit number, so 18446744073709551615
    // passes and the next number does not. Signs and leading zeros are refused, which leaves one
    // spelling for each value.
    for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>> {{"0", true}, {"42", true},
             {"18446744073709551615", true}, {"18446744073709551616", false}, {"042", false}, {"+42", false},
             {"-0", false}, {"", false}, {"4 2", false}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(isSpatialSeedText(text), ok);
    }
    // An identifier starts with a lower-case letter and has at most 48 characters. Refusing
    // slashes and dots matters because a case id becomes a folder name under cases.
    for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>> {{std::string(48, 'a'), true},
             {std::string(49, 'a'), false}, {"a-b_9", true}, {"9a", false}, {"aB", false}, {"a/b", false},
             {"a.b", false}, {"", false}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(isSpatialCaseIdentifier(text), ok);
    }
}

/// A run folder with a manifest, the given report and the evidence files named.
fs::path runFolder(const TempFolder& folder, const std::string& name, const json& report,
    std::vector<std::string> files = {"task/task.json"})
{
    const fs::path run = folder.path() / name;
    // Written for each run because the reader reports Missing without it; the test that needs it
    // gone deletes it afterwards.
    writeFile((run / "manifest.json").string(), "{}");
    writeFile((run / "report.json").string(), report.dump());
    for (const auto& file : files)
        writeFile((run / file).string(), "{}");
    return run;
}

TEST(SpatialCustomRunArchive, ReadsTaskAndSuiteRunsAndRefusesWhatDoesNotHold)
{
    TempFolder folder;
    const json controllers = json::array({{{"id", "model-1"}, {"provider", {{"model_id", "fake-1"}}}}, {{"id", "reference"}}});
    struct Case {
        const char* name;
        json report;
        std::vector<std::string> files;
        std::optional<Kind> failure;
    };
    // A suite key makes the run a suite even when a task is also set, so suite.json is needed and
    // task/task.json will not do. An empty suite id still counts as a suite and is refused, while
    // a null one counts as absent and the task takes over. An empty controllers array decodes but
    // breaks a rule, hence Corrupt; a missing controllers key is Decode.
    const std::vector<Case> cases {
        {"task", {{"task", "dispatch"}, {"controllers", controllers}}, {"task/task.json"}, std::nullopt},
        {"suite and task is a suite", {{"suite", "s"}, {"task", "t"}, {"controllers", controllers}}, {"suite.json"}, std::nullopt},
        {"suite needs suite.json", {{"suite", "s"}, {"task", "t"}, {"controllers", controllers}}, {"task/task.json"}, Kind::Corrupt},
        {"empty suite id is taken", {{"suite", ""}, {"task", "t"}, {"controllers", controllers}}, {"suite.json"}, Kind::Corrupt},
        {"null suite is absent", {{"suite", nullptr}, {"task", "t"}, {"controllers", controllers}}, {"task/task.json"}, std::nullopt},
        {"no run id", {{"controllers", controllers}}, {"task/task.json"}, Kind::Corrupt},
        {"no controllers", {{"task", "t"}, {"controllers", json::array()}}, {"task/task.json"}, Kind::Corrupt},
        {"controllers missing", {{"task", "t"}}, {"task/task.json"}, Kind::Decode},
        {"empty provider", {{"task", "t"}, {"controllers", {{{"id", "a"}, {"provider", json::object()}}}}}, {"task/task.json"}, Kind::Decode},
        {"task of the wrong type", {{"task", 3}, {"controllers", controllers}}, {"task/task.json"}, Kind::Decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row name doubles as the folder name, which keeps the runs apart inside one temporary
        // folder, so names must stay unique.
        const auto read = SpatialCustomRunArchive::read(runFolder(folder, c.name, c.report, c.files));
        EXPECT_EQ(failure(read), c.failure);
        if (read && std::string(c.name) == "task") {
            EXPECT_EQ(read->controllers.size(), 2u);
            EXPECT_EQ(read->controllers[0].provider->modelID, "fake-1");
            EXPECT_FALSE(read->controllers[1].provider);
            EXPECT_FALSE(read->isLightingSuite);
        }
    }
    const fs::path bare = runFolder(folder, "no manifest", {{"task", "t"}, {"controllers", controllers}});
    fs::remove(bare / "manifest.json");
    EXPECT_EQ(failure(SpatialCustomRunArchive::read(bare)), Kind::Missing);
}

TEST(SpatialCustomRunArchive, OnlyASafeFirstCaseIdWithItsVariantFileMakesALightingSuite)
{
    TempFolder folder;
    const std::string longest(48, 'l');
    struct Case {
        const char* name;
        json cases;
        // Names the case whose folder receives lighting-variant.json; empty means that no such
        // file is written.
        std::optional<std::string> variantOf;
        bool suite;
        bool lighting;
    };
    // The first case id picks the variant path. The 49-character id has its file in place and is
    // still turned down, and with cases a and b a file under b does not count. None of these rows
    // fails the read; the flag is simply false.
    const std::vector<Case> cases {
        {"first case", json::array({{{"id", "dim"}}}), "dim", true, true},
        {"48 characters", json::array({{{"id", longest}}}), longest, true, true},
        {"49 characters", json::array({{{"id", longest + "l"}}}), longest + "l", true, false},
        {"climbs out", json::array({{{"id", "../x"}}}), std::nullopt, true, false},
        {"second case only", json::array({{{"id", "a"}}, {{"id", "b"}}}), "b", true, false},
        {"no cases", nullptr, std::nullopt, true, false},
        {"task run", json::array({{{"id", "dim"}}}), "dim", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json report {{"controllers", {{{"id", "a"}}}}, {c.suite ? "suite" : "task", "run"}, {"cases", c.cases}};
        std::vector<std::string> files {c.suite ? "suite.json" : "task/task.json"};
        if (c.variantOf)
            files.push_back("cases/" + *c.variantOf + "/task/lighting-variant.json");
        const auto read = SpatialCustomRunArchive::read(runFolder(folder, c.name, report, files));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->isLightingSuite, c.lighting);
    }
}

TEST(SpatialRunComparison, DecodesTrialsAndKeepsOnlyOpenableDifferences)
{
    const auto comparison = SpatialRunComparison::decode(json {{"trials",
        {{{"case", "dim"}, {"seed", "7"}, {"first_difference", {{"step", 3}, {"baseline_accepted", true}, {"candidate_accepted", false}}}},
            {{"case", "dim"}, {"seed", "8"}},
            {{"case", "dim"}, {"seed", "18446744073709551616"}, {"first_difference", {{"step", 1}, {"baseline_accepted", true}, {"candidate_accepted", true}}}},
            {{"case", "Dim"}, {"seed", "9"}, {"first_difference", {{"step", 1}, {"baseline_accepted", true}, {"candidate_accepted", true}}}}}}}.dump());
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->trials[0].title(), "dim · Seed 7 · Step 3");
    // Without a first difference the title falls back to step 0.
    EXPECT_EQ(comparison->trials[1].title(), "dim · Seed 8 · Step 0");
    // Seed 8 has no difference, 18446744073709551616 is past the unsigned 64-bit range and Dim has
    // a capital letter, so dim/7 alone remains. Such trials do not fail the decoding; they are
    // dropped here.
    const auto kept = comparison->differingTrials();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].identity(), "dim/7");
    // The seed must be text and the step a whole number, so 7 and 1.5 each fail the whole decode.
    for (const char* bad : {R"({"trials": [{"case": "a", "seed": 7}]})",
             R"({"trials": [{"case": "a", "seed": "7", "first_difference": {"step": 1.5, "baseline_accepted": true, "candidate_accepted": true}}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(failure(SpatialRunComparison::decode(bad)), Kind::Decode);
    }
}

TEST(SpatialProbeSuite, DecodesUnsignedSeedsAndRefusesAnythingElse)
{
    // The unknown key extra is ignored. The second seed is the unsigned 64-bit maximum, which
    // would not survive a trip through a signed integer or a double.
    const auto suite = SpatialProbeSuite::decode(
        R"({"cases": [{"id": "a", "development": [0, 18446744073709551615], "evaluation": []}], "extra": 1})");
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->cases[0].development, (std::vector<uint64_t> {0, 18446744073709551615ull}));
    // Each list is spliced into an otherwise valid suite: one past the maximum, negative,
    // fractional and quoted.
    for (const char* seeds : {"[18446744073709551616]", "[-1]", "[1.5]", "[\"1\"]"}) {
        SCOPED_TRACE(seeds);
        EXPECT_EQ(failure(SpatialProbeSuite::decode(
                      std::string(R"({"cases": [{"id": "a", "evaluation": [], "development": )") + seeds + "}]}")),
            Kind::Decode);
    }
}

/// A World task bundle whose world.json names `scene` and whose Project holds `files` (path, text).
fs::path worldBundle(const TempFolder& folder, const std::string& name, const json& scene,
    const std::vector<std::pair<std::string, std::string>>& files)
{
    const fs::path bundle = folder.path() / name;
    // The scene is named relative to Project, while the paths in files are relative to the bundle,
    // so Scenes/World.sscene and Project/Scenes/World.sscene mean the same file.
    writeFile((bundle / "world.json").string(), json {{"scene", scene}}.dump());
    for (const auto& [path, text] : files)
        writeFile((bundle / path).string(), text);
    return bundle;
}

TEST(SpatialLightingSource, ReadsOnlyScenesInsideProject)
{
    TempFolder folder;
    const std::string lit = json {{"entities", {{{"uuid", "u"}, {"components", {{"Light", {{"intensity", 1.0}}}}}}}}}.dump();
    // A valid scene that really exists, so the rows that point to it fail because it lies outside
    // Project and not because it cannot be read.
    writeFile(folder / "outside/Scene.sscene", lit);
    struct Case {
        const char* name;
        std::string scene;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<Kind> failure;
    };
    // From a bundle's Project folder, ../../outside climbs to the shared temporary folder. The
    // extension test minds case, so World.SSCENE is refused although the file exists. A path that
    // is acceptable but leads to no file is Missing, not Corrupt.
    const std::vector<Case> cases {
        {"subfolder", "Scenes/World.sscene", {{"Project/Scenes/World.sscene", lit}}, std::nullopt},
        {"climbs out", "../../outside/Scene.sscene", {}, Kind::Corrupt},
        {"absolute", (folder.path() / "outside/Scene.sscene").string(), {}, Kind::Corrupt},
        {"upper-case extension", "World.SSCENE", {{"Project/World.SSCENE", lit}}, Kind::Corrupt},
        {"json extension", "World.json", {{"Project/World.json", lit}}, Kind::Corrupt},
        {"missing scene", "Gone.sscene", {}, Kind::Missing},
        {"entity without components", "World.sscene", {{"Project/World.sscene", R"({"entities": [{"uuid": "u"}]})"}}, Kind::Decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(SpatialLightingSource::read(worldBundle(folder, c.name, c.scene, c.files))), c.failure);
    }
    // A link inside Project that points outside is followed before the test, so it is refused too.
    const fs::path linked = worldBundle(folder, "linked", "Link.sscene", {{"Project/keep", ""}});
    // The keep file has already created the Project folder, without which the link could not be
    // made.
    fs::create_symlink(folder.path() / "outside/Scene.sscene", linked / "Project/Link.sscene");
    EXPECT_EQ(failure(SpatialLightingSource::read(linked)), Kind::Corrupt);
}

TEST(SpatialLightingSource, KeepsPositiveLightsSortedByNameThenUuid)
{
    TempFolder folder;
    // An absent name leaves the key out, which sorts differently from an empty name, as the
    // expected order below shows.
    auto light = [](const char* uuid, std::optional<std::string> name, json components) {
        json entity {{"uuid", uuid}, {"components", components}};
        if (name)
            entity["name"] = *name;
        return entity;
    };
    auto intensity = [](json value) { return json {{"Light", {{"intensity", value}}}}; };
    // Four entities drop out without failing the read: intensity 0, intensity -1, a Light without
    // intensity and an entity without a Light. An intensity of 0.01 is enough to stay.
    const json scene {{"entities",
        {light("u9", "lamp", intensity(2.0)), light("u1", "lamp", intensity(1.0)), light("u5", "Zed", intensity(0.01)),
            light("b-uuid", std::nullopt, intensity(3.0)), light("u7", "", intensity(1.0)),
            light("u2", "off", intensity(0.0)), light("u3", "negative", intensity(-1.0)),
            light("u4", "no intensity", {{"Light", json::object()}}), light("u6", "no light", json::object())}}};
    const auto read = SpatialLightingSource::read(
        worldBundle(folder, "bundle", "World.sscene", {{"Project/World.sscene", scene.dump()}}));
    ASSERT_TRUE(read);
    std::vector<std::string> order;
    for (const auto& entity : read.value())
        order.push_back(entity.uuid);
    // The empty name comes first, and Zed precedes lamp because capitals sort before lower-case
    // letters. The nameless entity is placed by its uuid, so b-uuid falls between them. The two
    // lamps tie on name and the uuid puts u1 before u9.
    EXPECT_EQ(order, (std::vector<std::string> {"u7", "u5", "b-uuid", "u1", "u9"}));
}

TEST(SpatialCustomModelProbe, AcceptsOnlyVersionOneWithOneToSixteenWellFormedDistinctResults)
{
    TempFolder folder;
    auto answer = [](int i) { return json {{"id", "model-" + std::to_string(i)}, {"action", "{}"}, {"milliseconds", 12.34}}; };
    auto results = [&](int count) {
        json list = json::array();
        for (int i = 1; i <= count; ++i)
            list.push_back(answer(i));
        return list;
    };
    auto probe = [](json list, int version = 1) {
        return json {{"version", version}, {"task", "dispatch"}, {"seed", "1"}, {"observation", "{}"}, {"results", list}};
    };
    struct Case {
        const char* name;
        std::string text;
        std::optional<Kind> failure;
    };
    // A result holds either an action with its time or an error, so both together, or an action
    // without milliseconds, is Corrupt. The fractional version fails as Decode although its
    // results are empty as well, so type errors are found before the count rule applies. In the
    // last row the valid probe is followed by 65536 spaces, which takes the file past 64 KiB
    // whatever the length of the probe.
    const std::vector<Case> cases {
        {"sixteen", probe(results(16)).dump(), std::nullopt},
        {"a failure", probe({{{"id", "model-1"}, {"error", "HTTP 503"}}}).dump(), std::nullopt},
        {"seventeen", probe(results(17)).dump(), Kind::Corrupt},
        {"none", probe(json::array()).dump(), Kind::Corrupt},
        {"version 2", probe(results(1), 2).dump(), Kind::Corrupt},
        {"duplicate ids", probe({answer(1), answer(1)}).dump(), Kind::Corrupt},
        {"action and error", probe({{{"id", "m"}, {"action", "{}"}, {"milliseconds", 1.0}, {"error", "x"}}}).dump(), Kind::Corrupt},
        {"action without time", probe({{{"id", "m"}, {"action", "{}"}}}).dump(), Kind::Corrupt},
        {"fractional version", R"({"version": 1.5, "task": "t", "seed": "1", "observation": "", "results": []})", Kind::Decode},
        {"larger than 64 KiB", probe(results(1)).dump() + std::string(65536, ' '), Kind::Corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "model-check.json", c.text);
        const auto read = SpatialCustomModelProbe::read(folder.path() / "model-check.json");
        EXPECT_EQ(failure(read), c.failure);
    }
}

} // namespace
} // namespace Solvarin
