#include "Baking/BakePayloadFiles.h"
#include "Baking/CyclesBakeJobs.h"
#include "Baking/CyclesLightmapBaker.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include "BakeSceneFixture.h"
#include "Support/ImmutableFlag.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace Solvarin;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The program backend pointed at the stand-in baker, steered by a control file.
struct BakeRig {
    // Declared first because the paths below are built from it while the members initialise in
    // order. It is also destroyed last, after the environment variables.
    TempFolder folder;
    fs::path control = folder.path() / "control.json";
    fs::path log = folder.path() / "runs.txt";
    // This variable carries the path of the control file, not of the program; the program's path
    // goes to makeProgramBackend below.
    ScopedEnv env {"FAKE_CYCLES_BAKER", control.c_str()};
    // Null, not "": an empty value counts as a bad atlas index (see AtlasSelection) and would make
    // the lightmap bakes here fail. A value left in the developer's shell would likewise change
    // which atlases are baked.
    ScopedEnv atlas {"SOLVARIN_CYCLES_BAKE_ATLAS", nullptr};
    // The initialiser both installs the program backend and keeps the one it replaced, which the
    // destructor puts back. The backend is shared by the whole process, so two rigs that overlap
    // must end in the reverse order of their creation.
    std::shared_ptr<CyclesLightmapBaker::Backend> previous
        = CyclesLightmapBaker::setBackend(CyclesLightmapBaker::makeProgramBackend(FAKE_CYCLES_BAKER_PATH));

    // Writes a control file before the first run, so a test that never steers still gets the log
    // path and otherwise default behaviour.
    BakeRig() { steer({}); }
    ~BakeRig() { CyclesLightmapBaker::setBackend(previous); }

