/*
 * Turns a model file into entities of a scene in two halves. readModel checks the header, has
 * Assimp read and post-process the file, and returns a ModelRead holding either a scene or a
 * problem. importReadModel fills a ModelImport with skeleton, clips, meshes and materials, keeping
 * the file's mesh and material order so that Assimp's indices stay valid, then walks the node
 * tree; static meshes may be merged by material instead. A run-time import wraps both halves in a
 * thread-local scope carrying the allowed root, the dependency list and the identity key, so both
 * must run on the thread that set it.
 */
#include "Import/ModelImporter.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Assets/AssetDatabase.h"
#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Import/ModelFileCheck.h"
#include "Import/ModelImportContext.h"
#include "Import/ModelMaterialBuilder.h"
#include "Import/ModelSceneReader.h"
#include "Import/ModelSkeletonBuilder.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializerHooks.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

/// Allowed root and dependency list of the run-time import running on this thread.
struct RuntimeImportScope {
    std::string root;
    std::vector<std::string>* dependencies = nullptr;
    /// Empty: the entities get random UUIDs.
    std::string identityKey;
};

// Points at a stack object of importRuntimeModel while that call runs, null otherwise; an editor
// import is recognised by the null.
thread_local const RuntimeImportScope* t_runtimeImport = nullptr;

} // namespace

void RecordImportDependency(const std::string& path)
{
    const RuntimeImportScope* scope = t_runtimeImport;
    if (!scope || !scope->dependencies)
        return;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(scope->root, ec);
    if (ec)
        return;
    // Records a path below the root and says whether it did. For root /game, /game/models/a.fbx
    // gives models/a.fbx, while /other/a.fbx gives ../other/a.fbx and is turned down; an empty
    // result means the two cannot be related. Repeated files are appended again.
    auto record = [&](const fs::path& relative) {
        if (relative.empty() || *relative.begin() == "..")
            return false;
        scope->dependencies->push_back(relative.generic_string());
        return true;
    };
    // Lexically first, so a project file is named as written even when a link leads elsewhere.
    if (record(fs::path(path).lexically_normal().lexically_relative(root)))
        return;
    // Links into the project, a non-canonical root and relative paths need the file system.
    if (!ModelImporter::ImportPathAllowed(scope->root, path))
        return;
    // Reached only when the written path did not lie below the root but its resolved target does,
    // so the target's name is recorded.
    const fs::path canonical = fs::weakly_canonical(path, ec);
    if (!ec)
        record(canonical.lexically_relative(root));
}

