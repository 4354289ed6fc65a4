/*
 * Checks what the model importer makes of rigs, animations, materials and texture references. For
 * the rig tests, buildRig assembles an Assimp scene in memory and writeRig exports it to a
 * temporary folder; the importer then reads it back like any other model. The fixture writes four
 * such files before each test: a skinned hero and three clip sources that are tried against the
 * hero's skeleton. The material tests mostly skip the file step and pass hand-made aiMaterial
 * objects straight to the builder. The texture tests lay out small dummy files and compare the
 * path, log line or index that comes back.
 */
#include "Support/TempFolder.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Import/ModelImporter.h"
#include "Import/ModelMaterialBuilder.h"
#include "Import/ModelSkeletonBuilder.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"
#include "Support/CapturedLog.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Solvarin;

namespace {

// A chain of bones under "Armature", each one unit above its parent, an
// optional skinned triangle naming them, and one animation per entry.
struct RigSpec {
    // Listed from the top down. "Armature" is added by buildRig and does not belong in this list.
    std::vector<std::string> bones;
    bool skinned = false;
    // Each entry is a clip name and the nodes it animates. The nodes need not be among the bones,
    // which lets a test add a channel that no bone matches.
    std::vector<std::pair<std::string, std::vector<std::string>>> animations;
};

// Assimp nodes keep their children in a plain array of fixed size, so adding one means copying
// into a larger array and freeing the old one. The first child works too, because deleting a null
// array does nothing. The parent owns the child from here on and deletes it in its destructor.
// Returning the child lets a caller build a chain.
aiNode* addChild(aiNode* parent, aiNode* child)
{
    aiNode** children = new aiNode*[parent->mNumChildren + 1];
    for (unsigned i = 0; i < parent->mNumChildren; ++i)
        children[i] = parent->mChildren[i];
    children[parent->mNumChildren++] = child;
    delete[] parent->mChildren;
    parent->mChildren = children;
    child->mParent = parent;
    return child;
}

// A new aiMatrix4x4 is the identity and Assimp keeps the translation in the fourth column, so b4
// is the move along y. The tests read the same value back as element (1, 3).
aiMatrix4x4 lift(float y)
{
    aiMatrix4x4 m;
    m.a4 = 0.0f;
    m.b4 = y;
    return m;
}

// With `vertex0Weights`, bone b weighs only vertex 0, with weight b.
std::unique_ptr<aiScene> buildRig(const RigSpec& spec, const std::vector<float>& vertex0Weights = {})
{
    // The raw allocations below are handed to this scene, whose destructor frees them. That is why
    // they must use new and new[] and must not be freed elsewhere.
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("Armature");
    aiNode* parent = scene->mRootNode;
    for (const std::string& bone : spec.bones) {
        // Each bone becomes the parent of the next, which turns the list into a chain.
        parent = addChild(parent, new aiNode(bone));
        parent->mTransformation = lift(1.0f);
    }
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1];
    scene->mMaterials[0] = new aiMaterial();
    const aiString materialName("Skin");
    scene->mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);
    if (spec.skinned) {
        // The mesh node hangs from the root beside the bones, so it is not part of the chain.
        aiNode* body = addChild(scene->mRootNode, new aiNode("Body"));
        body->mNumMeshes = 1;
        body->mMeshes = new unsigned[1] {0};
        auto* mesh = new aiMesh();
        mesh->mName = "BodyMesh";
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mNumVertices = 3;
        mesh->mVertices = new aiVector3D[3] {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->mNumFaces = 1;
        mesh->mFaces = new aiFace[1];
        mesh->mFaces[0].mNumIndices = 3;
        mesh->mFaces[0].mIndices = new unsigned[3] {0, 1, 2};
        mesh->mNumBones = static_cast<unsigned>(spec.bones.size());
        mesh->mBones = new aiBone*[mesh->mNumBones];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            auto* bone = new aiBone();
            bone->mName = spec.bones[b];
            // The offset matrix undoes the bone's position. Bone b lies b + 1 units above the
            // root, so "Hips" gets -1 and "Spine" gets -2.
            bone->mOffsetMatrix = lift(-float(b + 1));
            if (!vertex0Weights.empty()) {
                // Reads one weight per bone, so a list that is not empty needs at least as many
                // entries as the rig has bones.
                bone->mNumWeights = 1;
                bone->mWeights = new aiVertexWeight[1] {aiVertexWeight(0, vertex0Weights[b])};
            } else {
                // Vertex b alone, and vertex 2 shared by the first two bones.
                bone->mNumWeights = b < 2 ? 2 : 1;
                bone->mWeights = new aiVertexWeight[bone->mNumWeights];
                // The remainder keeps the index within the triangle's three vertices: in a rig of
                // four bones the last one falls back to vertex 0.
                bone->mWeights[0] = aiVertexWeight(b % 3, 1.0f);
                // 3 and 1 do not add up to one on purpose, so that a test can see the importer
                // normalise them.
                if (b < 2)
                    bone->mWeights[1] = aiVertexWeight(2, b == 0 ? 3.0f : 1.0f);
            }
            mesh->mBones[b] = bone;
        }
        scene->mNumMeshes = 1;
        scene->mMeshes = new aiMesh* [1] { mesh };
    } else
        scene->mFlags |= AI_SCENE_FLAGS_INCOMPLETE; // as importers mark animation-only files
    scene->mNumAnimations = static_cast<unsigned>(spec.animations.size());
    scene->mAnimations = new aiAnimation*[scene->mNumAnimations];
    for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
        auto* animation = new aiAnimation();
        animation->mName = spec.animations[a].first;
        animation->mDuration = 10.0;
        // Zero means the file gives no rate. The importer has to supply its own, and the hero test
        // expects 25.
        animation->mTicksPerSecond = 0.0;
        const auto& channels = spec.animations[a].second;
        animation->mNumChannels = static_cast<unsigned>(channels.size());
        animation->mChannels = new aiNodeAnim*[animation->mNumChannels];
        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            auto* channel = new aiNodeAnim();
            channel->mNodeName = channels[c];
            channel->mNumPositionKeys = 2;
            // The last key's z is the channel's number, so a test can tell which channel a clip's
            // keys came from.
            channel->mPositionKeys = new aiVectorKey[2] {{0.0, {0, 1, 0}}, {10.0, {0, 2, float(c)}}};
            channel->mNumRotationKeys = 1;
            channel->mRotationKeys = new aiQuatKey[1] {{5.0, aiQuaternion(0.5f, 0.5f, 0.5f, 0.5f)}};
            channel->mNumScalingKeys = 1;
            channel->mScalingKeys = new aiVectorKey[1] {{0.0, {1, 1, 1}}};
            animation->mChannels[c] = channel;
        }
        scene->mAnimations[a] = animation;
    }
    return scene;
}

