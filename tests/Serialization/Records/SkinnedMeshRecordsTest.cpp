/*
 * Checks how a skinned mesh renderer is written into scene documents and read back. buildCharacter
 * fills a renderer with a mesh, a skeleton, clips, a material and playback state, and the document
 * tests send it through the scene serializer. The rule tests write a record by hand and pass it to
 * ApplySkinnedMeshRecord through the fixture's read. A cooked document keeps skeletons and clips
 * in a table of banks beside its entities, and a record names its bank by key, so the two are read
 * together. A source document holds state and clip events instead.
 */
#include "Serialization/Records/SkinnedMeshRecords.h"
#include "Support/CapturedLog.h"
#include "Scene/Entity.h"
#include "Animation/AnimationClip.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/SceneSerializerInternal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

// Builds a clip with one channel and one event. Key counts differ by kind (two position, one
// rotation, one scale), so a reader that mixed up the lists would show in the size checks of
// expectSameClip.
std::shared_ptr<AnimationClip> makeClip(const std::string& name, const std::string& bone)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = name;
    clip->durationTicks = 48.0f;
    clip->ticksPerSecond = 24.0f;
    AnimationChannel channel;
    channel.boneName = bone;
    channel.positionKeys = {{0.0f, {0.1f, 2.0f, 3.0f}}, {24.0f, {1.0f, 2.0f, 3.0f}}};
    // A turn of 45 degrees about y: the quaternion holds sin and cos of the half angle, 22.5
    // degrees. Its w is neither 0 nor 1, so comparing w alone tells it from an identity rotation.
    channel.rotationKeys = {{12.0f, {0.0f, 0.38268343f, 0.0f, 0.9238795f}}};
    channel.scaleKeys = {{0.0f, {2.0f, 2.0f, 2.0f}}};
    clip->addChannel(channel);
    AnimationEvent step;
    step.time = 0.5f;
    step.name = "footstep";
    step.eventType = "audio";
    step.eventTag = "left";
    step.payload = "Sounds/step.wav";
    step.volume = 0.75f;
    step.pitchMin = 0.9f;
    step.pitchMax = 1.1f;
    step.spatial = false;
    clip->addEvent(step);
    return clip;
}

// A skinned character: two bones, a null clip between two clips, playback state.
SkinnedMeshRenderer* buildCharacter(Entity& entity)
{
    auto* r = entity.addComponent<SkinnedMeshRenderer>();
    r->setMesh(Mesh::CreateCube(1.0f));
    auto skeleton = std::make_shared<Skeleton>();
    Math::Matrix4x4 bind;
    // One matrix with a single odd entry serves both bones, in a different slot each time: as the
    // local bind of Hips and as the inverse bind of Spine. A writer or reader that swapped the two
    // slots would put 1.5 in the wrong place.
    bind.m[13] = 1.5f;
    skeleton->addBone("Hips", -1, bind, Math::Matrix4x4::Identity);
    skeleton->addBone("Spine", 0, Math::Matrix4x4::Identity, bind);
    skeleton->globalInverse.m[0] = 0.01f;
    r->setSkeleton(skeleton);
    // The null in the middle must keep its slot. If it were dropped, Run would move from index 2
    // to 1 and the active index set below would point past the end.
    r->setAnimationClips({makeClip("Walk", "Hips"), nullptr, makeClip("Run", "Spine")});
    auto material = Material::CreateDefault();
    material->name = "Skin";
    r->setMaterial(material);
    r->setActiveClipIndex(2);
    r->playing = true;
    r->looping = false;
    r->speed = 1.5f;
    r->time = 0.25f;
    // rootMotionPosition is left alone here, so the true expected for it after a round trip is the
    // component's own default.
    r->rootMotionEnabled = true;
    r->rootMotionRotation = true;
    return r;
}

// Compares two clips field by field. Both need at least one position key and one rotation key per
// channel, and at least one event, because element 0 is read once the sizes match; makeClip
// provides them. A failed ASSERT leaves this helper only, and the calling test goes on.
void expectSameClip(const AnimationClip& a, const AnimationClip& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.durationTicks, b.durationTicks);
    EXPECT_EQ(a.ticksPerSecond, b.ticksPerSecond);
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (size_t i = 0; i < a.channels.size(); ++i) {
        const AnimationChannel& x = a.channels[i];
        const AnimationChannel& y = b.channels[i];
        EXPECT_EQ(x.boneName, y.boneName);
        EXPECT_EQ(x.boneIndex, y.boneIndex);
        ASSERT_EQ(x.positionKeys.size(), y.positionKeys.size());
        ASSERT_EQ(x.rotationKeys.size(), y.rotationKeys.size());
        EXPECT_EQ(x.positionKeys[0].value.x, y.positionKeys[0].value.x);
        EXPECT_EQ(x.rotationKeys[0].value.w, y.rotationKeys[0].value.w);
        EXPECT_EQ(x.scaleKeys.size(), y.scaleKeys.size());
    }
    ASSERT_EQ(a.events.size(), b.events.size());
    // Comparing the serialized forms covers every event field the serializer writes without
    // listing them here.
    EXPECT_EQ(SerializeAnimationEvent(a.events[0]), SerializeAnimationEvent(b.events[0]));
}