namespace {

/// The shared import state plus what only the node walk needs.
struct ModelImport : ImportContext {
    /// Per model mesh: it has bones.
    std::vector<bool> skinned;
    /// Per model mesh: it becomes an entity (has triangles, finite positions,
    /// and is not the skeleton display Assimp makes for bone-only files).
    std::vector<bool> usable;
    /// Per model mesh: it reached an entity or a merged static mesh.
    std::vector<bool> imported;
    std::unordered_map<const aiNode*, bool> skinnedNodes;
    std::string guid;
    /// Non-zero: entity UUIDs derive from it and each entity's place (see `createImportedEntity`).
    uint64_t identitySeed = 0;
};

// splitmix64's finaliser: every input bit reaches every output bit.
uint64_t mixIdentity(uint64_t x)
{
    // Unsigned overflow wraps by definition. Each step can be undone, so two different inputs
    // never share an output.
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

uint64_t identitySeedFor(const std::string& key)
{
    // 0 means no seed: an empty key yields it, and a real key whose hash comes out as 0 gets 1
    // instead.
    if (key.empty())
        return 0;
    uint64_t hash = 0xcbf29ce484222325ull;
    // As unsigned bytes, so characters above 127 give the same seed whether or not the platform's
    // char is signed.
    for (const unsigned char c : key)
        hash = (hash ^ c) * 0x100000001b3ull;
    const uint64_t seed = mixIdentity(hash);
    return seed ? seed : 1;
}

/// What an entity is to its parent; with the index it keeps a node's children, its mesh entities and the
/// merged statics apart.
enum class ImportPlace : uint64_t { Root = 1, Node = 2, MeshPart = 3, MergedStatic = 4 };

// With a seed the UUID is a hash of the parent's UUID (the seed for the root), the place and its index,
// so an unchanged file gets the same UUIDs on every import and in every process.
Entity* createImportedEntity(
    ModelImport& context, const std::string& name, const Entity* parent, ImportPlace place, uint64_t index)
{
    if (context.identitySeed == 0)
        return context.scene->createEntityWithState(name, true);
    // Names are not hashed, so renaming a node keeps its UUID, but a sibling inserted before it
    // shifts its index and changes the UUIDs of its whole subtree. Equal keys over equal trees ask
    // for equal UUIDs.
    const uint64_t above = parent ? parent->getUUID().value() : context.identitySeed;
    // The place sits in the top byte and the index in the low bits: child node 2 mixes in (2 <<
    // 56) ^ 2, mesh part 2 (3 << 56) ^ 2, so the two differ under one parent.
    uint64_t id = mixIdentity(mixIdentity(above) ^ (static_cast<uint64_t>(place) << 56) ^ index);
    if (id == 0)
        id = 1;
    return context.scene->createEntityWithUUIDState(UUID(id), name, true);
}

Math::Matrix4x4 toMatrix(const aiMatrix4x4& a)
{
    return ToEngineMatrix(a);
}

// Keeps the four largest influences per vertex, normalised to sum 1.
std::vector<SkinWeight> skinWeights(const aiMesh* source, const Skeleton& skeleton)
{
    std::vector<SkinWeight> weights(source->mNumVertices);
    for (unsigned b = 0; b < source->mNumBones; ++b) {
        const aiBone* bone = source->mBones[b];
        if (!bone || bone->mName.length == 0 || !bone->mWeights)
            continue;
        // Influences of bones the skeleton lacks are dropped; the final normalisation spreads
        // their share over the rest.
        const int32_t index = skeleton.getBoneIndex(bone->mName.C_Str());
        if (index < 0)
            continue;
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            const aiVertexWeight& influence = bone->mWeights[w];
            // Written as a negation so that a NaN weight is dropped as well.
            if (influence.mVertexId >= source->mNumVertices || !(influence.mWeight > 0.0f))
                continue;
            SkinWeight& target = weights[influence.mVertexId];
            int slot = -1;
            for (int s = 0; s < 4 && slot < 0; ++s)
                if (target.weights[s] <= 0.0f)
                    slot = s;
            // All four slots are taken: the smallest gives way to a larger influence, and on a tie
            // the earlier one stays. With 0.4, 0.3, 0.15 and 0.05 stored, 0.1 replaces 0.05; the
            // sum 0.95 then scales them to about 0.42, 0.32, 0.16 and 0.11.
            if (slot < 0) {
                int smallest = 0;
                for (int s = 1; s < 4; ++s)
                    if (target.weights[s] < target.weights[smallest])
                        smallest = s;
                if (influence.mWeight <= target.weights[smallest])
                    continue;
                slot = smallest;
            }
            target.joints[slot] = static_cast<uint32_t>(index);
            target.weights[slot] = influence.mWeight;
        }
    }
    for (SkinWeight& weight : weights) {
        const float sum
            = 0.0f + weight.weights[0] + weight.weights[1] + weight.weights[2] + weight.weights[3];
        if (sum > 0.0f)
            for (float& w : weight.weights)
                w /= sum;
    }
    return weights;
}

// A null source gives an empty mesh, which importReadModel uses to fill the place of a mesh it
// rejected. Vertices are copied one to one, as both the face indices and the skin weights address
// them by Assimp's numbers.
std::shared_ptr<Mesh> convertMesh(const aiMesh* source, const Skeleton* skeleton)
{
    auto mesh = std::make_shared<Mesh>();
    if (!source)
        return mesh;
    if (source->mName.length > 0)
        mesh->setName(source->mName.C_Str());
    std::vector<Vertex> vertices;
    vertices.reserve(source->mNumVertices);
    // Tangents count only together with bitangents; a file with just one of them is treated as
    // having neither.
    const bool frames = source->mTangents && source->mBitangents;
    for (unsigned i = 0; i < source->mNumVertices; ++i) {
        Vertex v {};
        const aiVector3D& p = source->mVertices[i];
        v.position = {p.x, p.y, p.z};
        v.normal = source->mNormals
            ? Math::Vector3(source->mNormals[i].x, source->mNormals[i].y, source->mNormals[i].z)
            : Math::Vector3(0.0f, 1.0f, 0.0f);
        if (source->mTextureCoords[0])
            v.uv0 = {source->mTextureCoords[0][i].x, source->mTextureCoords[0][i].y};
        // Without a second UV set the first is repeated here; hasExplicitLightmapUVs below tells
        // the two cases apart.
        v.uv1 = source->mTextureCoords[1]
            ? Math::Vector2(source->mTextureCoords[1][i].x, source->mTextureCoords[1][i].y)
            : v.uv0;
        if (frames) {
            v.tangent = {source->mTangents[i].x, source->mTangents[i].y, source->mTangents[i].z};
            v.bitangent = {source->mBitangents[i].x, source->mBitangents[i].y, source->mBitangents[i].z};
        }
        v.color = source->mColors[0] ? Math::Vector4(source->mColors[0][i].r, source->mColors[0][i].g,
                      source->mColors[0][i].b, source->mColors[0][i].a)
                                     : Math::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        vertices.push_back(v);
    }
    std::vector<uint32_t> indices;
    indices.reserve(size_t(source->mNumFaces) * 3);
    for (unsigned f = 0; f < source->mNumFaces; ++f) {
        const aiFace& face = source->mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        // Assimp validates its own output, but a face naming a missing vertex would be drawn out of bounds.
        if (face.mIndices[0] >= source->mNumVertices || face.mIndices[1] >= source->mNumVertices
            || face.mIndices[2] >= source->mNumVertices)
            continue;
        indices.insert(indices.end(), face.mIndices, face.mIndices + 3);
    }
    // Flag first: the vertex setter keeps an authored second UV set only then.
    mesh->hasExplicitLightmapUVs = source->mTextureCoords[1] != nullptr && source->mNumVertices > 0;
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    // After the setters, since normals and tangents are computed from the mesh's own vertices and
    // triangles.
    if (!source->mNormals || source->mNumVertices == 0)
        mesh->calculateNormals();
    // Tangents follow the direction of the first UV set, so none are computed without one.
    if ((!frames || source->mNumVertices == 0) && source->mTextureCoords[0] && source->mNumVertices > 0)
        mesh->calculateTangents();
    // Weights refer to bones by the skeleton's numbers, so without a skeleton the mesh stays
    // unskinned even if the file has weights.
    if (skeleton && source->mBones && source->mNumBones > 0)
        mesh->setSkinWeights(skinWeights(source, *skeleton));
    return mesh;
}

std::string meshLabel(const aiMesh* mesh, unsigned index)
{
    if (mesh && mesh->mName.length > 0)
        return "'" + std::string(mesh->mName.C_Str()) + "'";
    return "#" + std::to_string(index);
}

bool HasNonFinitePosition(const aiMesh* mesh)
{
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        const aiVector3D& p = mesh->mVertices[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return true;
    }
    return false;
}

/// Whether `source` is drawable: logs why it is not. Index k of `model`.
bool CheckMesh(const aiScene* model, unsigned k, const std::string& path)
{
    // A rejected mesh keeps its index: importReadModel stores false and an empty mesh in its
    // place.
    const aiMesh* source = model->mMeshes[k];
    if (!source)
        return false;
    if (IsSkeletonDisplayMesh(model, k)) {
        Log::info("ModelImporter", "Skipped the skeleton display mesh Assimp made for " + path);
        return false;
    }
    // One NaN or infinite coordinate refuses the whole mesh, not just the faces that use it.
    if (source->mVertices && HasNonFinitePosition(source)) {
        Log::error("ModelImporter",
            "Refused mesh " + meshLabel(source, k) + " of " + path + ": non-finite vertex position");
        return false;
    }
    // Points have one index and lines two, so one face with three or more is enough and ends the
    // search.
    bool triangles = false;
    for (unsigned f = 0; f < source->mNumFaces && !triangles; ++f)
        triangles = source->mFaces[f].mNumIndices >= 3;
    if (!triangles) {
        Log::info("ModelImporter",
            "Skipped mesh " + meshLabel(source, k) + " of " + path + ": lines or points only");
        return false;
    }
    return true;
}

bool NameIn(const std::string& name, const auto* const* items, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        if (items[i] && name == items[i]->mName.C_Str())
            return true;
    return false;
}

/// One line naming the animation that the model's clips do not carry:
/// channels of nodes outside the skeleton (rigid, camera or light motion),
/// and mesh or morph channels.
void ReportUnimportedAnimation(const aiScene* model, const Skeleton* skeleton, const std::string& path)
{
    std::string listed;
    for (unsigned a = 0; a < model->mNumAnimations; ++a) {
        const aiAnimation* animation = model->mAnimations[a];
        if (!animation)
            continue;
        bool node = false, camera = false, light = false;
        for (unsigned c = 0; c < animation->mNumChannels && animation->mChannels; ++c) {
            const aiNodeAnim* channel = animation->mChannels[c];
            if (!channel)
                continue;
            const std::string name = channel->mNodeName.C_Str();
            if (skeleton && skeleton->getBoneIndex(name) >= 0)
                continue;
            // Assimp links a camera or light to its node by equal names, so the channel's node
            // name reveals the kind.
            if (model->mCameras && NameIn(name, model->mCameras, model->mNumCameras))
                camera = true;
            else if (model->mLights && NameIn(name, model->mLights, model->mNumLights))
                light = true;
            else
                node = true;
        }
        const bool morph = animation->mNumMeshChannels > 0 || animation->mNumMorphMeshChannels > 0;
        std::string kinds;
        for (const auto& [present, kind] : {std::pair {node, "node animation"}, {camera, "camera animation"},
                 {light, "light animation"}, {morph, "morph animation"}})
            if (present)
                kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
        if (kinds.empty())
            continue;
        const std::string name
            = animation->mName.length > 0 ? animation->mName.C_Str() : "#" + std::to_string(a);
        listed += (listed.empty() ? "" : "; ") + name + " (" + kinds + ")";
    }
    if (!listed.empty())
        Log::info("ModelImporter", "Animation not imported from " + path + ": " + listed);
}

ModelMeshReference* addReference(Entity* entity, ModelImport& context)
{
    auto* ref = entity->addComponent<ModelMeshReference>();
    ref->sourcePath = context.modelPath;
    ref->sourceGuid = AssetDatabase::getInstance().registerAsset(context.modelPath, "model");
    ref->importOptions = context.settings;
    return ref;
}

// The matrix is split into position, rotation and scale, so any shear in it cannot be carried
// over. The quaternion is passed by member because Assimp keeps w first, while the call here gives
// it last.
void setLocalTransform(Entity* entity, const aiMatrix4x4& matrix)
{
    aiVector3D scaling, position;
    aiQuaternion rotation;
    matrix.Decompose(scaling, rotation, position);
    Transform* transform = entity->getTransform();
    transform->setLocalPosition({position.x, position.y, position.z});
    transform->setLocalRotation(Math::Quaternion(rotation.x, rotation.y, rotation.z, rotation.w));
    transform->setLocalScale({scaling.x, scaling.y, scaling.z});
    transform->markDirty();
}

std::string nodeName(const aiNode* node)
{
    return node->mName.length > 0 ? node->mName.C_Str() : "Node";
}

// Both the node walk and the merge build names here, so the LOD filter judges a mesh by the same
// text in either. `Mesh` counts as no name: node Door with two such meshes yields Door_Mesh_0 and
// Door_Mesh_1, with a single one Door_Mesh.
std::string meshEntityName(const aiNode* node, const Mesh& mesh, unsigned position)
{
    if (!mesh.name.empty() && mesh.name != "Mesh")
        return mesh.name;
    std::string name = nodeName(node) + "_Mesh";
    if (node->mNumMeshes > 1)
        name += "_" + std::to_string(position);
    return name;
}

// Creates one entity per node and one child entity per mesh of it. `entity` is given only for the
// root, which importReadModel has made already; otherwise the node's entity is created under
// `parent`. `place` is the node's index among its siblings and feeds its UUID.
void ImportNodeRecursive(
    const aiNode* node, ModelImport& context, Entity* parent, Entity* entity, unsigned place)
{
    if (!node || !context.scene)
        return;
    // When merging, a branch without a skinned mesh gets no entities, as buildStaticMerge bakes
    // its geometry into entities under the root. The given root entity is exempt, because the
    // merged meshes hang below it.
    if (!entity && context.settings.mergeStaticMeshes
        && !NodeHasSkinnedMesh(node, context.skinned, context.skinnedNodes))
        return;
    const std::string name = nodeName(node);
    if (!entity) {
        entity = createImportedEntity(context, name, parent, ImportPlace::Node, place);
        if (!entity)
            return;
        entity->getTransform()->setParent(parent ? parent->getTransform() : nullptr, false);
    }
    setLocalTransform(entity, node->mTransformation);

    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        // Several nodes may name the same mesh; their entities then share one Mesh object.
        const unsigned k = node->mMeshes[i];
        // Merged statics go to the merge.
        if (k >= context.meshes.size() || !context.usable[k]
            || (context.settings.mergeStaticMeshes && !context.skinned[k]))
            continue;
        const aiMesh* source = context.model->mMeshes[k];
        const unsigned materialIndex = source ? source->mMaterialIndex : 0;
        auto material = materialIndex < context.materials.size() ? context.materials[materialIndex]
                                                                 : Material::CreateDefault();
        const std::string meshName = meshEntityName(node, *context.meshes[k], i);
        if (!ShouldImportLOD(name + " " + meshName, context.settings.onlyLOD0))
            continue;
        Entity* child = createImportedEntity(context, meshName, entity, ImportPlace::MeshPart, i);
        if (!child)
            continue;
        child->getTransform()->setParent(entity->getTransform(), false);
        auto* renderer = child->addComponent<MeshRenderer>();
        renderer->setMesh(context.meshes[k]);
        renderer->setMaterial(material);
        const bool weighted = context.meshes[k]->hasSkinWeights;
        // This child keeps its MeshRenderer and gets a SkinnedMeshRenderer beside it, with the
        // skeleton and clips that the import's skinned meshes have in common.
        if (weighted && context.skeleton) {
            auto* skinned = child->addComponent<SkinnedMeshRenderer>();
            skinned->setMesh(context.meshes[k]);
            skinned->setMaterial(material);
            skinned->setSkeleton(context.skeleton);
            if (!context.clips.empty()) {
                skinned->setAnimationClips(context.clips);
                skinned->rebuildAnimationClipList(true);
                skinned->setPlaying(true);
            }
        }
        context.imported[k] = true;
        ModelMeshReference* ref = addReference(child, context);
        ref->skinned = weighted;
        ref->meshIndex = static_cast<int32_t>(k);
        ref->materialIndex = static_cast<int32_t>(materialIndex);
        ref->meshName = meshName;
    }
    // The index counts null and skipped children too, so leaving one out does not change the UUIDs
    // of its siblings.
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        ImportNodeRecursive(node->mChildren[c], context, entity, nullptr, c);
}