// Returns void because ASSERT_EQ can only be used in functions that do. The folder is created
// first, so the first rig written also makes "Models".
void writeRig(const std::string& path, const RigSpec& spec, const std::vector<float>& vertex0Weights = {})
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const auto scene = buildRig(spec, vertex0Weights);
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(scene.get(), "assbin", path), aiReturn_SUCCESS) << exporter.GetErrorString();
}

// "Take 001" is a generic name, so the imported clip is expected to be named after the file
// instead.
const RigSpec kRig {{"Hips", "Spine"}, true, {{"Take 001", {"Hips", "Spine"}}}};

// Writes the rigs anew for each test into a folder of its own, so a test may add or change files
// freely.
class ModelAnimationImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hero and Walk share their bone names, so Walk should fit. Other shares none. Walk and
        // Other have no mesh and hold animations only.
        writeRig(temp / "Models/hero.assbin", kRig);
        writeRig(temp / "Models/Walk.assbin", {{"Hips", "Spine"}, false, {{"Walk", {"Hips", "Spine"}}}});
        writeRig(temp / "Models/Other.assbin", {{"A", "B", "C"}, false, {{"Wave", {"A", "B", "C"}}}});
        // Names match, but the file's own rig has two bones the hero lacks.
        writeRig(temp / "Models/Wide.assbin",
            {{"Hips", "Spine", "Tail", "Wing"}, true, {{"Flap", {"Hips", "Spine"}}}});
    }

    // Returns null if the import fails or the skinned entity is missing, so callers assert the
    // result before using it. The renderer belongs to `target` and is valid only as long as that
    // scene is.
    SkinnedMeshRenderer* importHero(Scene& target)
    {
        // Kept whole: collapsing the graph adds a root of the same name.
        ModelImportSettings settings;
        settings.preserveNodeHierarchy = true;
        Entity* root = ModelImporter::importModel(&target, temp / "Models/hero.assbin", settings, "");
        Entity* body = root ? target.findEntityByName("Body_Mesh") : nullptr;
        return body ? body->getComponent<SkinnedMeshRenderer>() : nullptr;
    }

    TempFolder temp;
    Scene scene {"Rig"};
};

