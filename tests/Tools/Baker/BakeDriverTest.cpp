/*
 * Runs the baker from end to end on jobs built by BakerJobFixture. The BakerBakeDriver tests call
 * bake_job_file in this process with an integrator of their own, so the expected texels are known,
 * and compare the failure text, the captured events and the published atlas. The BakerProgram
 * tests start the built executables and judge them by exit status, output streams and files left
 * on disk. In both, a test edits the fixture first and then calls write, as the baker reads only
 * what is on disk.
 */
#include "Baker/BakeDriver.h"

#include "Baker/Events.h"
#include "Baker/OutputLightmap.h"
#include "BakerJobFixture.h"
#include "QuietEvents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

using namespace Solvarin::Baker;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Stands in for the path tracer: every texel gets `value`, in 16 x 16 tiles.
TexelIntegrator constantIntegrator(float value)
{
    // The value is captured by copy, so the integrator stays valid after this function returns.
    return [value](const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter& progress) {
        const int32_t W = scene.config.width, H = scene.config.height;
        for (int32_t y = 0; y < H; y += 16)
            for (int32_t x = 0; x < W; x += 16) {
                // Edge tiles shrink to what is left: a 20 x 18 atlas gives tiles of 16 x 16, 4 x
                // 16, 16 x 2 and 4 x 2.
                const int32_t w = std::min(16, W - x), h = std::min(16, H - y);
                // Three floats per texel; coverage is not part of what the integrator hands over.
                const std::vector<float> tile(size_t(w * h * 3), value);
                driver.write_render_tile(x, y, w, h, tile.data());
                progress.update(uint64_t(y * W + x + w * h), uint64_t(W * H));
            }
    };
}

// Runs the fixture's job as the program does, with `integrator`; the failure text, or "".
std::string bake(BakerJobFixture& f, const TexelIntegrator& integrator, std::vector<json>* events = nullptr)
{
    // Must exist before the bake starts, or the first events would not be captured.
    QuietEvents captured;
    std::string failure;
    try {
        bake_job_file(f.jobPath(), integrator);
    } catch (const std::exception& e) {
        // Turning the exception into text lets a test compare success and failure with a single
        // EXPECT_EQ.
        failure = e.what();
    }
    // Copied after a failure as well, so a test can see how far the bake got before it threw.
    if (events)
        *events = captured.events();
    return failure;
}

// Reduces events to their "type" strings, in the order they were emitted. Each event must carry
// that key, because operator[] on a const json object does not add a missing one.
std::vector<std::string> typesOf(const std::vector<json>& events)
{
    std::vector<std::string> types;
    for (const json& e : events)
        types.push_back(e["type"]);
    return types;
}

} // namespace