struct MergedStaticMesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
};

Math::Vector3 transformDirection(const Math::Matrix4x4& normalMatrix, const Math::Vector3& v)
{
    Math::Vector3 out = normalMatrix.transformDirection(v);
    // Scale in the matrix changes the length, so unit length is restored; a zero vector passes
    // unchanged instead of being divided by zero.
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    return length > 0.0f ? out * (1.0f / length) : out;
}

// Collects the meshes the node walk left out, descending with the accumulated transform. A mesh
// used by two nodes is appended twice, once for each position.
void BuildStaticMergeRecursive(const aiNode* node, const aiMatrix4x4& parentGlobal,
    const Math::Matrix4x4& inverseRoot, ModelImport& context, std::map<uint32_t, MergedStaticMesh>& groups)
{
    if (!node)
        return;
    const aiMatrix4x4 global = parentGlobal * node->mTransformation;
    // Vertices go to model space and back into the root's: with the root moved by 5 and a child by
    // 2, global is 7 and bake is 2, and the root entity adds its 5 again.
    const Math::Matrix4x4 bake = inverseRoot * toMatrix(global);
    const Math::Matrix4x4 normalMatrix = bake.normalMatrix();
    const std::string name = nodeName(node);
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const unsigned k = node->mMeshes[i];
        if (k >= context.meshes.size() || !context.usable[k] || context.skinned[k]
            || !context.model->mMeshes[k])
            continue;
        const Mesh& mesh = *context.meshes[k];
        if (!ShouldImportLOD(name + " " + meshEntityName(node, mesh, i), context.settings.onlyLOD0))
            continue;
        MergedStaticMesh& group = groups[context.model->mMeshes[k]->mMaterialIndex];
        if (mesh.vertices.empty() || mesh.indices.empty())
            continue;
        // Taken before the vertices are appended: in a group of 24, index 3 of the new mesh
        // becomes 27.
        const auto base = static_cast<uint32_t>(group.vertices.size());
        for (Vertex v : mesh.vertices) {
            v.position = bake.transformPoint(v.position);
            v.normal = transformDirection(normalMatrix, v.normal);
            v.tangent = transformDirection(normalMatrix, v.tangent);
            v.bitangent = transformDirection(normalMatrix, v.bitangent);
            group.vertices.push_back(v);
        }
        for (uint32_t index : mesh.indices)
            group.indices.push_back(base + index);
        context.imported[k] = true;
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        BuildStaticMergeRecursive(node->mChildren[c], global, inverseRoot, context, groups);
}