    // Replaces the whole control file, so settings from an earlier call do not linger and
    // steer({}) returns to a well-behaved baker. The log path is added each time, which keeps the
    // run count going across calls. An empty argument is JSON null, which becomes an object at the
    // first key assignment.
    void steer(json settings)
    {
        settings["log"] = log.string();
        writeFile(control.string(), settings.dump());
    }
    size_t runs() const
    {
        const std::string text = readFile(log.string());
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    fs::path exr(int atlas, const char* sub = "Lighting") const
    {
        return folder.path() / sub / ("Scene_lightmap_" + std::to_string(atlas) + ".exr");
    }
    StaticLightingManifest manifest(std::initializer_list<int> atlases) const
    {
        StaticLightingManifest m;
        // The values are positional, so they must follow the field order of the atlas struct. The
        // one path filled in is expectedLightmap, where the bake publishes the atlas and beside
        // which it places its `.cycles` folder.
        for (int index : atlases)
            m.atlases.push_back({index, 64, 32, 1, "", "", "", exr(index).string(), "", ""});
        return m;
    }
    /// Gives `scene` a floor and prepares the lightmap job of atlas 0, adding it to `prepared`; the error, empty
    /// when the job was prepared.
    std::string prepareFloorLightmap(Scene& scene, std::vector<PreparedCyclesJob>& prepared) const
    {
        // Stops after preparation: the job files are on disk, but no baker has run. The callback
        // copies each job out and returns an empty string, which means no error; the comma
        // expression is there to do both in one return.
        BakeFixture::addFloor(scene, 0);
        LightmapJobsPlan plan;
        return PrepareLightmapJobs(&scene, manifest({0}), plan,
            [&](PreparedCyclesJob& job) { return prepared.push_back(job), std::string(); });
    }
    // For atlas 0 this is Lighting/.cycles/atlas_0/job.json inside the temporary folder. It holds
    // only for atlases whose EXR lies in Lighting; a test that moves an output builds its own
    // path.
    fs::path job(int atlas) const { return exr(atlas).parent_path() / ".cycles" / ("atlas_" + std::to_string(atlas)) / "job.json"; }
};

// The job text the stand-in recorded in an EXR it published.
std::string madeBy(const fs::path& exr)
{
    Imf::InputFile file(exr.c_str());
    return file.header().typedAttribute<Imf::StringAttribute>("fakeJobHash").value();
}

// A job file beside a published EXR describes that EXR.
void expectJobDescribesOutput(const fs::path& job, const fs::path& exr)
{
    // A missing job or a missing EXR passes, since the rule is about pairs. Tests that need one of
    // the two to be present or gone check that separately.
    if (!fs::exists(job) || !IsPublishedExr(exr))
        return;
    const std::string text = readFile(job.string());
    // The hash covers the exact bytes of the job file, so even a rewrite that changes only the
    // spacing would count as a mismatch.
    EXPECT_EQ(madeBy(exr), PayloadHash(text.data(), text.size())) << job;
}

// Makes `path` impossible to remove, or removable again: the immutable flag
// stops even a privileged user; others are stopped by a read-only folder.
bool setImmutable(const fs::path& path, bool on)
{
    // Removing a file needs write permission on its folder, not on the file itself. The folder is
    // therefore locked as a whole, and unlocking sets 0755 rather than the mode it had before.
    if (::geteuid() != 0) {
        std::error_code ec;
        fs::permissions(path.parent_path(), on ? fs::perms(0555) : fs::perms(0755), ec);
        return !ec;
    }
    return SolvarinTest::setImmutableFlag(path, on);
}

// Walks objects and arrays down to their leaves. A float such as 1.0 fails even though its value
// is whole; strings, booleans, null and empty containers pass.
bool onlyIntegers(const json& value)
{
    if (value.is_number())
        return value.is_number_integer();
    if (value.is_structured())
        return std::all_of(value.begin(), value.end(), onlyIntegers);
    return true;
}

// Bakes the same scene three times: from nothing, unchanged, and with one output damaged. The run
// count goes 3, 3, 4, which shows that only the damaged atlas is baked again.
TEST(CyclesBakeJobs, LightmapJobsAreWrittenBakedAssignedAndReused)
{
    BakeRig rig;
    Scene scene("Cycles");
    Entity* floors[3] = {BakeFixture::addFloor(scene, 0), BakeFixture::addFloor(scene, 1), BakeFixture::addFloor(scene, 2)};
    const StaticLightingManifest manifest = rig.manifest({0, 1, 2});

    const CyclesLightmapBakeResult first = CyclesLightmapBaker::Bake(&scene, manifest);
    ASSERT_EQ(first.status, CyclesLightmapBakeResult::Succeeded) << first.message;
    EXPECT_EQ(first.message, "Cycles Metal lightmap bake completed");
    EXPECT_EQ(first.atlasCount, 3);
    EXPECT_EQ(first.rendererCount, 3);
    // Summed over the runs of this call, 16 for each of three like runs. The reusing bake below
    // runs nothing and so reports 0, though its atlasCount is still 3.
    EXPECT_EQ(first.coveredTexelCount, 48);
    EXPECT_EQ(rig.runs(), 3u);

    const std::string text = readFile(rig.job(0).string());
    ASSERT_FALSE(text.empty());
    // The file is exactly the two-space dump with no newline at the end. Its bytes are what gets
    // hashed, so the layout of the text is part of the job.
    EXPECT_NE(text.back(), '\n');
    const json job = json::parse(text);
    EXPECT_EQ(text, job.dump(2));
    // Holds for atlas jobs; a reflection job carries its camera position as floats.
    EXPECT_TRUE(onlyIntegers(job));
    EXPECT_EQ(job["version"], 6);
    EXPECT_EQ(job["sceneContract"], "../scene_contract.json");
    // The job holds the hash of the contract file, so a change in the contract changes the job's
    // text too and the old output no longer matches.
    EXPECT_EQ(job["sceneContractHash"], FilePayloadHash(rig.exr(0).parent_path() / ".cycles/scene_contract.json"));
    EXPECT_EQ(job["bakeTarget"], "solvarin_bake_target_0");
    // Relative to the job folder, so that the job names the same file wherever its folder is mounted.
    EXPECT_EQ(job["outputExr"], "../../Scene_lightmap_0.exr");
    EXPECT_EQ(job["device"], "METAL");
    EXPECT_EQ(job["triangleCount"], 2);
    EXPECT_EQ(job["targetVertexCount"], 4);
    EXPECT_EQ(job["payloadHashes"].size(), 6u);
    // Two triangles with six 4-byte floats each make 48 bytes. The surface UVs below are stored
    // per triangle corner, six pairs, although the target has only four vertices.
    EXPECT_EQ(fs::file_size(rig.job(0).parent_path() / "triangles.f32"), 2u * 6 * 4);
    EXPECT_EQ(fs::file_size(rig.job(0).parent_path() / "target_surface_uvs.f32"), 6u * 2 * 4);
    for (int i = 0; i < 3; ++i) {
        const auto& data = floors[i]->getComponent<MeshRenderer>()->getStaticLighting();
        EXPECT_EQ(data.lightmap, rig.exr(i).string());
    }

    // What a writer killed mid-write left beside an output goes when the output is reused; other files stay.
    const fs::path left = rig.exr(0).string() + ".n1-4242-0badf00d-0.tmp.exr";
    // Has the same ending as the leftover above but does not start with the output's name.
    // Clean-up that matched on the ending alone would delete it.
    const fs::path other = rig.exr(0).parent_path() / "notes.tmp.exr";
    writeFile(left.string(), "half");
    writeFile(other.string(), "kept");
    const CyclesLightmapBakeResult again = CyclesLightmapBaker::Bake(&scene, manifest);
    EXPECT_EQ(again.message, "Cycles Metal lightmap bake completed (reused 3 unchanged atlases)");
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(again.atlasCount, 3);
    EXPECT_EQ(again.coveredTexelCount, 0);
    EXPECT_EQ(rig.runs(), 3u);

    // A published EXR whose magic is wrong is baked again.
    writeFile(rig.exr(1).string(), "not an EXR file");
    // The replaced text is longer than eight bytes, so it is the magic and not the length that
    // makes this atlas unusable. Its job file still matches, which shows that reuse looks at the
    // output as well.
    const CyclesLightmapBakeResult repaired = CyclesLightmapBaker::Bake(&scene, manifest);
    EXPECT_EQ(repaired.message, "Cycles Metal lightmap bake completed (reused 2 unchanged atlases)");
    EXPECT_EQ(rig.runs(), 4u);
}

// One renderer whose two sections use different atlases in different folders, followed by a
// single-atlas bake that checks the singular wording of the reuse message.
TEST(CyclesBakeJobs, OneReusedAtlasAndSectionsOnOtherFolders)
{
    BakeRig rig;
    Scene scene("Cycles");
    Entity* floor = BakeFixture::addFloor(scene, 0);
    // Sections: the first on atlas 1, the second on atlas 0, whose EXR lies in another folder.
    MeshRenderer* renderer = floor->getComponent<MeshRenderer>();
    StaticLightingData data = renderer->getStaticLighting();
    // Indices 0 to 2 go to atlas 1 and 3 to 5 to atlas 0, so section order and atlas order differ.
    // The old map names are there to prove that the bake replaces the lightmap and clears the
    // directional and shadow maps.
    data.sections = {{0, 3, 1, {1, 1, 0, 0}, "old", "dir", "mask"}, {3, 3, 0, {1, 1, 0, 0}, "old", "dir", "mask"}};
    data.lightmap = "old";
    data.directionalLightmap = "dir";
    renderer->setStaticLighting(data);
    StaticLightingManifest manifest = rig.manifest({0, 1});
    manifest.atlases[1].expectedLightmap = rig.exr(1, "Other/Deeper").string();

    const CyclesLightmapBakeResult first = CyclesLightmapBaker::Bake(&scene, manifest);
    ASSERT_EQ(first.status, CyclesLightmapBakeResult::Succeeded) << first.message;
    const json job = json::parse(readFile((rig.exr(1, "Other/Deeper").parent_path() / ".cycles/atlas_1/job.json").string()));
    // There is one contract, stored beside the first atlas. From Other/Deeper/.cycles/atlas_1,
    // four steps up reach the temporary folder, and from there the name goes down into Lighting.
    EXPECT_EQ(job["sceneContract"], "../../../../Lighting/.cycles/scene_contract.json");
    const StaticLightingData& baked = renderer->getStaticLighting();
    EXPECT_EQ(baked.sections[0].lightmap, rig.exr(1, "Other/Deeper").string());
    EXPECT_EQ(baked.sections[1].lightmap, rig.exr(0).string());
    EXPECT_EQ(baked.sections[1].directionalLightmap, "");
    EXPECT_EQ(baked.sections[1].shadowmask, "");
    // The renderer's own maps follow its first section's atlas.
    EXPECT_EQ(baked.lightmap, rig.exr(1, "Other/Deeper").string());
    EXPECT_EQ(baked.directionalLightmap, "");
    // One floor gives 2 here because each section that receives a lightmap is counted; the three
    // floors without sections in the previous test give 3.
    EXPECT_EQ(first.rendererCount, 2);

    manifest.atlases.pop_back();
    Scene single("Single");
    BakeFixture::addFloor(single, 0);
    // A different scene now uses the same output path for atlas 0. Only success is required of
    // this bake; the next call, with nothing changed, is the one that must reuse.
    EXPECT_EQ(CyclesLightmapBaker::Bake(&single, manifest).status, CyclesLightmapBakeResult::Succeeded);
    EXPECT_EQ(CyclesLightmapBaker::Bake(&single, manifest).message,
        "Cycles Metal lightmap bake completed (reused 1 unchanged atlas)");
}

// The variable limits the bake to one atlas. Text that is not a whole index in range is refused,
// and an index with nothing to bake fails without a run.
TEST(CyclesBakeJobs, AtlasSelection)
{
    struct Case {
        const char* value;
        CyclesLightmapBakeResult::Status status;
        std::string message;
        size_t runs;
    };
    const std::string refused = "SOLVARIN_CYCLES_BAKE_ATLAS must be a non-negative atlas index";
    // "3" is well formed and listed in the manifest, but the scene has floors only on atlases 0 to
    // 2, so nothing is produced for it. 2147483648 is one more than the largest 32-bit signed
    // integer, so it tests the exact upper edge.
    const Case cases[] = {
        {"2", CyclesLightmapBakeResult::Succeeded, "Cycles Metal diagnostic atlas bake completed", 1},
        {"3", CyclesLightmapBakeResult::Failed, "Cycles did not produce every required lightmap atlas", 0},
        {"", CyclesLightmapBakeResult::Failed, refused, 0},
        {"-1", CyclesLightmapBakeResult::Failed, refused, 0},
        {"2x", CyclesLightmapBakeResult::Failed, refused, 0},
        {"99999999999", CyclesLightmapBakeResult::Failed, refused, 0},
        {"2147483648", CyclesLightmapBakeResult::Failed, refused, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        BakeRig rig;
        // Created after the rig, so it overrides the value the rig set, and is undone before the
        // rig is destroyed.
        ScopedEnv selection("SOLVARIN_CYCLES_BAKE_ATLAS", c.value);
        Scene scene("Cycles");
        for (int i = 0; i < 3; ++i)
            BakeFixture::addFloor(scene, i);
        const CyclesLightmapBakeResult result = CyclesLightmapBaker::Bake(&scene, rig.manifest({0, 1, 2, 3}));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(rig.runs(), c.runs);
        // The contract comes first; no other atlas is touched.
        EXPECT_TRUE(fs::exists(rig.exr(0).parent_path() / ".cycles/scene_contract.json"));
        EXPECT_FALSE(fs::exists(rig.job(0)));
        // Atlas 2 gets a job only in the one case that selects it; in the refused cases no atlas
        // has one.
        EXPECT_EQ(fs::exists(rig.job(2)), c.runs == 1);
    }
}

// Each way a run can be rejected must leave the atlas unbaked and not reusable, even when the
// program exits with 0 or has already published an EXR.
TEST(CyclesBakeJobs, RejectedLightmapRunsFailAndRunAgainNextTime)
{
    const std::string zeroSample = "{\"type\":\"completed\",\"coveredTexels\":9,\"zeroSampleTriangles\":2,"
                                   "\"degenerateUVTriangles\":1}";
    struct Case {
        const char* name;
        json control;
        std::string message;
    };
    const Case cases[] = {
        {"exit 1", {{"exit", 1}, {"completed", false}, {"print", {"device lost"}}},
            "Cycles failed while baking atlas 0: device lost\n"},
        {"exit 1 in silence", {{"exit", 1}, {"completed", false}, {"stop", true}}, "Cycles failed while baking atlas 0"},
        {"ERROR: with exit 0", {{"print", {"ERROR: lost the device"}}}, "Cycles failed while baking atlas 0: ERROR: lost"},
        {"no EXR", {{"writeExr", false}}, "Cycles failed while baking atlas 0: {\"type\":\"completed\""},
        {"zero covered texels", {{"coveredTexels", 0}}, "Cycles produced an atlas with zero covered texels: 0"},
        {"zero-sample triangles", {{"zeroSampleTriangles", 2}, {"degenerateUVTriangles", 1}},
            "Cycles atlas 0 violated bake coverage invariants (zero-sample triangles=2, degenerate UV triangles=1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeRig rig;
        Scene scene("Cycles");
        BakeFixture::addFloor(scene, 0);
        const StaticLightingManifest manifest = rig.manifest({0});
        rig.steer(c.control);
        const CyclesLightmapBakeResult failed = CyclesLightmapBaker::Bake(&scene, manifest);
        EXPECT_EQ(failed.status, CyclesLightmapBakeResult::Failed);
        // Compares only the beginning, because the program's own output may follow the expected
        // text.
        EXPECT_EQ(failed.message.substr(0, c.message.size()), c.message) << failed.message;
        EXPECT_EQ(failed.atlasCount, 0);
        // The job file has to go with the rejection. If it stayed beside a published EXR, the next
        // bake would find a matching pair and accept the rejected output as unchanged.
        EXPECT_FALSE(fs::exists(rig.job(0)));
        // Unchanged scene, good baker: it runs again rather than reusing the rejected output.
        rig.steer({});
        EXPECT_EQ(CyclesLightmapBaker::Bake(&scene, manifest).message, "Cycles Metal lightmap bake completed");
        // One rejected run and one good run. A count of 1 would mean that the second bake reused
        // the first one's output.
        EXPECT_EQ(rig.runs(), 2u);
    }
    // Collapsed UV triangles alone are only logged.
    BakeRig rig;
    Scene scene("Cycles");
    BakeFixture::addFloor(scene, 0);
    // The case above with zero-sample triangles fails, while three degenerate ones alone do not.
    // Packed probe bakes are stricter: there a single degenerate triangle is enough to fail.
    rig.steer({{"degenerateUVTriangles", 3}});
    EXPECT_EQ(CyclesLightmapBaker::Bake(&scene, rig.manifest({0})).status, CyclesLightmapBakeResult::Succeeded);
}

// The three bakes with one scene and the hooks the invariant test needs.
struct BakeKind {
    // The name labels failures, `bake` performs a whole bake, and `jobAndOutput` names the job
    // file and EXR that bake uses. Arguments are rebuilt from the rig on each call, so repeated
    // bakes aim at the same files and reuse or invalidation can take effect.
    const char* name;
    std::function<CyclesLightmapBakeResult(Scene&, const BakeRig&)> bake;
    std::function<std::pair<fs::path, fs::path>(const BakeRig&)> jobAndOutput;
};

// Takes each kind of bake through the same states: success, failure without output, failure with
// output, recovery, and an old output that cannot be removed. After each one, the job and EXR on
// disk must still belong together or not both exist.
TEST(CyclesBakeJobs, JobBesideAPublishedOutputAlwaysDescribesIt)
{
    const BakeKind kinds[] = {
        {"lightmap", [](Scene& scene, const BakeRig& rig) { return CyclesLightmapBaker::Bake(&scene, rig.manifest({0})); },
            [](const BakeRig& rig) { return std::pair(rig.job(0), rig.exr(0)); }},
        {"probes",
            [](Scene& scene, const BakeRig& rig) {
                std::vector<ProbeLighting> lighting;
                return CyclesLightmapBaker::BakeProbeLighting(&scene, {{0, 1, 0}},
                    (rig.folder.path() / "Lighting/Scene_probes.bin").string(), lighting, 0);
            },
            [](const BakeRig& rig) {
                // Probes differ from the other two kinds: their EXR lies in the job folder itself,
                // not above `.cycles`. Locking its folder in the last step therefore also covers
                // the job file.
                const fs::path folder = rig.folder.path() / "Lighting/.cycles/probe_irradiance";
                return std::pair(folder / "diffuse_job.json", folder / "probe_diffuse.exr");
            }},
        {"reflections",
            [](Scene& scene, const BakeRig& rig) {
                std::vector<std::string> panoramas;
                return CyclesLightmapBaker::BakeReflectionPanoramas(&scene, {{{0, 1, 0}, {}, {}}},
                    (rig.folder.path() / "Lighting/Scene_probes.bin").string(), panoramas);
            },
            [](const BakeRig& rig) {
                // The panorama's name comes from the stem of the output path plus a three-digit
                // index, while its job stays under `.cycles`.
                return std::pair(rig.folder.path() / "Lighting/.cycles/reflection_probes/reflection_000.json",
                    rig.folder.path() / "Lighting/Scene_probes_reflection_000.exr");
            }},
    };
    for (const BakeKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        BakeRig rig;
        Scene scene("Cycles");
        Entity* floor = BakeFixture::addFloor(scene, 0);
        const auto [job, exr] = kind.jobAndOutput(rig);
        ASSERT_EQ(kind.bake(scene, rig).status, CyclesLightmapBakeResult::Succeeded);
        expectJobDescribesOutput(job, exr);

        // A changed scene whose run fails leaves no stale pair behind.
        floor->getTransform()->setLocalPosition({0, 1, 0});
        // The program fails and writes nothing, so the check below that no EXR exists proves that
        // the old one was removed before the run rather than replaced by it.
        rig.steer({{"exit", 1}, {"writeExr", false}});
        EXPECT_EQ(kind.bake(scene, rig).status, CyclesLightmapBakeResult::Failed);
        expectJobDescribesOutput(job, exr);
        EXPECT_FALSE(fs::exists(exr));

        // A run rejected for its output, though its EXR is published.
        rig.steer({{"print", {"ERROR: rejected"}}});
        EXPECT_EQ(kind.bake(scene, rig).status, CyclesLightmapBakeResult::Failed);
        expectJobDescribesOutput(job, exr);
        rig.steer({});
        const size_t runs = rig.runs();
        ASSERT_EQ(kind.bake(scene, rig).status, CyclesLightmapBakeResult::Succeeded);
        // Exactly one more run: the scene is the same as in the rejected bake, yet that bake's EXR
        // must not be taken as unchanged.
        EXPECT_EQ(rig.runs(), runs + 1);
        expectJobDescribesOutput(job, exr);

        // The old output cannot be removed: the old job text stays with it.
        const std::string before = readFile(job.string());
        // Moving the floor makes a new job, so the existing EXR becomes stale and has to be
        // removed, which the next step prevents.
        floor->getTransform()->setLocalPosition({0, 2, 0});
        if (!setImmutable(exr, true)) {
            // Records the failure and goes on with the next kind of bake; an ASSERT here would end
            // the whole test.
            ADD_FAILURE() << "cannot make " << exr << " immutable";
            continue;
        }
        const CyclesLightmapBakeResult blocked = kind.bake(scene, rig);
        // Unlocked straight after the bake and before the checks, so the temporary folder can be
        // deleted whatever they find.
        setImmutable(exr, false);
        EXPECT_EQ(blocked.status, CyclesLightmapBakeResult::Failed);
        EXPECT_NE(blocked.message.find("Unable to invalidate stale Cycles"), std::string::npos) << blocked.message;
        // This pins the order of steps: the old output is removed first, and only then is the new
        // job written. The other way round, a new job would stand beside the old EXR, and a later
        // bake would take the two as a finished pair.
        EXPECT_EQ(readFile(job.string()), before);
        expectJobDescribesOutput(job, exr);
        EXPECT_EQ(rig.runs(), runs + 1);
    }
}

TEST(CyclesBakeJobs, PackedProbeAtlasHeights)
{
    // Each probe needs six tiles, 256 tiles of 4 pixels fit in a row of 1024, and the height is
    // rounded up to a power of two. 42 probes use 252 tiles and fit in one row, 43 use 258 and
    // need two. 86 use 516, which is three rows or 12 pixels, rounded to 16. 174762 probes still
    // fit in 16384 pixels; one more does not, and the result is 0.
    const std::pair<size_t, int32_t> cases[] = {{1, 4}, {42, 4}, {43, 8}, {86, 16}, {174762, 16384}, {174763, 0}};
    for (const auto& [probes, height] : cases)
        EXPECT_EQ(PackedProbeAtlasHeight(probes), height) << probes;

    BakeRig rig;
    Scene scene("Cycles");
    BakeFixture::addFloor(scene, 0);
    std::vector<ProbeLighting> lighting;
    const CyclesLightmapBakeResult result = CyclesLightmapBaker::BakeProbeLighting(&scene,
        std::vector<Math::Vector3>(174763), (rig.folder.path() / "p.bin").string(), lighting, 0);
    EXPECT_EQ(result.message, "Cycles probe grid exceeds the packed probe atlas limit");
    // The contract is written before the size of the grid is checked, so it exists although the
    // bake is refused and nothing runs.
    EXPECT_TRUE(fs::exists(rig.folder.path() / ".cycles/scene_contract.json"));
    EXPECT_EQ(rig.runs(), 0u);
}

TEST(CyclesBakeJobs, PackedProbesAreReadBackPerTile)
{
    BakeRig rig;
    Scene scene("Cycles");
    BakeFixture::addFloor(scene, 0);
    // More samples than the job will carry: its samples field below is 256.
    scene.getSettings().staticLighting.probeSamples = 400;
    const std::string output = (rig.folder.path() / "Baked/Scene_probes.bin").string();
    const fs::path folder = rig.folder.path() / "Baked/.cycles/probe_irradiance";
    // 43 probes: the last tiles start a second row of tiles.
    std::vector<Math::Vector3> positions(43, {1, 2, 3});
    // One probe at the origin makes the vertex positions checked below plain offsets from zero.
    positions[0] = {0, 0, 0};
    rig.steer({{"tileIndexColors", true}});
    std::vector<ProbeLighting> lighting;
    const CyclesLightmapBakeResult baked = CyclesLightmapBaker::BakeProbeLighting(&scene, positions, output, lighting, 0);
    ASSERT_EQ(baked.status, CyclesLightmapBakeResult::Succeeded) << baked.message;
    EXPECT_EQ(baked.message, "Cycles packed diffuse probe bake completed");
    ASSERT_EQ(lighting.size(), 43u);
    for (size_t p : {size_t(0), size_t(42)})
        for (int k = 0; k < 6; ++k) {
            EXPECT_FLOAT_EQ(lighting[p].colors[k].x, float(p * 6 + k + 1));
            // Only the first six of the colours come from this bake; entries 6 to 11 stay at zero.
            EXPECT_FLOAT_EQ(lighting[p].colors[6 + k].x, 0.0f);
        }

    const json job = json::parse(readFile((folder / "diffuse_job.json").string()));
    EXPECT_EQ(job["height"], 8);
    EXPECT_EQ(job["width"], 1024);
    EXPECT_EQ(job["samples"], 256);
    EXPECT_EQ(job["targetAtlasIndex"], -2147483611);
    EXPECT_EQ(job["sceneContract"], "../scene_contract.json");
    // One triangle per probe and direction: 43 * 6 = 258.
    EXPECT_EQ(job["triangleCount"], 258);
    EXPECT_FALSE(job.contains("jobType"));
    // The probe at the origin: its +Y triangle (direction 2) lies 0.02 above it and faces up.
    const std::string positionsBytes = readFile((folder / "target_positions.f32").string());
    const std::string normalsBytes = readFile((folder / "target_normals.f32").string());
    // A triangle takes nine floats, three vertices of three coordinates, so direction 2 of the
    // first probe starts 18 floats in. The pointers refer to the two strings above, which must
    // stay alive while they are read.
    const float* p = reinterpret_cast<const float*>(positionsBytes.data()) + 2 * 9;
    const float* n = reinterpret_cast<const float*>(normalsBytes.data()) + 2 * 9;
    for (int v = 0; v < 3; ++v) {
        EXPECT_FLOAT_EQ(p[v * 3 + 1], 0.02f);
        EXPECT_FLOAT_EQ(n[v * 3 + 1], 1.0f);
    }

    // Passing 8 instead of 0 as the last argument is the only change, and it is enough to make the
    // job differ and run again.
    const CyclesLightmapBakeResult again = CyclesLightmapBaker::BakeProbeLighting(&scene, positions, output, lighting, 8);
    EXPECT_EQ(again.message, "Cycles packed diffuse probe bake completed");
    EXPECT_EQ(rig.runs(), 2u) << "a changed sample count is a changed job";
    const CyclesLightmapBakeResult reused = CyclesLightmapBaker::BakeProbeLighting(&scene, positions, output, lighting, 8);
    EXPECT_EQ(reused.message, "Reused unchanged Cycles diffuse probes");
    // Reuse skips the program but must still hand back the lighting of all 43 probes.
    EXPECT_EQ(lighting.size(), 43u);
    EXPECT_EQ(rig.runs(), 2u);
}

// A run can finish and still be useless, so both the program's report and the pixels of its EXR
// are checked. Whatever goes wrong, the caller must get no partial lighting.
TEST(CyclesBakeJobs, PackedProbeFailures)
{
    struct Case {
        const char* name;
        json control;
        std::string message;
    };
    const Case cases[] = {
        {"uncovered direction", {{"uncoveredTile", 7}}, "Cycles packed probe EXR contains an uncovered direction"},
        {"black", {{"color", {0, 0, 0}}}, "Cycles diffuse probe pass is black"},
        {"wrong size", {{"exrWidth", 512}}, "Unable to read the Cycles packed probe EXR"},
        {"zero-sample triangle", {{"zeroSampleTriangles", 1}}, "Cycles failed while baking packed probe diffuse: "},
        {"degenerate UV triangle", {{"degenerateUVTriangles", 1}}, "Cycles failed while baking packed probe diffuse: "},
        {"ERROR: with exit 0", {{"print", {"ERROR: x"}}}, "Cycles failed while baking packed probe diffuse: ERROR: x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeRig rig;
        Scene scene("Cycles");
        BakeFixture::addFloor(scene, 0);
        rig.steer(c.control);
        // Starts with three entries, so that the check for an empty result shows the failed bake
        // cleared it.
        std::vector<ProbeLighting> lighting(3);
        const CyclesLightmapBakeResult result = CyclesLightmapBaker::BakeProbeLighting(&scene, {{0, 1, 0}, {1, 1, 0}},
            (rig.folder.path() / "p.bin").string(), lighting, 0);
        EXPECT_EQ(result.status, CyclesLightmapBakeResult::Failed);
        EXPECT_EQ(result.message.substr(0, c.message.size()), c.message) << result.message;
        EXPECT_TRUE(lighting.empty());
    }
    BakeRig rig;
    Scene empty("Empty");
    std::vector<ProbeLighting> lighting;
    EXPECT_EQ(CyclesLightmapBaker::BakeProbeLighting(&empty, {{0, 0, 0}}, "", lighting, 0).message,
        "Cycles probe bake has no eligible static occluders");
    // The same empty scene gives a different message when there are no positions either, so the
    // inputs are checked before the occluders.
    EXPECT_EQ(CyclesLightmapBaker::BakeProbeLighting(&empty, {}, "", lighting, 0).message,
        "Cycles probe bake has no scene or probe positions");
}

TEST(CyclesBakeJobs, ReflectionJobSettingsAndNames)
{
    struct Case {
        int resolution, samples, bounces;
        int width, height, jobSamples, jobBounces;
    };
    // 2000 is raised to the power of two 2048 and the height is half the width. 8 samples become
    // 32 and 0 bounces become 1. In the second row, 10 becomes 128, 600 samples drop to 512 and 40
    // bounces to 16, so both ends of each range are covered.
    const Case cases[] = {
        {2000, 8, 0, 2048, 1024, 32, 1},
        {10, 600, 40, 128, 64, 512, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        BakeRig rig;
        Scene scene("Cycles");
        BakeFixture::addFloor(scene, 0);
        SceneStaticLightingSettings& sl = scene.getSettings().staticLighting;
        sl.reflectionProbeResolution = c.resolution;
        sl.reflectionProbeSamples = c.samples;
        sl.indirectBounces = c.bounces;
        std::vector<std::string> panoramas;
        // Nothing runs: only the job is looked at.
        rig.steer({{"stop", true}, {"exit", 1}});
        CyclesLightmapBaker::BakeReflectionPanoramas(&scene, {{{1, 2, 3}, {}, {}}},
            (rig.folder.path() / "p.bin").string(), panoramas);
        EXPECT_TRUE(panoramas.empty());
        // The rejected run took its job file; prepare again without running to read it.
        PreparedCyclesJob prepared;
        // Writes the job file and hands the job to the callback, which keeps a copy; the empty
        // string it returns lets preparation go on.
        PrepareReflectionJobs(&scene, {{{1, 2, 3}, {}, {}}}, (rig.folder.path() / "p.bin").string(),
            [&](PreparedCyclesJob& job) { return prepared = job, std::string(); });
        const json job = json::parse(readFile(prepared.jobPath.string()));
        EXPECT_EQ(job["width"], c.width);
        EXPECT_EQ(job["height"], c.height);
        EXPECT_EQ(job["samples"], c.jobSamples);
        EXPECT_EQ(job["maxBounces"], c.jobBounces);
        EXPECT_EQ(job["jobType"], "reflection_panorama");
        EXPECT_EQ(job["cameraPosition"], json::array({1.0, 2.0, 3.0}));
        EXPECT_EQ(job["sceneContract"], "../scene_contract.json");
    }
    // Only the last extension is dropped, then the space and the remaining dot become underscores.
    // In the second line a path without a file name falls back to Scene_probes, and an index above
    // 999 keeps all its digits.
    EXPECT_EQ(ReflectionPanoramaPath("/p/My Scene.probes.bin", 7), fs::path("/p/My_Scene_probes_reflection_007.exr"));
    EXPECT_EQ(ReflectionPanoramaPath("/p/", 1234), fs::path("/p/Scene_probes_reflection_1234.exr"));
}

// Captures are rendered in index order and stop at the first failure. Those finished before it
// stay on disk and are reused by the next bake.
TEST(CyclesBakeJobs, ReflectionCapturesFailInOrderAndAreReused)
{
    BakeRig rig;
    Scene scene("Cycles");
    BakeFixture::addFloor(scene, 0);
    const std::string output = (rig.folder.path() / "Lighting/Scene_probes.bin").string();
    std::vector<CyclesLightmapBaker::ReflectionProbeCapture> captures(5);
    for (size_t i = 0; i < captures.size(); ++i)
        captures[i].position = {float(i), 1, 0};
    std::vector<std::string> panoramas;
    rig.steer({{"failWhen", "reflection_002"}});
    const CyclesLightmapBakeResult failed = CyclesLightmapBaker::BakeReflectionPanoramas(&scene, captures, output, panoramas);
    EXPECT_EQ(failed.message.rfind("Cycles failed while rendering reflection panorama 2: ", 0), 0u) << failed.message;
    EXPECT_TRUE(panoramas.empty());
    // Captures 0 and 1 succeed and 2 fails, so 3 and 4 are not started. The panorama list still
    // comes back empty, not holding the two that were finished.
    EXPECT_EQ(rig.runs(), 3u);

    rig.steer({});
    const CyclesLightmapBakeResult baked = CyclesLightmapBaker::BakeReflectionPanoramas(&scene, captures, output, panoramas);
    EXPECT_EQ(baked.message, "Cycles HDR reflection panorama bake completed (reused 2 unchanged captures)");
    EXPECT_EQ(baked.atlasCount, 5);
    ASSERT_EQ(panoramas.size(), 5u);
    EXPECT_EQ(panoramas[4], (rig.folder.path() / "Lighting/Scene_probes_reflection_004.exr").string());
    // Three earlier runs plus captures 2, 3 and 4. The atlasCount of 5 above includes the two
    // reused ones.
    EXPECT_EQ(rig.runs(), 6u);

    // With one capture left, its job and output are unchanged, so the total number of captures is
    // not part of a capture's job.
    captures.resize(1);
    EXPECT_EQ(CyclesLightmapBaker::BakeReflectionPanoramas(&scene, captures, output, panoramas).message,
        "Cycles HDR reflection panorama bake completed (reused 1 unchanged capture)");
    EXPECT_EQ(rig.runs(), 6u);
}

// Preparing all bakes must work without the program, and listing them twice must give the same
// lines, which include the hashes of the files written.
TEST(CyclesBakeJobs, JobListPreparesEveryBakeWithoutABaker)
{
    BakeRig rig;
    const fs::path previous = fs::current_path();
    // The manifest below names its output with a relative path, so the working directory has to be
    // the project folder while the jobs are listed.
    fs::current_path(rig.folder.path());
    Scene scene("Hall");
    BakeFixture::addFloor(scene, 0);
    SceneStaticLightingSettings& sl = scene.getSettings().staticLighting;
    sl.probeVolume = true;
    sl.probeCountX = sl.probeCountY = sl.probeCountZ = 2;
    sl.probeBoundsMin = {-10, -10, -10};
    sl.probeBoundsMax = {10, 10, 10};
    sl.localReflectionProbes = true;
    Light* lamp = BakeFixture::addLight(scene, Light::Type::Spot, 0, {0, 5, 0});
    lamp->volumetric = true;
    lamp->range = 4.0f;
    StaticLightingManifest manifest;
    manifest.atlases.push_back({0, 64, 64, 1, "", "", "", "Library/BakedLighting/Hall_lightmap_0.exr", "", ""});

    std::vector<std::string> lines, again;
    const std::string scenePath = (rig.folder.path() / "Scenes/Hall.sscene").string();
    // Holds back what the listing prints. Capture must end before the first ASSERT, which could
    // otherwise leave the test with standard output still captured.
    testing::internal::CaptureStdout();
    const std::string error = ListCyclesBakeJobs(&scene, scenePath, manifest, rig.folder.path(), lines);
    const std::string error2 = ListCyclesBakeJobs(&scene, scenePath, manifest, rig.folder.path(), again);
    testing::internal::GetCapturedStdout();
    // Restored before the assertions, since a failed ASSERT returns at once and would leave later
    // tests in a folder that is about to be deleted.
    fs::current_path(previous);
    ASSERT_EQ(error, "");
    EXPECT_EQ(error2, "");
    EXPECT_EQ(lines, again);
    EXPECT_EQ(rig.runs(), 0u);
    ASSERT_GE(lines.size(), 5u);
    const fs::path root = rig.folder.path() / "Library/BakedLighting/.cycles";
    EXPECT_EQ(lines[0], "contract Library/BakedLighting/.cycles/scene_contract.json hash "
            + FilePayloadHash(root / "scene_contract.json") + " materials 2 occluders 1 lights 1");
    EXPECT_EQ(lines[1], "job atlas_0 Library/BakedLighting/.cycles/atlas_0/job.json triangles 2 hash "
            + FilePayloadHash(root / "atlas_0/job.json"));
    // A grid of 2 * 2 * 2 probes gives 8. For the volumetric grid below only the path is fixed,
    // not the number of probes.
    EXPECT_EQ(lines[2], "job probes Library/BakedLighting/.cycles/probe_irradiance/diffuse_job.json probes 8");
    EXPECT_EQ(lines[3].rfind("job probes Library/BakedLighting/.volumetric/.cycles/probe_irradiance/diffuse_job.json "
                             "probes ", 0), 0u) << lines[3];
    // At least one reflection line exists, because five or more lines were required above. The
    // names built here have a fixed "00", so the check holds for up to ten captures.
    for (size_t i = 4; i < lines.size(); ++i) {
        const std::string file = "reflection_00" + std::to_string(i - 4) + ".json";
        EXPECT_EQ(lines[i], "job reflection " + std::to_string(i - 4) + " Library/BakedLighting/.cycles/reflection_probes/" + file);
        EXPECT_TRUE(fs::is_regular_file(root / "reflection_probes" / file));
    }
}

// A plain file is put where each job folder should be. The bake has to stop with a message that
// says which step failed, leave that file alone and run nothing.
TEST(CyclesBakeJobs, UnwritableJobFoldersFailWithTheirMessage)
{
    struct Case {
        const char* name;
        const char* blocked;
        std::function<CyclesLightmapBakeResult(Scene&, const BakeRig&)> bake;
        std::string message;
    };
    // The probe and reflection cases capture this by reference, so it must outlive the table.
    const std::string output = "Lighting/Scene_probes.bin";
    const Case cases[] = {
        {"atlas", "Lighting/.cycles/atlas_0",
            [](Scene& scene, const BakeRig& rig) { return CyclesLightmapBaker::Bake(&scene, rig.manifest({0})); },
            "Unable to write compact Cycles bake triangle data"},
        {"probes", "Lighting/.cycles/probe_irradiance",
            [&](Scene& scene, const BakeRig& rig) {
                std::vector<ProbeLighting> lighting;
                return CyclesLightmapBaker::BakeProbeLighting(&scene, {{0, 1, 0}},
                    (rig.folder.path() / output).string(), lighting, 0);
            },
            "Unable to write the packed Cycles probe payload"},
        {"reflections", "Lighting/.cycles/reflection_probes",
            [&](Scene& scene, const BakeRig& rig) {
                std::vector<std::string> panoramas;
                return CyclesLightmapBaker::BakeReflectionPanoramas(&scene, {{{0, 1, 0}, {}, {}}},
                    (rig.folder.path() / output).string(), panoramas);
            },
            "Unable to create Cycles reflection probe job directory: "},
        // The folder the whole bake lies in is the first that cannot be made, named with the reason.
        {"bake folder", "Lighting",
            [](Scene& scene, const BakeRig& rig) { return CyclesLightmapBaker::Bake(&scene, rig.manifest({0})); },
            "Unable to create the Cycles bake folder <rig>/Lighting: a file that is not a folder stands there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeRig rig;
        Scene scene("Cycles");
        BakeFixture::addFloor(scene, 0);
        // A file where the job folder belongs.
        writeFile((rig.folder.path() / c.blocked).string(), "in the way");
        const CyclesLightmapBakeResult result = c.bake(scene, rig);
        EXPECT_EQ(result.status, CyclesLightmapBakeResult::Failed);
        // Copied because the table cannot know the temporary folder of a rig that is created
        // later; `<rig>` is replaced here with the real path.
        std::string message = c.message;
        if (const size_t at = message.find("<rig>"); at != std::string::npos)
            message.replace(at, 5, rig.folder.path().string());
        EXPECT_EQ(result.message.substr(0, message.size()), message) << result.message;
        // The bake must not clear its own way by deleting or overwriting a file it did not make.
        EXPECT_EQ(readFile(rig.folder / c.blocked), "in the way");
        EXPECT_EQ(rig.runs(), 0u);
    }
}

// A job file read from disk must be as good as the one in memory, since it may be run later with
// nothing but its path. All three kinds of job are prepared, read back, compared and run.
TEST(CyclesBakeJobs, APublishedJobRunsOnItsOwn)
{
    BakeRig rig;
    Scene scene("Cycles");
    std::vector<PreparedCyclesJob> prepared;
    ASSERT_EQ(rig.prepareFloorLightmap(scene, prepared), "");
    ASSERT_EQ(PrepareReflectionJobs(&scene, {{{0, 1, 0}, {}, {}}, {{1, 1, 0}, {}, {}}},
                  (rig.folder.path() / "Lighting/Scene_probes.bin").string(),
                  [&](PreparedCyclesJob& job) { return prepared.push_back(job), std::string(); }),
        "");
    PreparedCyclesJob probes;
    int32_t height = 0;
    // Unlike the other two this fills a single job instead of calling back, as all probes share
    // one atlas. It also returns the height of that atlas.
    ASSERT_EQ(PrepareProbeJob(&scene, {{0, 1, 0}}, (rig.folder.path() / "Lighting/Scene_probes.bin").string(), 0,
                  probes, height),
        "");
    prepared.push_back(probes);
    // One lightmap, two reflections and one probe atlas.
    ASSERT_EQ(prepared.size(), 4u);
    for (const PreparedCyclesJob& original : prepared) {
        SCOPED_TRACE(original.jobPath.string());
        PreparedCyclesJob job;
        ASSERT_EQ(ReadPreparedCyclesJob(original.jobPath, job), "");
        EXPECT_EQ(job.kind, original.kind);
        EXPECT_EQ(job.index, original.index);
        EXPECT_EQ(job.outputExr, original.outputExr);
        // Names relative to the job folder, inside the folder that holds `.cycles`.
        EXPECT_EQ(job.root, rig.folder.path() / "Lighting");
        EXPECT_EQ(original.root, job.root);
        EXPECT_EQ(job.document["sceneContract"], "../scene_contract.json");
        EXPECT_EQ(job.document["outputExr"],
            original.outputExr.lexically_relative(original.jobPath.parent_path()).string());
        EXPECT_FALSE(fs::path(job.document["outputExr"].get<std::string>()).is_absolute());
        EXPECT_EQ(job.text, original.text);
        // Runs the program directly, not through the installed backend. The rig's environment
        // still applies, so these runs appear in its log and in the count below.
        EXPECT_TRUE(RunCyclesJob(FAKE_CYCLES_BAKER_PATH, job).accepted);
        EXPECT_TRUE(IsPublishedExr(job.outputExr));
    }
    EXPECT_EQ(rig.runs(), 4u);

    // The magic is right but the version is 5 where 6 is required, and such a file is refused
    // without naming a field.
    writeFile(rig.folder / "other.json", "{\"magic\":\"SOLVARIN_CYCLES_BAKE\",\"version\":5}");
    PreparedCyclesJob job;
    EXPECT_EQ(ReadPreparedCyclesJob(rig.folder / "other.json", job), "Not a Cycles bake job: " + (rig.folder / "other.json"));
}

// Jobs travel: the folder holding `.cycles`, moved to another place (another machine's mount), bakes
// there and writes only there.
TEST(CyclesBakeJobs, AMovedJobFolderBakesWhereItNowLies)
{
    BakeRig rig;
    Scene scene("Cycles");
    std::vector<PreparedCyclesJob> prepared;
    ASSERT_EQ(rig.prepareFloorLightmap(scene, prepared), "");
    ASSERT_EQ(prepared.size(), 1u);
    TempFolder elsewhere;
    const fs::path moved = elsewhere.path() / "Mounted";
    // A copy, not a move: the original stays in place so that the snapshots before and after can
    // reveal any write that still goes there.
    fs::copy(rig.folder.path() / "Lighting", moved, fs::copy_options::recursive);
    const std::string before = folderSnapshot(rig.folder.path() / "Lighting");
    PreparedCyclesJob job;
    const fs::path jobPath = moved / prepared[0].jobPath.lexically_relative(rig.folder.path() / "Lighting");
    ASSERT_EQ(ReadPreparedCyclesJob(jobPath, job), "");
    // The root comes from where the job file now lies, so nothing in the job may refer to the
    // folder it was prepared in.
    EXPECT_EQ(job.root, moved);
    EXPECT_EQ(job.outputExr, moved / prepared[0].outputExr.filename());
    EXPECT_TRUE(RunCyclesJob(FAKE_CYCLES_BAKER_PATH, job).accepted);
    EXPECT_TRUE(IsPublishedExr(job.outputExr));
    EXPECT_EQ(folderSnapshot(rig.folder.path() / "Lighting"), before);
}

// What a job names stays inside its root: an absolute name, one climbing out, or one through a link is no
// job, with the field and why, and nothing is run or removed through it.
TEST(CyclesBakeJobs, ReadJobNamesStayInsideTheRoot)
{
    TempFolder temp;
    const fs::path root = temp.path() / "Lighting";
    // Two steps up from this job's folder is the root, so `../../x` is the highest name allowed
    // and `../../../x` is already outside.
    const fs::path jobPath = root / ".cycles/atlas_0/job.json";
    fs::create_directories(root / ".cycles");
    TempFolder outside;
    writeFile(outside / "victim.exr", "keep");
    // The link itself lies inside the root, so the text of a name through it looks harmless; only
    // a look at the file system shows that it leads outside.
    fs::create_directory_symlink(outside.path(), root / "linked");
    const std::string failure = "Not a Cycles bake job: " + jobPath.string();
    const std::string victim = (outside.path() / "victim.exr").string();
    const struct {
        const char* key;
        std::string name;
        std::string message; // empty: read
    } cases[] = {
        {"outputExr", "../../Scene_light.exr", ""},
        {"outputExr", "../../sub/Scene_light.exr", ""},
        {"outputExr", victim,
            failure + " (outputExr must be a name relative to the job folder, not '" + victim + "')"},
        {"outputExr", "../../../Scene_light.exr",
            failure + " (outputExr leads out of " + root.string() + ": ../../../Scene_light.exr)"},
        {"outputExr", "../../linked/victim.exr",
            failure + " (outputExr passes through a link: " + (root / "linked").string() + ")"},
        {"outputExr", "", failure + " (outputExr must be a name relative to the job folder, not '')"},
        {"sceneContract", "../../../scene_contract.json",
            failure + " (sceneContract leads out of " + root.string() + ": ../../../scene_contract.json)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json document
            = {{"magic", "SOLVARIN_CYCLES_BAKE"}, {"version", 6}, {"outputExr", "../../Scene_light.exr"},
                {"sceneContract", "../scene_contract.json"}, {"targetAtlasIndex", 0}, {"triangleCount", 2}};
        // One field is replaced in an otherwise valid document, so a refusal can come only from
        // that field. The name in `sub` is accepted although that folder does not exist.
        document[c.key] = c.name;
        writeFile(jobPath, document.dump());
        PreparedCyclesJob job;
        EXPECT_EQ(ReadPreparedCyclesJob(jobPath, job), c.message);
    }
    EXPECT_EQ(readFile(outside / "victim.exr"), "keep");
    // A job outside the `.cycles` layout keeps to its own folder.
    writeFile(temp / "loose/job.json",
        json {{"magic", "SOLVARIN_CYCLES_BAKE"}, {"version", 6}, {"outputExr", "a.exr"},
            {"sceneContract", "../scene_contract.json"}, {"targetAtlasIndex", 0}, {"triangleCount", 2}}
            .dump());
    // Without a `.cycles` folder above it, the job's own folder is the root. The contract name
    // that is fine in the usual layout therefore climbs out here.
    PreparedCyclesJob loose;
    EXPECT_EQ(ReadPreparedCyclesJob(temp.path() / "loose/job.json", loose),
        "Not a Cycles bake job: " + (temp.path() / "loose/job.json").string()
            + " (sceneContract leads out of " + (temp.path() / "loose").string()
            + ": ../scene_contract.json)");
}

// A job read back from its file takes its integers only from JSON integers in range: 1e300 no
// longer converts with undefined behaviour, 2.5 no longer reads as 2, and the refusal names the field.
TEST(CyclesBakeJobs, ReadJobIntegersTakeOnlyIntegersInRange)
{
    TempFolder temp;
    const fs::path jobPath = temp.path() / "Lighting/.cycles/atlas_0/job.json";
    const std::string failure = "Not a Cycles bake job: " + jobPath.string();
    struct Row {
        const char* key;
        json inRange;
        // What -1 leads to depends on the field. As a version it is an integer of the wrong value
        // and gets the plain refusal, as an atlas index it is accepted, and as a triangle count it
        // is below the range.
        std::string minusOne; // empty: read
    };
    const Row rows[] = {
        {"version", 6, failure},
        {"targetAtlasIndex", 3, ""},
        {"triangleCount", 2, failure + " (triangleCount must be an integer from 0 to 4294967295, not -1)"},
    };
    for (const Row& row : rows) {
        const std::string key = row.key;
        // A float too large for any integer, a fraction, a digit inside a string, a negative
        // number, and a proper value. The first three are refused in each field with the same
        // wording.
        const std::pair<json, std::string> values[] = {
            {1e300, failure + " (" + key + " must be an integer, not 1e+300)"},
            {2.5, failure + " (" + key + " must be an integer, not 2.5)"},
            {"7", failure + " (" + key + " must be an integer, not a string)"},
            {-1, row.minusOne},
            {row.inRange, ""},
        };
        for (const auto& [value, message] : values) {
            SCOPED_TRACE(key + " = " + value.dump());
            json document = {{"magic", "SOLVARIN_CYCLES_BAKE"}, {"version", 6},
                {"outputExr", "../../Scene_light.exr"}, {"sceneContract", "../scene_contract.json"},
                {"targetAtlasIndex", 0}, {"triangleCount", 2}};
            document[key] = value;
            writeFile(jobPath, document.dump());
            PreparedCyclesJob job;
            EXPECT_EQ(ReadPreparedCyclesJob(jobPath, job), message);
            // The version is left out because it is only checked, while the other two end up in
            // fields of the job. There -1 and 3 must arrive unchanged as the index, and 2 as the
            // triangle count.
            if (message.empty() && key != "version") {
                EXPECT_EQ(key == "targetAtlasIndex" ? json(job.index) : json(job.triangleCount), value);
            }
        }
    }
}

} // namespace