class SkinnedMeshRecordsTest : public ::testing::Test {
protected:
    // Reads one entity's components the way the document reader does, with
    // the document's banks.
    Entity* read(const json& components, const json& banks = json::object(), const std::string& scenePath = {})
    {
        // Each call makes a new entity, so several reads in one test don't build on each other's
        // components. The scene owns the entity, and the returned pointer is good while the
        // fixture lives.
        Entity* entity = scene.createEntity("Read");
        ApplySkinnedMeshRecord(*entity, components, {scenePath, &models, &meshes, nullptr}, banks);
        return entity;
    }

    Scene scene {"Skinned"};
    ModelCache models;
    MeshCache meshes;
};

TEST_F(SkinnedMeshRecordsTest, CookedDocumentsRoundTripThroughBanks)
{
    // Both encodings must give the same result, so one set of checks runs for each; the trace
    // names the encoding that failed.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "MessagePack" : "JSON");
        Scene source("Source");
        SkinnedMeshRenderer& original = *buildCharacter(*source.createEntity("Hero"));
        Scene target("Target");
        ASSERT_TRUE(binary ? SceneSerializer::DeserializeSceneBinary(
                        &target, SceneSerializer::SerializeCookedRuntimeSceneBinary(&source, true), "")
                           : SceneSerializer::DeserializeScene(
                               &target, SceneSerializer::SerializeCookedRuntimeScene(&source, true)));
        Entity* hero = target.findEntityByName("Hero");
        ASSERT_NE(hero, nullptr);
        const auto* r = hero->getComponent<SkinnedMeshRenderer>();
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->mesh && r->skeleton);
        EXPECT_EQ(r->mesh->vertices.size(), original.mesh->vertices.size());
        // The skinned mesh is also the mesh renderer's.
        ASSERT_NE(hero->getComponent<MeshRenderer>(), nullptr);
        // This compares pointers: the two components must hold the same mesh object, not equal
        // copies.
        EXPECT_EQ(hero->getComponent<MeshRenderer>()->getMesh(), r->mesh);

        ASSERT_EQ(r->skeleton->bones.size(), 2u);
        EXPECT_EQ(r->skeleton->bones[1].name, "Spine");
        EXPECT_EQ(r->skeleton->bones[1].parentIndex, 0);
        EXPECT_EQ(r->skeleton->bones[0].localBind.m[13], 1.5f);
        EXPECT_EQ(r->skeleton->bones[1].inverseBind.m[13], 1.5f);
        EXPECT_EQ(r->skeleton->globalInverse.m[0], 0.01f);
        EXPECT_EQ(r->skeleton->getBoneIndex("Spine"), 1);

        ASSERT_EQ(r->clips.size(), 3u);
        // The null clip comes back as a null entry, which keeps the indices of the clips after it.
        EXPECT_EQ(r->clips[1], nullptr);
        expectSameClip(*original.clips[0], *r->clips[0]);
        expectSameClip(*original.clips[2], *r->clips[2]);
        // Run animates Spine, which is bone 1. Its channel has to be bound to the skeleton that
        // was read for this index to be right.
        EXPECT_EQ(r->clips[2]->channels[0].boneIndex, 1);
        EXPECT_EQ(r->clipIndex, 2);
        // The index alone isn't enough: the current clip must be the very object held in slot 2.
        EXPECT_EQ(r->currentClip, r->clips[2]);
        EXPECT_TRUE(r->playing);
        EXPECT_FALSE(r->looping);
        EXPECT_EQ(r->speed, 1.5f);
        EXPECT_EQ(r->time, 0.25f);
        EXPECT_TRUE(r->rootMotionEnabled);
        EXPECT_TRUE(r->rootMotionPosition);
        EXPECT_TRUE(r->rootMotionRotation);
        ASSERT_EQ(r->materials.size(), 1u);
        EXPECT_EQ(r->materials[0]->name, "Skin");
    }
}