void buildStaticMerge(ModelImport& context, Entity* root, const std::string& rootName)
{
    // The root entity already carries the root node's transform, which setLocalTransform gave it.
    // Without the inverse it would apply to the merged geometry twice.
    aiMatrix4x4 rootGlobal = context.model->mRootNode->mTransformation;
    for (const aiNode* p = context.model->mRootNode->mParent; p; p = p->mParent)
        rootGlobal = p->mTransformation * rootGlobal;
    const Math::Matrix4x4 inverseRoot = toMatrix(rootGlobal).inversed();
    std::map<uint32_t, MergedStaticMesh> groups;
    BuildStaticMergeRecursive(context.model->mRootNode, aiMatrix4x4(), inverseRoot, context, groups);
    for (auto& [materialIndex, group] : groups) {
        if (group.vertices.empty() || group.indices.empty())
            continue;
        auto mesh = std::make_shared<Mesh>();
        mesh->setName(rootName + "_Static");
        mesh->setVertices(std::move(group.vertices));
        mesh->setIndices(std::move(group.indices));
        auto material = materialIndex < context.materials.size() ? context.materials[materialIndex]
                                                                 : Material::CreateDefault();
        const std::string entityName
            = material->name.empty() ? rootName + "_Static" : rootName + " " + material->name;
        // The material index serves as the place index, so with a seed a group keeps its UUID even
        // when other groups turn out empty.
        Entity* entity
            = createImportedEntity(context, entityName, root, ImportPlace::MergedStatic, materialIndex);
        if (!entity)
            continue;
        entity->getTransform()->setParent(root->getTransform(), false);
        auto* renderer = entity->addComponent<MeshRenderer>();
        renderer->setMesh(mesh);
        renderer->setMaterial(material);
        ModelMeshReference* ref = addReference(entity, context);
        ref->meshName = mesh->name;
        // No single source mesh stands behind a merged one, hence -1.
        ref->meshIndex = -1;
        ref->materialIndex = static_cast<int32_t>(materialIndex);
        ref->merged = true;
    }
}

