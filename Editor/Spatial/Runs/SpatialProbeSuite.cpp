/*
 * Turns three kinds of JSON file into checked values: probe suites, the lit entities of a saved
 * scene, and model check reports. Each reader loads the bytes through a size-bounded read, decodes
 * them in a lambda handed to R::decode, and returns the first error it meets, so callers get a
 * complete value or an error and no partial result. The scene reader chains two such steps,
 * because the world file names the scene to open. No state is kept between calls.
 */
#include "Spatial/Runs/SpatialProbeSuite.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"

#include <algorithm>
#include <set>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace R = SpatialRecordJSON;

namespace {

// Keeps the seeds in file order, duplicates included; the key is passed along so that an error can
// name the array the bad seed came from.
std::vector<uint64_t> probeSuiteSeeds(const json& value, const char* key)
{
    std::vector<uint64_t> seeds;
    for (const json& seed : R::array(value, key))
        seeds.push_back(R::unsignedInteger(seed, key));
    return seeds;
}

} // namespace

SpatialFileResult<SpatialProbeSuite> SpatialProbeSuite::decode(const std::string& bytes)
{
    return R::decode<SpatialProbeSuite>(bytes, [](const json& document) {
        SpatialProbeSuite suite;
        for (const json& entry : R::array(R::required(R::object(document, "suite"), "cases"), "cases")) {
            R::object(entry, "cases");
            // The braces fill Case by position. Both seed lists have the same type, so swapping
            // them would still compile and quietly exchange the two partitions.
            suite.cases.push_back({R::text(R::required(entry, "id"), "id"),
                probeSuiteSeeds(R::required(entry, "development"), "development"),
                probeSuiteSeeds(R::required(entry, "evaluation"), "evaluation")});
        }
        return suite;
    });
}

SpatialFileResult<SpatialProbeSuite> SpatialProbeSuite::read(const fs::path& folder)
{
    auto bytes = boundedDecisionJSON(folder / "suite.json", kLimitBytes);
    if (!bytes)
        return bytes.error();
    return decode(bytes.value());
}

SpatialFileResult<std::vector<SpatialLightingSource::Entity>> SpatialLightingSource::read(const fs::path& bundle)
{
    std::error_code ec;
    // The root is resolved before anything is joined to it, because the containment test below
    // compares text and needs both sides in resolved form.
    const fs::path root = fs::weakly_canonical(fs::absolute(bundle, ec), ec).lexically_normal();
    if (ec)
        return SpatialFileError::fromSystem(bundle, ec);
    auto worldBytes = boundedDecisionJSON(root / "world.json", kWorldLimitBytes);
    if (!worldBytes)
        return worldBytes.error();
    auto scene = R::decode<std::string>(worldBytes.value(),
        [](const json& world) { return R::text(R::required(R::object(world, "world"), "scene"), "scene"); });
    if (!scene)
        return scene.error();
    // Links resolved first, so neither "..", an absolute path nor a link leads outside the Project folder.
    const fs::path location = fs::weakly_canonical(root / "Project" / scene.value(), ec).lexically_normal();
    // The closing slash keeps a sibling out: for root /b the prefix is /b/Project/, which
    // /b/Project2/a.sscene does not start with. Only the root part is resolved here, so a Project
    // folder that is itself a link leading elsewhere fails the test as well.
    const std::string prefix = (root / "Project").string() + "/";
    // With position 0, rfind can match only at the start, which makes it a starts-with test. The
    // extension is taken from the resolved path, so a link's own name does not count.
    if (ec || location.string().rfind(prefix, 0) != 0 || location.extension() != ".sscene")
        return SpatialFileError::corrupt();
    auto sceneBytes = boundedDecisionJSON(location, kSceneLimitBytes);
    if (!sceneBytes)
        return sceneBytes.error();
    auto entities = R::decode<std::vector<Entity>>(sceneBytes.value(), [](const json& document) {
        std::vector<Entity> all;
        for (const json& entry : R::array(R::required(R::object(document, "scene"), "entities"), "entities")) {
            R::object(entry, "entities");
            Entity entity;
            entity.uuid = R::text(R::required(entry, "uuid"), "uuid");
            entity.name = R::optionalText(entry, "name");
            const json& components = R::object(R::required(entry, "components"), "components");
            if (const json* light = R::optional(components, "Light")) {
                R::object(*light, "Light");
                entity.light.emplace();
                if (const json* intensity = R::optional(*light, "intensity"))
                    entity.light->intensity = R::number(*intensity, "intensity");
            }
            all.push_back(std::move(entity));
        }
        return all;
    });
    if (!entities)
        return entities.error();
    std::vector<Entity> lit;
    for (const Entity& entity : entities.value())
        if (entity.light && entity.light->intensity && *entity.light->intensity > 0)
            lit.push_back(entity);
    // UTF-8 byte order is code point order.
    std::stable_sort(lit.begin(), lit.end(), [](const Entity& a, const Entity& b) {
        if (a.displayName() != b.displayName())
            return a.displayName() < b.displayName();
        return a.uuid < b.uuid;
    });
    return lit;
}

SpatialFileResult<SpatialCustomModelProbe> SpatialCustomModelProbe::read(const fs::path& file)
{
    auto bytes = boundedDecisionJSON(file, kLimitBytes);
    if (!bytes)
        return bytes.error();
    auto decoded = R::decode<SpatialCustomModelProbe>(bytes.value(), [](const json& document) {
        R::object(document, "model check");
        SpatialCustomModelProbe probe;
        probe.version = R::integer(R::required(document, "version"), "version");
        probe.task = R::text(R::required(document, "task"), "task");
        probe.seed = R::text(R::required(document, "seed"), "seed");
        probe.observation = R::text(R::required(document, "observation"), "observation");
        for (const json& entry : R::array(R::required(document, "results"), "results")) {
            R::object(entry, "results");
            Result result;
            result.id = R::text(R::required(entry, "id"), "id");
            result.action = R::optionalText(entry, "action");
            if (const json* milliseconds = R::optional(entry, "milliseconds"))
                result.milliseconds = R::number(*milliseconds, "milliseconds");
            result.error = R::optionalText(entry, "error");
            probe.results.push_back(std::move(result));
        }
        return probe;
    });
    if (!decoded)
        return decoded.error();
    const SpatialCustomModelProbe& probe = decoded.value();
    std::set<std::string> ids;
    bool shaped = probe.version == 1 && !probe.results.empty() && probe.results.size() <= kMaximumResults;
    for (const Result& result : probe.results) {
        // An action without its time, an error with a time, or an entry holding none of the three
        // satisfies neither flag, so the entire report is refused.
        const bool answer = result.action && result.milliseconds && !result.error;
        const bool failure = result.error && !result.action && !result.milliseconds;
        // insert reports false for an id already in the set: with ids a, b, a the third entry
        // clears the flag. Once cleared it stays cleared, since each pass combines it with the new
        // test.
        shaped = shaped && (answer || failure) && ids.insert(result.id).second;
    }
    if (!shaped)
        return SpatialFileError::corrupt();
    return decoded;
}

} // namespace Solvarin