TEST_F(SkinnedMeshRecordsTest, RenderersOfOneModelShareOneBank)
{
    Scene source("Source");
    Entity* first = source.createEntity("First");
    Entity* second = source.createEntity("Second");
    Entity* loner = source.createEntity("Loner");
    for (Entity* e : {first, second, loner})
        buildCharacter(*e);
    for (Entity* e : {first, second}) {
        auto* ref = e->addComponent<ModelMeshReference>();
        ref->sourcePath = "/models/hero.fbx";
    }
    // Second now has one clip while First still has three, though both use the same model. The
    // clip count in the shared bank therefore tells which renderer filled it.
    second->getComponent<SkinnedMeshRenderer>()->setAnimationClips({makeClip("Idle", "Hips")});

    const json document = json::parse(SceneSerializer::SerializeCookedRuntimeScene(&source, true));
    const json& banks = document.at("runtimeSkinnedBanks");
    // Three renderers give two banks: First and Second share the one keyed by their model, and
    // Loner, which has no model reference, gets one keyed by its entity.
    ASSERT_EQ(banks.size(), 2u);
    const std::string modelKey = "model:" + MakeModelCacheKey("/models/hero.fbx", {});
    // This must stop the test on failure, because indexing a const json object with a key it lacks
    // is undefined.
    ASSERT_TRUE(banks.contains(modelKey));
    EXPECT_TRUE(banks.contains("entity:" + loner->getUUIDString()));
    // The first renderer written fills the bank.
    EXPECT_EQ(banks[modelKey]["animationClips"].size(), 3u);
    // A skeleton's root index is stored unsigned.
    EXPECT_EQ(banks[modelKey]["skeleton"]["rootIndex"], 0);
    for (const json& entity : document["entities"]) {
        const json& record = entity["components"]["SkinnedMeshRenderer"];
        // The mesh stays in the record; skeleton and clips move to the bank, and the record keeps
        // the bank's key in their place.
        EXPECT_FALSE(record.contains("skeleton"));
        EXPECT_FALSE(record.contains("animationClips"));
        EXPECT_TRUE(record.contains("mesh"));
        if (entity["name"] != "Loner") {
            EXPECT_EQ(record["runtimeBankRef"], modelKey);
        }
    }
    // Banks are shared in the document only: every reader gets its own objects.
    const json& components = document["entities"][0]["components"];
    // The same record and the same table are read twice. Sharing a skeleton or clip between the
    // two would let a change to one character, such as new clip events, show up in the other.
    Entity* a = read(components, banks);
    Entity* b = read(components, banks);
    EXPECT_NE(
        a->getComponent<SkinnedMeshRenderer>()->skeleton, b->getComponent<SkinnedMeshRenderer>()->skeleton);
    EXPECT_NE(
        a->getComponent<SkinnedMeshRenderer>()->clips[0], b->getComponent<SkinnedMeshRenderer>()->clips[0]);
}

TEST_F(SkinnedMeshRecordsTest, SourceDocumentsKeepStateAndOverridesOnly)
{
    Scene source("Source");
    buildCharacter(*source.createEntity("Hero"));
    const json document = json::parse(SceneSerializer::SerializeScene(&source));
    ASSERT_FALSE(document.contains("runtimeSkinnedBanks"));
    const json& record = document["entities"][0]["components"]["SkinnedMeshRenderer"];
    // Nothing that could rebuild the character on its own may appear here, neither the data itself
    // nor a reference to a bank.
    for (const char* key : {"mesh", "meshRef", "skeleton", "animationClips", "runtimeBankRef"})
        EXPECT_FALSE(record.contains(key)) << key;
    ASSERT_EQ(record["clipEvents"].size(), 2u);
    // The override names the clip's slot, not its place in the list: entry 1 belongs to clip 2,
    // because the null clip at 1 gets no entry.
    EXPECT_EQ(record["clipEvents"][1]["clipIndex"], 2);
    EXPECT_EQ(record["clipEvents"][1]["events"][0]["name"], "footstep");
    // Without a model reference and without own data, nothing is made.
    Scene target("Target");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&target, document.dump()));
    EXPECT_EQ(target.findEntityByName("Hero")->getComponent<SkinnedMeshRenderer>(), nullptr);
}