void addAnimator(Entity* root, const std::vector<std::shared_ptr<AnimationClip>>& clips)
{
    std::vector<AnimatorState> states;
    // One state per clip, even for a null entry, so a state's position equals its clip index.
    // Clips with equal names stay distinct by that index.
    for (size_t i = 0; i < clips.size(); ++i) {
        AnimatorState state;
        state.name = clips[i] && !clips[i]->name.empty() ? clips[i]->name : "Clip " + std::to_string(i);
        state.clipIndex = static_cast<int32_t>(i);
        states.push_back(std::move(state));
    }
    auto* animator = root->addComponent<Animator>();
    animator->setStates(states);
    animator->autoPlay = true;
    animator->setDefaultBlendDuration(0.25f);
}

} // namespace

bool ModelImporter::ImportPathAllowed(const std::string& root, const std::string& path)
{
    // An empty root means no restriction; importRuntimeModel therefore refuses one itself before
    // it relies on this test.
    if (root.empty())
        return true;
    std::error_code ec;
    // Links and `..` are resolved on both sides before comparing, and a path that cannot be
    // resolved is refused. weakly_canonical also accepts a path whose last parts do not exist.
    const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
    if (ec)
        return false;
    const fs::path canonicalPath = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    // Compared by path component: for root /game, /game2/a.fbx gives ../game2/a.fbx and is
    // refused, though the strings share a prefix. An empty result, as between two Windows drives,
    // is refused too.
    const fs::path relative = canonicalPath.lexically_relative(canonicalRoot);
    return !relative.empty() && *relative.begin() != "..";
}