TEST(BakerBakeDriver, LightmapJobEventsAndAtlas)
{
    BakerJobFixture f;
    // A light in candelas with unequal colour channels, so that both the unit conversion and the
    // tint show in the reported strength below.
    f.contract["lights"].push_back({{"name", "Lamp"}, {"type", "point"}, {"position", {0, 2, 0}},
        {"direction", {0, -1, 0}}, {"color", {1, 0.5, 0.25}}, {"intensity", 10}, {"intensityUnit", "candelas"},
        {"range", 5}, {"sourceRadius", 0.1}, {"areaSize", {1, 1}}, {"spotAngle", 1}, {"spotSmooth", 0},
        {"castShadow", true}, {"normalize", false}, {"mobility", 1}});
    f.job["device"] = "CPU";
    // Neither side is a multiple of the integrator's 16-texel tile, so the driver also receives
    // partial tiles at the right and lower edges.
    f.job["width"] = 20;
    f.job["height"] = 18;
    f.write();
    std::vector<json> events;
    ASSERT_EQ(bake(f, constantIntegrator(0.75f), &events), "");
    std::vector<std::string> types = typesOf(events);
    // Stops the test here on a short list, since the lines below read the first three entries and
    // the last one.
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 3),
        (std::vector<std::string> {"scene_contract", "scene_lights", "started"}));
    EXPECT_EQ(types.back(), "completed");
    // Whatever lies between "started" and the final event has to be progress; their number is left
    // open.
    for (size_t i = 3; i + 1 < types.size(); ++i)
        EXPECT_EQ(types[i], "progress");
    // Comparing dumped text works because nlohmann::json keeps object keys sorted, so the order in
    // which the driver adds them does not matter. It also pins number types, which a comparison of
    // values would not.
    EXPECT_EQ(events[0].dump(), R"({"colorSpace":"linear_rec709","coordinateSystem":"right_handed_y_up_world_space",)"
                                R"("lightEnergyModel":"cycles_normalized_flux_v2","lights":1,"materials":1,"occluders":0,)"
                                R"("rangeFalloff":"inverse_square_smooth_cutoff_v1","type":"scene_contract","version":3,"xml":false})");
    EXPECT_EQ(events[1]["count"], 1);
    // 10 candelas become 10 * 4 pi = 125.66, then the colour (1, 0.5, 0.25) scales that to 125.66,
    // 62.83 and 31.42. The long decimals are 32-bit floats printed as doubles.
    EXPECT_EQ(events[1]["lights"][0].dump(), R"({"castShadow":true,"direction":[0.0,-1.0,0.0],"enabled":true,)"
                                             R"("name":"Lamp","normalize":false,"position":[0.0,2.0,0.0],)"
                                             R"("strength":[125.66371154785156,62.83185577392578,31.41592788696289],"type":0})");
    const json& started = events[2];
    // Only the start and end of the device text are checked, as the thread count between them
    // depends on the machine. The text mentions METAL although this job asks for CPU.
    EXPECT_EQ(started["device"].get<std::string>().rfind("Embree 3.13 CPU, ", 0), 0u);
    EXPECT_NE(started["device"].get<std::string>().find(" threads (serves METAL)"), std::string::npos);
    EXPECT_EQ(started["triangles"], 2);
    EXPECT_EQ(started["width"], 20);
    // dump tells 0.0 from an integer 0, which json's own equality treats as the same number.
    EXPECT_EQ(started["lightSamplingThreshold"].dump(), "0.0");
    const json& done = events.back();
    EXPECT_EQ(done["output"], f.outputPath().string());
    // The default target's atlas UVs fill the whole atlas, so all 360 texels count as covered and
    // none is left without samples.
    EXPECT_EQ(done["coveredTexels"], 20 * 18);
    EXPECT_EQ(done["zeroSampleExamples"], json::array());
    EXPECT_EQ(done["largestZeroSampleTriangleArea"].dump(), "0.0");
    // 0.75 has an exact binary form, so plain equality holds here.
    EXPECT_EQ(done["maximumCoveredRadiance"], 0.75);
    std::string error;
    const auto stats = read_exr_stats(f.outputPath(), error);
    ASSERT_TRUE(stats) << error;
    EXPECT_EQ(stats->covered, 20u * 18u);
    // The texture cache folder is made beside the contract.
    EXPECT_TRUE(fs::is_directory(f.folder.path() / "texture_cache"));
}