TEST_F(ModelAnimationImportTest, SkinnedModelBringsSkeletonClipsAndAnimator)
{
    SkinnedMeshRenderer* renderer = importHero(scene);
    ASSERT_TRUE(renderer && renderer->skeleton && renderer->mesh);
    const Skeleton& skeleton = *renderer->skeleton;
    // Ancestors of bones are bones too, parents first.
    ASSERT_EQ(skeleton.bones.size(), 3u);
    const char* names[] = {"Armature", "Hips", "Spine"};
    // The chain gives the parents -1, 0 and 1. The local bind is each bone's own step of 1, while
    // the inverse bind adds the steps up: 0, -1, -2.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const Bone& bone = skeleton.bones[i];
        EXPECT_EQ(bone.name, names[i]);
        EXPECT_EQ(bone.parentIndex, i - 1);
        EXPECT_FLOAT_EQ(bone.localBind(1, 3), i == 0 ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(bone.inverseBind(1, 3), -float(i));
    }
    EXPECT_EQ(skeleton.rootIndex, 0);

    ASSERT_EQ(renderer->clips.size(), 1u);
    const AnimationClip& clip = *renderer->clips[0];
    EXPECT_EQ(clip.name, "hero");
    EXPECT_FLOAT_EQ(clip.durationTicks, 10.0f);
    EXPECT_FLOAT_EQ(clip.ticksPerSecond, 25.0f);
    ASSERT_EQ(clip.channels.size(), 2u);
    EXPECT_EQ(clip.channels[1].boneName, "Spine");
    // The skeleton counts "Armature" as bone 0, so "Spine", the second bone in the file, has index
    // 2.
    EXPECT_EQ(clip.channels[1].boneIndex, 2);
    ASSERT_EQ(clip.channels[1].positionKeys.size(), 2u);
    EXPECT_FLOAT_EQ(clip.channels[1].positionKeys[1].time, 10.0f);
    EXPECT_FLOAT_EQ(clip.channels[1].positionKeys[1].value.z, 1.0f);
    ASSERT_EQ(clip.channels[1].rotationKeys.size(), 1u);
    EXPECT_FLOAT_EQ(clip.channels[1].rotationKeys[0].value.w, 0.5f);
    EXPECT_TRUE(renderer->playing);

    // Vertex 2: weights 3 and 1 normalised.
    ASSERT_EQ(renderer->mesh->skinWeights.size(), 3u);
    // The file's bones 0 and 1 become joints 1 and 2 behind "Armature", and 3 / (3 + 1) gives
    // 0.75.
    const SkinWeight& shared = renderer->mesh->skinWeights[2];
    EXPECT_EQ(shared.joints[0], 1u);
    EXPECT_FLOAT_EQ(shared.weights[0], 0.75f);
    EXPECT_EQ(shared.joints[1], 2u);
    EXPECT_FLOAT_EQ(shared.weights[1], 0.25f);
    EXPECT_EQ(renderer->getMaterial(0)->name, "Skin");
    EXPECT_TRUE(renderer->getEntity()->getComponent<ModelMeshReference>()->skinned);

    // The Animator sits on the entity named after the file, not on the one that carries the mesh.
    const auto* animator = scene.findEntityByName("hero")->getComponent<Animator>();
    ASSERT_TRUE(animator);
    ASSERT_EQ(animator->states.size(), 1u);
    EXPECT_EQ(animator->states[0].name, "hero");
    EXPECT_TRUE(animator->autoPlay);
}

TEST_F(ModelAnimationImportTest, VerticesKeepTheirFourLargestWeights)
{
    // B4 replaces the first of the two smallest; B5 ties with the smallest left and is dropped.
    writeRig(temp / "Models/crowd.assbin", {{"B0", "B1", "B2", "B3", "B4", "B5"}, true, {}},
        {1.0f, 4.0f, 2.0f, 1.0f, 2.0f, 1.0f});
    ModelImportSettings settings;
    settings.preserveNodeHierarchy = true;
    ASSERT_TRUE(ModelImporter::importModel(&scene, temp / "Models/crowd.assbin", settings, ""));
    auto* renderer = scene.findEntityByName("Body_Mesh")->getComponent<SkinnedMeshRenderer>();
    ASSERT_TRUE(renderer && renderer->mesh);
    // The rig was written without animations, so there are no clips and no Animator is added.
    EXPECT_TRUE(renderer->clips.empty());
    EXPECT_EQ(scene.findEntityByName("crowd")->getComponent<Animator>(), nullptr);
    const SkinWeight& w = renderer->mesh->skinWeights[0];
    // Bone b sits at skeleton index b + 1, below "Armature".
    const uint32_t joints[4] = {5, 2, 3, 4};
    // The first four bones fill the slots with 1, 4, 2, 1. B4 with 2 takes over slot 0, giving 2,
    // 4, 2, 1. B5 with 1 is not larger than the remaining 1 and is left out. The kept weights add
    // up to 9, which is the divisor here.
    const float weights[4] = {2 / 9.0f, 4 / 9.0f, 2 / 9.0f, 1 / 9.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.joints[i], joints[i]) << i;
        EXPECT_FLOAT_EQ(w.weights[i], weights[i]) << i;
    }
}