ModelRead ModelImporter::readModel(
    const std::string& path, const ModelImportSettings& settings, std::stop_token stop)
{
    ModelRead read;
    read.path = path;
    read.settings = settings;
    // Leaves the read without a scene and with a problem text that is never empty, since
    // importReadModel and SceneCommands::readModel tell failure by that text.
    auto refuse = [&](const std::string& problem) {
        Log::error("ModelImporter", "Failed to read: " + path + " (" + problem + ")");
        // Copied before `read` is moved out, because `problem` may refer to read.message.error
        // inside it.
        read.problem = problem.empty() ? std::string("the model could not be read") : problem;
        read.message.scene.reset();
        return std::move(read);
    };
    if (path.empty()) {
        Log::error("ModelImporter", "Empty model path");
        read.problem = "Empty model path";
        return read;
    }
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    ModelReadRequest request;
    request.path = path;
    // Only a run-time import confines the read to a root; editor reads leave both fields unset.
    if (t_runtimeImport) {
        request.allowedRoot = t_runtimeImport->root;
        request.modelFolder = folder.string();
    }
    request.flattenFbxPivots = true;
    request.scale = settings.scale;
    // Read plain and validated first: post-processing trusts the structure and its counts.
    request.readFlags = aiProcess_ValidateDataStructure;
    request.postProcess = true;
    request.postProcessFlags = aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices | aiProcess_Triangulate
        | aiProcess_GenSmoothNormals | aiProcess_ImproveCacheLocality | aiProcess_GlobalScale;
    // These two steps join meshes and collapse nodes, which would lose the hierarchy the setting
    // asks to keep.
    if (!settings.preserveNodeHierarchy)
        request.postProcessFlags |= aiProcess_OptimizeMeshes | aiProcess_OptimizeGraph;
    if (settings.flipUVs)
        request.postProcessFlags |= aiProcess_FlipUVs;
    // Judged from the file's size and first bytes, so a refused file never reaches Assimp.
    if (const ModelFileCheck check = ModelFileCheck::run(path); !check.problem.empty())
        return refuse(check.problem);
    // In a worker process: a reader that hangs or crashes costs only this import.
    read.message = ModelSceneReader::read(request, stop);
    const aiScene* model = read.message.scene.get();
    if (!model || !model->mRootNode)
        return refuse(read.message.error);
    return read;
}