// Each case makes one edit to a valid job and checks four things: the failure text, the events
// sent before it, and whether an atlas exists afterwards, all with a constant integrator. Cases
// rejected up front send no events and leave no output, while the black atlas case fails only once
// its file has been published.
TEST(BakerBakeDriver, FailuresBeforeAndAfterTheBake)
{
    using Edit = std::function<void(BakerJobFixture&)>;
    // One edit and its expected result; `value` is what the integrator writes to the texels, and
    // an empty `message` means the bake succeeds.
    struct Case {
        const char* what;
        Edit edit;
        float value;
        std::string message;
        // Expected event types with "progress" left out.
        std::vector<std::string> events;
        bool published;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> reported {"scene_contract", "scene_lights", "started"};
    // The two black atlas cases bracket the ambient threshold: with texels of 0, a blue ambient of
    // 2e-6 fails and 1e-6 passes. The material case uses id 1 while the contract has one material,
    // so only id 0 is valid; its payload is hashed again on write, so the range check is what
    // fails.
    const Case cases[] = {
        {"unknown device", [](BakerJobFixture& f) { f.job["device"] = "CUDA"; }, 1, "Requested Cycles device is unavailable: CUDA", none, false},
        {"lower-case device", [](BakerJobFixture& f) { f.job["device"] = "metal"; }, 1, "Requested Cycles device is unavailable: metal", none, false},
        {"digest off by one",
            [](BakerJobFixture& f) {
                // Written once early so that the real digest exists and can be altered; the second
                // write in the loop below then keeps the altered one.
                f.write();
                std::string hash = json::parse(readFile(f.jobPath().string()))["sceneContractHash"];
                // Changes the last digit to another valid hex digit, so the text keeps its length
                // and form and only its value is wrong.
                hash.back() = hash.back() == '0' ? '1' : '0';
                f.job["sceneContractHash"] = hash;
                // Not parsed at all: a contract without its magic fails the same way.
                f.contract = {{"occluders", json::array()}};
            },
            1, "Cycles scene contract integrity mismatch", none, false},
        {"upper-case digest",
            [](BakerJobFixture& f) {
                // The contract stays the same here, so the digest differs from the right one in
                // letter case alone: the comparison is case-sensitive.
                f.write();
                std::string hash = json::parse(readFile(f.jobPath().string()))["sceneContractHash"];
                for (char& c : hash)
                    c = char(std::toupper(c));
                f.job["sceneContractHash"] = hash;
            },
            1, "Cycles scene contract integrity mismatch", none, false},
        {"texture cache blocked", [](BakerJobFixture& f) { writeFile(f.folder / "texture_cache", "x"); }, 1,
            "Unable to create Cycles texture cache {folder}/texture_cache: a file that is not a folder stands there",
            none, false},
        {"material id", [](BakerJobFixture& f) { f.payloads["targetMaterialData.bin"] = payloadBytes(std::vector<uint32_t> {0, 1}); },
            1, "Target mesh material ID is out of range", none, false},
        {"black atlas",
            [](BakerJobFixture& f) { f.contract["ambient"] = {0, 0, 2e-6}; }, 0,
            "Cycles produced a black atlas even though the scene contract has ambient radiance",
            {"scene_contract", "scene_lights", "started"}, true},
        {"black atlas under black ambient is fine", [](BakerJobFixture& f) { f.contract["ambient"] = {0, 0, 1e-6}; }, 0, "",
            {"scene_contract", "scene_lights", "started", "completed"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BakerJobFixture f;
        c.edit(f);
        // A digest set by the edit has to survive this write; in the other cases the job has none
        // yet, so the fixture computes it.
        f.write(f.job.contains("sceneContractHash"));
        std::vector<json> events;
        std::string message = c.message;
        // The temporary folder's path is known only now, so the 8 characters of "{folder}" are
        // swapped for it here.
        if (const size_t at = message.find("{folder}"); at != std::string::npos)
            message.replace(at, 8, f.folder.path().string());
        EXPECT_EQ(bake(f, constantIntegrator(c.value), &events), message);
        std::vector<std::string> types;
        // Progress events are dropped because their number is not what these cases are about.
        for (const std::string& t : typesOf(events))
            if (t != "progress")
                types.push_back(t);
        EXPECT_EQ(types, c.events);
        // Checked for failures too, since a bake can publish its atlas and still end with an
        // error.
        EXPECT_EQ(fs::exists(f.outputPath()), c.published);
    }
}

// Looks at the scene the driver hands to the integrator: which occluders and lights remain after
// filtering, and how the probe option changes the target's material.
TEST(BakerBakeDriver, SceneAssembly)
{
    BakerJobFixture f;
    // Two identical occluders that differ only in group. The job's targetAtlasIndex is 0, so group
    // 0 belongs to the target itself.
    f.addOccluder(0, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2});
    f.addOccluder(1, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2});
    f.contract["lights"] = {{{"name", "A"}, {"type", "sun"}, {"position", {0, 0, 0}}, {"direction", {0, -1, 0}},
        {"color", {1, 1, 1}}, {"intensity", 1}, {"intensityUnit", "lux"}, {"range", 1}, {"sourceRadius", 0.1},
        {"areaSize", {1, 1}}, {"spotAngle", 1}, {"spotSmooth", 0}, {"castShadow", true}, {"normalize", true},
        {"mobility", 1}}};
    // B copies A except for its name and its mobility of 0, so the mobility filter alone decides
    // between them.
    f.contract["lights"].push_back(f.contract["lights"][0]);
    f.contract["lights"][1]["name"] = "B";
    f.contract["lights"][1]["mobility"] = 0;
    f.job["probeTarget"] = true;
    f.job["bakePass"] = "glossy";
    f.job["lightMobilityFilter"] = "static";
    f.write();
    std::vector<size_t> occluders;
    // The scene is seen only inside the integrator, so these locals collect copies of what is
    // checked once the bake is over.
    std::vector<std::string> lights;
    std::vector<uint32_t> materialIds;
    std::string probeName;
    ASSERT_EQ(bake(f,
                  [&](const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter& progress) {
                      occluders = scene.occluders;
                      for (const AdmittedLight& l : scene.lights)
                          lights.push_back(l.light.name + "@" + std::to_string(l.contractIndex));
                      materialIds = scene.target.materialIds;
                      probeName = scene.materials.back().name;
                      EXPECT_FLOAT_EQ(scene.materials.back().roughness, 0.12f);
                      // Still fills the atlas with 1, so that the bake can finish and return an
                      // empty failure text.
                      constantIntegrator(1.0f)(scene, driver, progress);
                  }),
        "");
    // The target's own atlas group (0) is left out of the occluders; only the static light is admitted.
    EXPECT_EQ(occluders, (std::vector<size_t> {1}));
    EXPECT_EQ(lights, (std::vector<std::string> {"B@1"}));
    // The probe material is appended after the single grey one, which makes it index 1, and both
    // target triangles now point to it.
    EXPECT_EQ(materialIds, (std::vector<uint32_t> {1, 1}));
    EXPECT_EQ(probeName, "solvarin_cycles_probe_mirror");
}

TEST(BakerProgram, CommandLineAndFailures)
{
    // No job, two jobs, a root without a job, an empty root and a misspelt option. Each gets the
    // usage line on stderr and nothing on stdout.
    for (const std::vector<std::string>& arguments : {std::vector<std::string> {}, {"a.json", "b.json"},
             {"--root", "a.json"}, {"--root", "", "a.json"}, {"--rooted", "r", "a.json"}}) {
        const BakerRun run = runBaker(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Usage: SolvarinCyclesBaker [--root <folder>] <job.json>\n");
    }
    BakerJobFixture f;
    f.write();
    // Overwrites the sound job with JSON that is cut off after a key.
    writeFile(f.jobPath().string(), "{\"magic\": ");
    BakerRun run = runBaker({f.jobPath().string()});
    EXPECT_EQ(run.status, 1);
    // Parsing the whole of stdout also proves that the error event is the only thing printed
    // there.
    const json error = json::parse(run.out);
    EXPECT_EQ(error["type"], "error");
    EXPECT_EQ(error["message"].get<std::string>().rfind("[json.exception.parse_error.101]", 0), 0u) << run.out;

    // A sound job: the program path-traces it and publishes the atlas of the open quad under ambient 0.5.
    BakerJobFixture g;
    // More samples than the fixture's 4, since this run really traces paths and its mean has to
    // land within 0.015 of 0.5.
    g.job["samples"] = 64;
    g.write();
    run = runBaker({g.jobPath().string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(R"("type":"completed")"), std::string::npos) << run.out;
    std::string why;
    const std::optional<ExrStats> stats = read_exr_stats(g.outputPath(), why);
    ASSERT_TRUE(stats) << why;
    EXPECT_GT(stats->covered, 0u);
    EXPECT_NEAR(stats->meanLuminance, 0.5, 0.015);
}

// A job from elsewhere cannot reach outside its root: an absolute or climbing output leaves the file there
// untouched with no temporary beside it, and a contract outside is never opened, so no texture cache appears
// beside it. With --root naming the folder above, the engine's layout (contract one folder up) bakes.
TEST(BakerProgram, NamesOutsideTheRootWriteNothingThere)
{
    TempFolder outside;
    writeFile(outside / "victim.exr", "keep");
    writeFile(outside / "scene_contract.json", "{}");
    const std::string snapshot = folderSnapshot(outside.path());
    // An absolute output, an output that climbs by ".." and an absolute contract. Surplus ".."
    // steps stay at the filesystem root, so the climbing name ends at the same victim file.
    const std::pair<const char*, std::string> names[]
        = {{"outputExr", (outside.path() / "victim.exr").string()},
            {"outputExr", "../../../../../../../../../../.." + (outside.path() / "victim.exr").string()},
            {"sceneContract", (outside.path() / "scene_contract.json").string()}};
    for (const auto& [key, name] : names) {
        SCOPED_TRACE(name);
        BakerJobFixture f;
        f.job[key] = name;
        f.write();
        const BakerRun run = runBaker({f.jobPath().string()});
        EXPECT_EQ(run.status, 1);
        // The message must name both the job file and the offending key, which shows that the
        // refusal came from the path check on that key.
        EXPECT_NE(run.out.find(std::string("\"message\":\"Bake job ") + f.jobPath().string() + ": " + key),
            std::string::npos)
            << run.out;
        EXPECT_EQ(folderSnapshot(outside.path()), snapshot);
    }

    BakerJobFixture f;
    f.write();
    // Builds the nested layout by hand: payloads and job.json in jobs/atlas_0, contract and output
    // one level up in jobs.
    const fs::path job = f.folder.path() / "jobs" / "atlas_0";
    fs::create_directories(job);
    for (const auto& [name, bytes] : f.payloads)
        fs::copy_file(f.folder.path() / name, job / name);
    json document = json::parse(readFile(f.jobPath().string()));
    // Copied byte for byte, so the contract digest already stored in the job still matches.
    fs::copy_file(f.contractPath(), f.folder.path() / "jobs" / "scene_contract.json");
    document["sceneContract"] = "../scene_contract.json";
    document["outputExr"] = "../Atlas_0.exr";
    writeFile((job / "job.json").string(), document.dump());
    // Without --root the "../" names leave the job's own folder and are refused; the next run
    // changes nothing but the root.
    EXPECT_EQ(runBaker({(job / "job.json").string()}).status, 1);
    const BakerRun run
        = runBaker({"--root", (f.folder.path() / "jobs").string(), (job / "job.json").string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::is_regular_file(f.folder.path() / "jobs" / "Atlas_0.exr"));
}

TEST(BakerProgram, ExrStats)
{
    TempFolder folder;
    const fs::path exr = folder.path() / "a.exr";
    // Two texels with alpha 1 (luminance 1 and 0.2126 * 4) and one without.
    publish_exr(exr, 3, 1, {1, 1, 1, 1, 4, 0, 0, 1, 9, 9, 9, 0});
    BakerRun run = runProgram("bin/SolvarinDemo", {"exr-stats", exr.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The third texel has alpha 0, so its 9s count nowhere. The maximum is the largest single
    // channel, 4, while the mean is of luminance: (1 + 0.8504) / 2 = 0.9252.
    EXPECT_EQ(run.out, "3x1 covered 2 max 4 mean 0.9252 baker 'Cycles 5.3.0'\n");
    run = runProgram("bin/SolvarinDemo", {"exr-stats"});
    // Wrong usage exits with 2, whereas a file that is missing or cannot be read as an image exits
    // with 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "usage: SolvarinDemo exr-stats <file>\n");
    EXPECT_EQ(runProgram("bin/SolvarinDemo", {"exr-stats", "a", "b"}).status, 2);
    writeFile(folder / "b.exr", "not an image");
    EXPECT_EQ(runProgram("bin/SolvarinDemo", {"exr-stats", folder / "b.exr"}).status, 1);
    EXPECT_EQ(runProgram("bin/SolvarinDemo", {"exr-stats", folder / "none.exr"}).status, 1);
}