// Covers node lookup and skeleton building directly on a small tree with two nodes of one name and
// two without a name.
TEST(ModelSkeletonBuild, NodesBecomeBonesInPreOrder)
{
    aiNode root;
    aiNode* first = addChild(&root, new aiNode("Dup"));
    aiNode* unnamed = addChild(first, new aiNode());
    aiNode* second = addChild(&root, new aiNode("Dup"));
    // With duplicate names the first node in pre-order wins. An empty name matches nothing, even
    // though two nodes in this tree have none.
    EXPECT_EQ(FindNodeByName(&root, "Dup"), first);
    EXPECT_EQ(FindNodeByName(&root, ""), nullptr);
    EXPECT_EQ(FindNodeByName(nullptr, "Dup"), nullptr);

    // "first" is left out: its child hangs from the nearest bone above.
    Skeleton skeleton;
    NodeNameCache cache;
    std::unordered_map<std::string, aiMatrix4x4> offsets {{"Dup", lift(-2.0f)}};
    // Nodes outside the set are passed over but their children are still visited. The root becomes
    // bone 0, `unnamed` gets parent 0 because `first` is skipped, and `second` follows as bone 2.
    BuildSkeletonRecursive(&root, {&root, unnamed, second}, offsets, cache, skeleton, -1);
    // A second run over the same node shows two things: the parent index passed in is used as
    // given, and the cache returns the name made up earlier, "Node_1", instead of a new one.
    BuildSkeletonRecursive(unnamed, {unnamed}, offsets, cache, skeleton, 7);
    ASSERT_EQ(skeleton.bones.size(), 4u);
    const std::pair<std::string, int32_t> expected[]
        = {{"Node_0", -1}, {"Node_1", 0}, {"Dup", 0}, {"Node_1", 7}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(skeleton.bones[i].name, expected[i].first) << i;
        EXPECT_EQ(skeleton.bones[i].parentIndex, expected[i].second) << i;
    }
    // Only "Dup" has an offset in the map. A bone without one gets an inverse bind with no
    // translation.
    EXPECT_FLOAT_EQ(skeleton.bones[2].inverseBind(1, 3), -2.0f);
    EXPECT_FLOAT_EQ(skeleton.bones[1].inverseBind(1, 3), 0.0f);
}

TEST_F(ModelAnimationImportTest, GenericTakeNamesFollowTheFileStem)
{
    struct Case {
        std::vector<std::string> takes;
        std::string stem;
        std::vector<std::string> expected;
    };
    // One generic take gets the bare stem. With several takes, a generic one gets the stem and its
    // position, while a real name such as "Run" is kept. Without a stem the name falls back to
    // "Animation_0".
    const Case cases[] = {
        {{"Take 001"}, "Walk", {"Walk"}},
        {{"take001", "Default Take", "mixamo.com"}, "Walk", {"Walk_0", "Walk_1", "Walk_2"}},
        {{"Armature|mixamo.com|Layer0", "Run"}, "Walk", {"Walk_0", "Run"}},
        {{"animation_3"}, "", {"Animation_0"}},
    };
    Skeleton skeleton;
    skeleton.addBone("Hips", -1, {}, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.takes[0]);
        RigSpec spec {{"Hips"}, false, {}};
        for (const std::string& take : c.takes)
            spec.animations.push_back({take, {"Hips", "Unknown"}});
        const auto scene = buildRig(spec);
        const auto clips = BuildAnimations(scene.get(), skeleton, c.stem);
        ASSERT_EQ(clips.size(), c.expected.size());
        for (size_t i = 0; i < clips.size(); ++i) {
            EXPECT_EQ(clips[i]->name, c.expected[i]);
            // Each take animates "Hips" and "Unknown". The skeleton has only "Hips", so the other
            // channel is dropped.
            EXPECT_EQ(clips[i]->channels.size(), 1u);
        }
    }
}