Entity* ModelImporter::importModel(
    Scene* scene, const std::string& path, const ModelImportSettings& settings, const std::string& rootName)
{
    if (!scene)
        return nullptr;
    return importReadModel(scene, readModel(path, settings), rootName);
}

Entity* ModelImporter::importModel(Scene* scene, const std::string& path, const ModelImportSettings& settings,
    const std::string& rootName, const std::string& identityKey)
{
    if (!scene)
        return nullptr;
    return importReadModel(scene, readModel(path, settings), rootName, identityKey);
}

Entity* ModelImporter::importReadModel(Scene* scene, const ModelRead& read, const std::string& rootName)
{
    // This is how importRuntimeModel's key arrives without passing through importModel's
    // parameters; editor imports get an empty key and random UUIDs.
    const std::string identityKey = t_runtimeImport ? t_runtimeImport->identityKey : std::string();
    return importReadModel(scene, read, rootName, identityKey);
}

Entity* ModelImporter::importReadModel(
    Scene* scene, const ModelRead& read, const std::string& rootName, const std::string& identityKey)
{
    // Done before the checks, so a run-time read that failed still lists the files it touched.
    for (const std::string& touched : read.message.touchedFiles)
        RecordImportDependency(touched);
    const aiScene* model = read.message.scene.get();
    if (!scene || !read.problem.empty() || !model || !model->mRootNode)
        return nullptr;
    const std::string& path = read.path;
    const ModelImportSettings& settings = read.settings;
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";

    // Borrows the Assimp scene from `read` for the length of this call; what the entities keep are
    // the shared meshes, materials, skeleton and clips built below.
    ModelImport context;
    context.scene = scene;
    context.model = model;
    context.modelPath = path;
    context.settings = settings;
    context.modelFolder = folder.string();
    context.assetRoot = t_runtimeImport ? t_runtimeImport->root : std::string();
    context.identitySeed = identitySeedFor(identityKey);

    // Run-time imports leave guid empty, so neither these settings nor the record at the end are
    // stored for them.
    if (!t_runtimeImport) {
        AssetDatabase& assets = AssetDatabase::getInstance();
        context.guid = assets.registerAsset(path, "model");
        if (!context.guid.empty())
            assets.updateModelImportSettings(context.guid, settings);
    }
    if (Renderer* renderer = SceneSerializerHooks::engineRenderer())
        context.textureLoader = renderer->getTextureLoader();
    if (!context.textureLoader)
        Log::error("ModelImporter", "Texture loader unavailable; importing without textures");

    // The skeleton comes first, as clips and skin weights are built against it.
    context.skeleton = BuildSkeleton(model);
    if (context.skeleton)
        context.clips = BuildAnimations(model, *context.skeleton, fs::path(path).stem().string());
    ReportUnimportedAnimation(model, context.skeleton.get(), path);

    // Each model mesh adds one entry to the four vectors, usable or not, so Assimp's mesh index
    // addresses all of them.
    for (unsigned i = 0; i < model->mNumMeshes; ++i) {
        const aiMesh* source = model->mMeshes[i];
        const bool usable = CheckMesh(model, i, path);
        context.meshes.push_back(
            usable ? convertMesh(source, context.skeleton.get()) : convertMesh(nullptr, nullptr));
        context.usable.push_back(usable);
        context.imported.push_back(false);
        // `usable` is tested first, as it is false for a null source.
        context.skinned.push_back(usable && source->mBones && source->mNumBones > 0);
    }
    for (unsigned i = 0; i < model->mNumMaterials; ++i)
        context.materials.push_back(BuildMaterial(context, model->mMaterials[i]));
    if (context.materials.empty())
        context.materials.push_back(Material::CreateDefault());

    std::string name = rootName;
    if (name.empty())
        name = fs::path(path).stem().string();
    if (name.empty())
        name = model->mRootNode->mName.C_Str();
    if (name.empty())
        name = "Model";
    // From here on the scene changes; a failure up to this point leaves it without new entities.
    Entity* root = createImportedEntity(context, name, nullptr, ImportPlace::Root, 0);
    if (!root)
        return nullptr;
    ImportNodeRecursive(model->mRootNode, context, nullptr, root, 0);
    if (context.skeleton && !context.clips.empty())
        addAnimator(root, context.clips);
    if (settings.mergeStaticMeshes)
        buildStaticMerge(context, root, name);

    // Counted after both the walk and the merge, which set the flags; a mesh used by several nodes
    // counts once.
    const auto imported = std::count(context.imported.begin(), context.imported.end(), true);
    if (imported > 0)
        Log::info("ModelImporter", "Imported " + std::to_string(imported) + " mesh(es) from " + path);
    else if (model->mNumMeshes > 0)
        Log::info("ModelImporter", "Imported no meshes from " + path + ": its " + std::to_string(model->mNumMeshes)
                + " were skipped or refused");
    else
        Log::info("ModelImporter", "Imported no meshes from " + path + ": the file has none");
    if (!context.guid.empty())
        AssetDatabase::getInstance().recordImportForGuid(context.guid);
    return root;
}