TEST_F(SkinnedMeshRecordsTest, ReaderRules)
{
    // Position keys need a time and three numbers. Here {0, 1, 2} is too short, "x" is no array,
    // and {1, 1, 2, 3, 9} gives time 1 and value (1, 2, 3) with the 9 ignored. Rotation keys need
    // a time and four numbers, so {0, 0, 0, 1} is dropped and the next one is kept with time 2.
    // The channel 7 and the event with an empty name are dropped too.
    const json walk = {{"name", "Walk"},
        {"channels",
            json::array({{{"boneName", "Hips"}, {"positionKeys", {{0, 1, 2}, {1, 1, 2, 3, 9}, "x"}},
                             {"rotationKeys", {{0, 0, 0, 1}, {2, 0, 0, 0, 1}}}},
                7})},
        {"events", {{{"name", ""}}, {{"name", "hit"}, {"time", true}}}}};
    // The bone 3 is skipped, whereas the clip 5 becomes a null slot, since other fields refer to
    // clips by index.
    const json base = {{"skeleton", {{"bones", {{{"name", "Hips"}}, 3}}, {"rootIndex", 4294967295u}}},
        {"animationClips", {walk, 5, walk, walk}}};
    struct Case {
        const char* name;
        json record;
        std::function<void(const SkinnedMeshRenderer&)> check;
    };
    const std::vector<Case> cases = {
        {"keys of the wrong shape are skipped", base,
            [](const SkinnedMeshRenderer& r) {
                ASSERT_EQ(r.skeleton->bones.size(), 1u);
                // 4294967295 is 2^32 - 1, the unsigned form of -1, and must come back as -1.
                EXPECT_EQ(r.skeleton->rootIndex, -1);
                ASSERT_EQ(r.clips.size(), 4u);
                EXPECT_EQ(r.clips[1], nullptr);
                const AnimationChannel& c = r.clips[0]->channels.at(0);
                ASSERT_EQ(c.positionKeys.size(), 1u);
                EXPECT_EQ(c.positionKeys[0].value.z, 3.0f);
                ASSERT_EQ(c.rotationKeys.size(), 1u);
                EXPECT_EQ(c.rotationKeys[0].time, 2.0f);
                ASSERT_EQ(r.clips[0]->events.size(), 1u);
                // The event's time was written as true, and a boolean reads as 1 here.
                EXPECT_EQ(r.clips[0]->events[0].time, 1.0f);
                EXPECT_EQ(r.clips[0]->channels.size(), 1u);
            }},
        {"negative speed and time read as 0",
            json {{"skeleton", base["skeleton"]}, {"speed", -2}, {"time", -1}},
            [](const SkinnedMeshRenderer& r) {
                EXPECT_EQ(r.speed, 0.0f);
                EXPECT_EQ(r.time, 0.0f);
            }},
        {"an out-of-range clip keeps the active clip, time still applies",
            json {{"animationClips", base["animationClips"]}, {"clipIndex", 9}, {"time", 2.5}},
            [](const SkinnedMeshRenderer& r) {
                // Index 9 lies outside the four clips, so the reader stays on clip 0. The bad
                // index doesn't stop the rest of the state from being applied.
                EXPECT_EQ(r.clipIndex, 0);
                EXPECT_EQ(r.time, 2.5f);
            }},
        {"an override without events clears a clip's events",
            json {{"animationClips", base["animationClips"]},
                {"clipEvents",
                    {{{"clipIndex", 2}}, {{"clipIndex", 3}, {"events", {{{"name", "swap"}}}}},
                        {{"clipIndex", 1}}, {{"clipIndex", 40}}}}},
            [](const SkinnedMeshRenderer& r) {
                // Clip 2 is named without events and loses its own; clip 3 has "hit" replaced by
                // "swap"; clip 0 isn't named and keeps "hit". The entries for slot 1, which is
                // null, and slot 40, which doesn't exist, have no effect. All three clips come
                // from the same json, so this also shows that each is a separate object.
                EXPECT_TRUE(r.clips[2]->events.empty());
                ASSERT_EQ(r.clips[3]->events.size(), 1u);
                EXPECT_EQ(r.clips[3]->events[0].name, "swap");
                EXPECT_EQ(r.clips[0]->events.size(), 1u);
            }},
        {"a bank reference missing from the table falls back to the record",
            json {{"runtimeBankRef", "model:absent"}, {"animationClips", json::array()}},
            [](const SkinnedMeshRenderer& r) {
                // An empty clip array still counts as own data, so a renderer is made; with no
                // clip to select, its index is -1.
                EXPECT_TRUE(r.clips.empty());
                EXPECT_EQ(r.clipIndex, -1);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = read({{"SkinnedMeshRenderer", c.record}});
        const auto* r = e->getComponent<SkinnedMeshRenderer>();
        ASSERT_NE(r, nullptr);
        // An ASSERT inside a check returns from that lambda only, so the remaining cases still
        // run.
        c.check(*r);
    }

    // Only own data makes a renderer; the state alone is ignored.
    EXPECT_EQ(
        read({{"SkinnedMeshRenderer", {{"playing", true}}}})->getComponent<SkinnedMeshRenderer>(), nullptr);
    // A mesh adds the mesh renderer that draws it.
    Entity* meshOnly
        = read({{"SkinnedMeshRenderer", {{"mesh", SerializeMeshData(*Mesh::CreateCube(1.0f))}}}});
    ASSERT_NE(meshOnly->getComponent<MeshRenderer>(), nullptr);
    EXPECT_EQ(meshOnly->getComponent<MeshRenderer>()->getMesh(),
        meshOnly->getComponent<SkinnedMeshRenderer>()->mesh);
}

TEST_F(SkinnedMeshRecordsTest, ABankTheDocumentLacksIsNamedWithItsEntity)
{
    const json banks = {{"model:present", {{"animationClips", json::array()}}}};
    struct Case {
        const char* name;
        json record;
        std::string scenePath;
        // An empty string and null differ: "" expects a line that ends without a path, null
        // expects no output whatsoever.
        const char* told; // the line's end, or null for no line
    };
    const Case cases[] = {
        {"a key the table lacks", {{"runtimeBankRef", "model:absent"}}, "/p/Scenes/Hero.scscene",
            " (/p/Scenes/Hero.scscene)"},
        {"a key the table lacks, read from memory", {{"runtimeBankRef", "model:absent"}}, "", ""},
        {"a key the table holds", {{"runtimeBankRef", "model:present"}}, "/p/Scenes/Hero.scscene", nullptr},
        {"no key", {{"skeleton", {{"bones", json::array()}}}}, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture surrounds the read alone, so the comparison below can ask for the exact
        // text, with no further lines allowed.
        CapturedLog::beginInfo();
        Entity* e = read({{"SkinnedMeshRenderer", c.record}}, banks, c.scenePath);
        const std::string lines = CapturedLog::endInfo();
        EXPECT_EQ(lines,
            c.told ? "[SceneSerializer] Skinned mesh renderer of entity '" + e->getName() + "' (" + e->getUUIDString()
                    + ") names skinned bank 'model:absent', which the document lacks: it keeps the skeleton and "
                      "clips it had" + std::string(c.told) + "\n"
                   : std::string());
    }
}

TEST_F(SkinnedMeshRecordsTest, WrongKindsRaiseTheLibraryTypeError)
{
    // Wrong kinds in these places raise an error instead of being skipped. A number isn't taken
    // for the bool "playing", and an event 7 throws although a channel 7 in ReaderRules is merely
    // dropped.
    const json cases[] = {
        {{"skeleton", {{"bones", json::array()}}}, {"playing", 1}},
        {{"skeleton", {{"bones", json::array()}}}, {"speed", "fast"}},
        {{"animationClips", {{{"name", 3}}}}},
        {{"animationClips", {{{"events", {7}}}}}},
        {{"animationClips", json::array()}, {"clipEvents", {"x"}}},
        {{"runtimeBankRef", 5}},
    };
    for (const json& record : cases) {
        SCOPED_TRACE(record.dump());
        EXPECT_THROW(read({{"SkinnedMeshRenderer", record}}), json::type_error);
    }
}

TEST_F(SkinnedMeshRecordsTest, StreamedEncodingsCarryTheBanks)
{
    Scene source("Source");
    buildCharacter(*source.createEntity("Hero"));
    SceneSerialization::BuildSceneOptions options;
    options.runtimeCooked = true;
    const json document = SceneSerialization::BuildSceneJson(&source, {}, options);
    ASSERT_EQ(document.at("runtimeSkinnedBanks").size(), 1u);
    // The text is parsed before it is compared, so layout doesn't matter, only content.
    EXPECT_EQ(json::parse(SceneSerialization::EncodeSceneText(&source, {}, options, 2)), document);
    // The flag is set before both sides are built, so the expected tree is made anew with the same
    // options and not taken from the document above.
    options.messagePackOutput = true;
    EXPECT_EQ(json::from_msgpack(SceneSerialization::EncodeSceneMessagePack(&source, {}, options)),
        SceneSerialization::BuildSceneJson(&source, {}, options));
}

} // namespace