// A clip source is judged by how well its animated nodes and its own skeleton match the target's
// bones. A rejected or unreadable file gives no clips and one explanation in the error log.
TEST_F(ModelAnimationImportTest, ClipSourcesMustFitTheSkeleton)
{
    SkinnedMeshRenderer* renderer = importHero(scene);
    ASSERT_TRUE(renderer && renderer->skeleton);
    struct Case {
        std::string file;
        size_t clips;
        std::string message;
    };
    // Other has no skeleton, hence 0/0, and none of its 3 animated nodes is known. Wide animates
    // only known bones, 2/2, yet is rejected: its skeleton has five bones counting "Armature", and
    // the hero has just 3 of them.
    const Case cases[] = {
        {"Walk.assbin", 1, ""},
        {"Other.assbin", 0,
            "[AnimationImporter] Rejected incompatible animation source: " + (temp / "Models/Other.assbin")
                + " | animated matches 0/3 | skeleton matches 0/0 | hierarchy mismatches 0 | avg bind pos "
                  "ratio 0 | avg bind rot deg 0\n"},
        {"Wide.assbin", 0,
            "[AnimationImporter] Rejected incompatible animation source: " + (temp / "Models/Wide.assbin")
                + " | animated matches 2/2 | skeleton matches 3/5 | hierarchy mismatches 0 | avg bind pos "
                  "ratio 0 | avg bind rot deg 0\n"},
        {"Missing.assbin", 0,
            "[AnimationImporter] Failed to read clips: " + (temp / "Models/Missing.assbin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CapturedLog::beginErrors();
        const auto clips = SceneCommands::importAnimationClipsForSkeleton(
            temp / ("Models/" + c.file), *renderer->skeleton, {});
        const std::string err = CapturedLog::endErrors();
        ASSERT_EQ(clips.size(), c.clips);
        // Compares only as much of the log as the case spells out, which leaves room for further
        // text after the path of the missing file.
        EXPECT_EQ(err.substr(0, c.message.size()), c.message);
        // An empty expected text would match any log in the comparison above, so silence needs a
        // check of its own.
        if (c.message.empty()) {
            EXPECT_EQ(err, "");
        }
        if (c.clips) {
            EXPECT_EQ(clips[0]->name, "Walk");
            // "Hips" is bone 1 in the hero's skeleton: the channels are bound to the target's
            // indices.
            EXPECT_EQ(clips[0]->channels[0].boneIndex, 1);
        }
    }
    // An empty path or a skeleton without bones also gives an empty list.
    EXPECT_TRUE(SceneCommands::importAnimationClipsForSkeleton("", *renderer->skeleton, {}).empty());
    EXPECT_TRUE(
        SceneCommands::importAnimationClipsForSkeleton(temp / "Models/Walk.assbin", Skeleton(), {}).empty());
}

TEST_F(ModelAnimationImportTest, ClipSourcesComeBackWithTheScene)
{
    SkinnedMeshRenderer* renderer = importHero(scene);
    ASSERT_TRUE(renderer);
    const std::string walk = temp / "Models/Walk.assbin";
    // Adds Walk's clip behind the hero's own, which makes two. The reloaded scene must have both
    // in the same order.
    renderer->addAnimationClipSource(
        {walk, "", SceneCommands::importAnimationClipsForSkeleton(walk, *renderer->skeleton, {})});
    ASSERT_EQ(renderer->clips.size(), 2u);

    Scene loaded("Loaded");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&loaded, SceneSerializer::SerializeScene(&scene)));
    Entity* body = loaded.findEntityByName("Body_Mesh");
    auto* copy = body ? body->getComponent<SkinnedMeshRenderer>() : nullptr;
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->animationSources.size(), 1u);
    // Compared as paths and not as strings, so a mere difference in separators on Windows does not
    // count.
    EXPECT_EQ(std::filesystem::path(copy->animationSources[0].path), std::filesystem::path(walk));
    ASSERT_EQ(copy->clips.size(), 2u);
    EXPECT_EQ(copy->clips[0]->name, "hero");
    EXPECT_EQ(copy->clips[1]->name, "Walk");
}