Entity* ModelImporter::importRuntimeModel(Scene* scene, const std::string& path,
    const ModelImportSettings& settings, const std::string& allowedRoot,
    std::vector<std::string>* dependencies)
{
    return importRuntimeModel(scene, path, settings, allowedRoot, dependencies, std::string());
}

Entity* ModelImporter::importRuntimeModel(Scene* scene, const std::string& path,
    const ModelImportSettings& settings, const std::string& allowedRoot,
    std::vector<std::string>* dependencies, const std::string& identityKey)
{
    // Cleared before any refusal, so the caller never sees entries of an earlier import.
    if (dependencies)
        dependencies->clear();
    if (allowedRoot.empty() || !ImportPathAllowed(allowedRoot, path))
        return nullptr;
    std::error_code ec;
    // Absolute, so that every file Assimp derives from it resolves the same way.
    fs::path absolute = fs::weakly_canonical(path, ec);
    if (ec)
        return nullptr;
    // Holds copies of the root and key, and lives until this call returns; t_runtimeImport must
    // not point at it longer.
    const RuntimeImportScope scope {allowedRoot, dependencies, identityKey};
    // Kept so that an import started within another hands the outer scope back.
    const RuntimeImportScope* previous = t_runtimeImport;
    t_runtimeImport = &scope;
    Entity* root = nullptr;
    try {
        // Empty root name: the root entity is named after the file. The identity key travels in
        // the scope.
        root = importModel(scene, absolute.string(), settings, {});
    } catch (...) {
        // An exception would otherwise leave the thread pointing at a destroyed scope, which later
        // imports would read.
        t_runtimeImport = previous;
        throw;
    }
    t_runtimeImport = previous;
    return root;
}

} // namespace Solvarin