TEST(ModelMaterialImport, PropertiesDecideValuesAndRenderMode)
{
    struct Case {
        const char* label;
        const char* path;
        std::string name;
        const char* alphaMode;
        float shininess, opacity;
        int32_t mode;
        float metallic, roughness, cutoff;
    };
    // The model's extension picks the defaults: metallic and roughness are 1 for glTF, and 0 and
    // 0.5 for OBJ. Shininess 64 moves the OBJ roughness to 0.75. For "BLEND" the material's name
    // decides: leaves become cutout, a window stays transparent and a plain hull is made opaque.
    const Case cases[] = {
        {"glTF defaults", "a.gltf", "", nullptr, 0, 1, Material::kOpaque, 1, 1, 0.5f},
        {"OBJ shininess", "a.obj", "", nullptr, 64, 1, Material::kOpaque, 0, 0.75f, 0.5f},
        {"leaves blend", "a.gltf", "Oak_Leaves", "BLEND", 0, 1, Material::kCutout, 1, 1, 0.5f},
        {"window blend", "a.gltf", "Car_Window", "BLEND", 0, 1, Material::kTransparent, 1, 1, 0.5f},
        {"hull blend", "a.gltf", "Hull", "BLEND", 0, 1, Material::kOpaque, 1, 1, 0.5f},
        {"mask", "a.gltf", "Fence", "MASK", 0, 1, Material::kCutout, 1, 1, 0.5f},
        {"faded", "a.obj", "Ghost", nullptr, 0, 0.5f, Material::kTransparent, 0, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        aiMaterial source;
        // A property is added only when the case calls for it, because the builder has to tell a
        // missing value from a given one. An unnamed material comes out as "Default".
        if (!c.name.empty()) {
            const aiString name(c.name);
            source.AddProperty(&name, AI_MATKEY_NAME);
        }
        if (c.alphaMode) {
            const aiString mode(c.alphaMode);
            source.AddProperty(&mode, "$mat.gltf.alphaMode", 0, 0);
        }
        if (c.shininess > 0)
            source.AddProperty(&c.shininess, 1, "$mat.shininess", 0, 0);
        if (c.opacity < 1)
            source.AddProperty(&c.opacity, 1, "$mat.opacity", 0, 0);
        ImportContext context;
        context.modelPath = c.path;
        const auto material = BuildMaterial(context, &source);
        EXPECT_EQ(material->name, c.name.empty() ? "Default" : c.name);
        EXPECT_EQ(material->renderMode, c.mode);
        EXPECT_FLOAT_EQ(material->metallic, c.metallic);
        EXPECT_FLOAT_EQ(material->roughness, c.roughness);
        EXPECT_FLOAT_EQ(material->alphaCutoff, c.cutoff);
        // Opacity ends up in the alpha of the base colour.
        EXPECT_FLOAT_EQ(material->albedo.w, c.opacity);
    }
}

// The file's own factors win over the defaults, clamped to what a material can hold: a mask's cutoff,
// transmission (which needs blending), emissive colour (which switches emission on), index of refraction.
TEST(ModelMaterialImport, FactorsComeFromTheFileWithinTheirRanges)
{
    // Makes a setter that writes one number under the case's key. The inner function keeps its own
    // copy of v, as the parameter is gone by the time the setter runs.
    const auto number
        = [](float v) { return [v](aiMaterial& m, const char* key) { m.AddProperty(&v, 1, key, 0, 0); }; };
    struct Case {
        const char* label;
        const char* key;
        std::function<void(aiMaterial&, const char*)> set;
        std::function<void(const Material&)> check;
    };
    // Values beyond a range are clamped to its nearest end: an index of refraction of 0.5 becomes
    // 1 and 9 becomes 4, and metallic 1.5 becomes 1. Transmission turns blending on only above
    // zero, and a black emissive colour leaves emission off.
    const Case cases[] = {
        {"mask cutoff", "$mat.gltf.alphaCutoff", number(0.3f),
            [](const Material& m) {
                EXPECT_EQ(m.renderMode, Material::kCutout);
                EXPECT_FLOAT_EQ(m.alphaCutoff, 0.3f);
            }},
        {"transmission", "$mat.transmission.factor", number(0.6f),
            [](const Material& m) {
                EXPECT_FLOAT_EQ(m.transmission, 0.6f);
                EXPECT_EQ(m.renderMode, Material::kTransparent);
            }},
        {"no transmission", "$mat.transmission.factor", number(0.0f),
            [](const Material& m) { EXPECT_EQ(m.renderMode, Material::kOpaque); }},
        {"emissive colour", "$clr.emissive",
            [](aiMaterial& m, const char* key) {
                const aiColor4D orange(1.0f, 0.5f, 0.0f, 1.0f);
                m.AddProperty(&orange, 1, key, 0, 0);
            },
            [](const Material& m) {
                EXPECT_FLOAT_EQ(m.emission.y, 0.5f);
                EXPECT_FLOAT_EQ(m.emissionStrength, 1.0f);
            }},
        {"black emissive colour", "$clr.emissive",
            [](aiMaterial& m, const char* key) {
                const aiColor4D black(0.0f, 0.0f, 0.0f, 1.0f);
                m.AddProperty(&black, 1, key, 0, 0);
            },
            [](const Material& m) { EXPECT_FLOAT_EQ(m.emissionStrength, 0.0f); }},
        {"ior below 1", "$mat.refracti", number(0.5f),
            [](const Material& m) { EXPECT_FLOAT_EQ(m.ior, 1.0f); }},
        {"ior above 4", "$mat.refracti", number(9.0f),
            [](const Material& m) { EXPECT_FLOAT_EQ(m.ior, 4.0f); }},
        {"metallic above 1", "$mat.metallicFactor", number(1.5f),
            [](const Material& m) { EXPECT_FLOAT_EQ(m.metallic, 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        aiMaterial source;
        const aiString mask("MASK");
        // The cutoff case needs the mask mode to come out as cutout. The others go without it,
        // since two of them check for a different render mode.
        if (std::strcmp(c.key, "$mat.gltf.alphaCutoff") == 0)
            source.AddProperty(&mask, "$mat.gltf.alphaMode", 0, 0);
        c.set(source, c.key);
        ImportContext context;
        context.modelPath = "a.gltf";
        c.check(*BuildMaterial(context, &source));
    }
}

// Covers the search for a texture the material does not mention, using the words in the file
// names.
TEST(ModelMaterialImport, TexturesAreFoundByName)
{
    TempFolder temp;
    for (const char* file : {"crate_albedo.png", "crate_Normal.PNG", "readme.txt", "metal_albedo.png",
             "metal_albedo_old.png", "Crate/crate_rgh.png", "textures/other_rgh.png"})
        writeFile(temp / (std::string("Models/") + file), "x");
    const MaterialTokenTables& tokens = MaterialTokenTables::get();
    struct Case {
        std::string material;
        const std::vector<std::string>* tokens;
        std::string expected;
    };
    // Letter case is ignored in names and extensions. "Metal" prefers the plain albedo file to the
    // one with an extra word. No file mentions "Wood", yet its roughness resolves to the file that
    // carries the model's name, crate, while its albedo and height stay empty.
    const Case cases[] = {
        {"Crate", &tokens.albedo, "crate_albedo.png"},
        {"Crate", &tokens.normal, "crate_Normal.PNG"},
        {"Metal", &tokens.albedo, "metal_albedo.png"},
        {"Wood", &tokens.albedo, ""},
        {"Wood", &tokens.roughness, "Crate/crate_rgh.png"},
        {"Wood", &tokens.height, ""},
    };
    // Shared by all cases, so the texture index counted at the end is carried from one lookup to
    // the next.
    ImportContext context;
    context.modelPath = temp / "Models/crate.fbx";
    context.modelFolder = temp / "Models";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material + " " + c.tokens->front());
        const std::string path = ChooseFallbackTexturePath(context, c.material, *c.tokens);
        EXPECT_EQ(path, c.expected.empty() ? "" : temp / ("Models/" + c.expected));
    }
    EXPECT_EQ(context.textureIndex.size(), 5u);
}

TEST(ModelMaterialImport, TextureReferencesFromOtherSystemsStayInTheProject)
{
    TempFolder temp;
    for (const char* file : {"Project/Models/SpiderTex.jpg", "Project/Models/tex/Wood.PNG", "Project/shared.png",
             "outside.png"})
        writeFile(temp / file, "x");
    struct Case {
        std::string reference;
        std::string expected;
        bool projectRoot = false;
    };
    // Backslashes, foreign drive letters and wrong letter case still lead to the file, and the
    // result has the spelling used on disk. For an unknown absolute path the bare file name is
    // tried beside the model, so C:/Users/x/wood.png does not find tex/Wood.PNG. "../shared.png"
    // is reached only when the project root is set, and outside.png exists but is out of bounds
    // even then.
    const Case cases[] = {
        {".\\SpiderTex.jpg", "Project/Models/SpiderTex.jpg"},
        {"SPIDERTEX.JPG", "Project/Models/SpiderTex.jpg"},
        {"Q:\\art\\maps\\SpiderTex.jpg", "Project/Models/SpiderTex.jpg"},
        {"Q:/SpiderTex.jpg", "Project/Models/SpiderTex.jpg"},
        {"//tex/wood.png", "Project/Models/tex/Wood.PNG"},
        {"tex\\WOOD.png", "Project/Models/tex/Wood.PNG"},
        {"../Models/SpiderTex.jpg", "Project/Models/SpiderTex.jpg"},
        {"C:/Users/x/wood.png", ""},
        {"../shared.png", ""},
        {"../shared.png", "Project/shared.png", true},
        {"../../outside.png", "", true},
        {temp / "outside.png", "", true},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference + (c.projectRoot ? " (project root)" : ""));
        ImportContext context;
        context.modelPath = temp / "Project/Models/spider.obj";
        context.modelFolder = temp / "Project/Models";
        // Without a root, the model's own folder is the limit of the search.
        if (c.projectRoot)
            context.assetRoot = temp / "Project";
        const std::string path = ResolveTextureReference(context, c.reference);
        EXPECT_EQ(path, c.expected.empty() ? "" : temp / c.expected);
    }
}

// A texture that exists beyond the limit and one that does not exist both give null, but the log
// has to say which it was.
TEST(ModelMaterialImport, AFileOutsideTheReachableFolderIsRefusedNotMissing)
{
    TempFolder temp;
    writeFile(temp / "LWO/LWO2/MappingModes/earthSpherical.jpg", "x");
    const std::string found = temp / "LWO/LWO2/MappingModes/earthSpherical.jpg";
    struct Case {
        const char* reference;
        std::string root; // the run-time root; empty: the model's folder bounds the search
        std::string line;
    };
    // The first two cases name the same existing file and have the same folder as their limit.
    // Only the wording changes, depending on whether the limit came from the model's folder or
    // from the root. The third file does not exist, so it is reported as missing.
    const Case cases[] = {
        {"..\\LWO\\LWO2\\MappingModes\\earthSpherical.jpg", "",
            "[ModelImporter] Texture " + found + " refused: outside the model's folder\n"},
        {"..\\LWO\\LWO2\\MappingModes\\earthSpherical.jpg", temp / "Models",
            "[ModelImporter] Texture " + found + " refused: outside the project\n"},
        {"../LWO/none.jpg", "", "[ModelImporter] Missing texture: " + (temp / "LWO/none.jpg") + "\n"},
    };
    // No case gets as far as loading an image, so the loader can do without the objects that are
    // passed as null here.
    TextureLoader loader(nullptr, nullptr, false);
    // Has no embedded textures, so each reference has to be looked up on disk.
    aiScene model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        aiMaterial material;
        const aiString name(c.reference);
        material.AddProperty(&name, AI_MATKEY_TEXTURE_DIFFUSE(0));
        ImportContext context;
        context.model = &model;
        context.textureLoader = &loader;
        context.modelPath = temp / "Models/globe.lwo";
        context.modelFolder = temp / "Models";
        context.assetRoot = c.root;
        // Created anew in each round, so the whole log can be compared with the one expected line.
        LogCapture log;
        EXPECT_EQ(LoadMaterialTexture(context, &material, aiTextureType_DIFFUSE, true, false), nullptr);
        EXPECT_EQ(log.errors(), c.line);
    }
}

TEST(ModelMaterialImport, EmbeddedTexturesAreFoundByName)
{
    aiScene scene;
    scene.mNumTextures = 2;
    scene.mTextures = new aiTexture*[2] {new aiTexture, new aiTexture};
    scene.mTextures[0]->mFilename.Set("C:\\Art\\Box_Diffuse.png");
    scene.mTextures[1]->mFilename.Set("maps/normal.png");
    // Only the last part of each path counts, whatever the separators or letter case. "*1" picks a
    // texture by number; "*2" is past the end of the two textures and "*x" is not a number, so
    // both give -1, as do an unknown and an empty name.
    const std::pair<const char*, int> cases[] = {{"..\\..\\Desktop\\box_diffuse.png", 0}, {"Box_Diffuse.png", 0},
        {"textures/normal.png", 1}, {"*1", 1}, {"*2", -1}, {"*x", -1}, {"other.png", -1}, {"", -1}};
    for (const auto& [reference, index] : cases) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(EmbeddedTextureIndex(&scene, reference), index);
    }
}

} // namespace
