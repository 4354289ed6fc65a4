/*
 * Forwards model import calls to ModelImporter and adds two readers of its own: one takes
 * animation clips from a file for a skeleton that already exists, the other copies one embedded
 * image out of a model. Both go through ModelSceneReader, and the Assimp scene they get lives only
 * until they return. The clip reader judges a file by bone names first and by bind pose second,
 * and a rejection logs the figures behind it. A static initialiser hands three functions to the
 * serializer's hooks.
 */
#include "Serialization/SceneCommands.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "Import/ModelImporter.h"
#include "Import/ModelSceneReader.h"
#include "Import/ModelSkeletonBuilder.h"
#include "Serialization/SceneSerializerHooks.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

// The import commands of `SceneCommands`; records reach them through the serializer's import hooks.
namespace Solvarin {

Entity* SceneCommands::importModel(
    Scene* scene, const std::string& path, const ModelImportSettings& settings, const std::string& rootName)
{
    return ModelImporter::importModel(scene, path, settings, rootName);
}

std::shared_ptr<const ModelRead> SceneCommands::readModel(
    const std::string& path, const ModelImportSettings& settings, std::string& problem, std::stop_token stop)
{
    // `problem` is overwritten on success too, with an empty text, so a caller gets either a read
    // or a reason.
    auto read = std::make_shared<ModelRead>(ModelImporter::readModel(path, settings, std::move(stop)));
    problem = read->problem;
    if (!problem.empty())
        return nullptr;
    return read;
}

Entity* SceneCommands::importReadModel(Scene* scene, const ModelRead& read, const std::string& rootName)
{
    return ModelImporter::importReadModel(scene, read, rootName);
}

Entity* SceneCommands::importRuntimeModel(Scene* scene, const std::string& path,
    const ModelImportSettings& settings, const std::string& allowedRoot,
    std::vector<std::string>* dependencies)
{
    return ModelImporter::importRuntimeModel(scene, path, settings, allowedRoot, dependencies);
}

Entity* SceneCommands::importRuntimeModel(Scene* scene, const std::string& path,
    const ModelImportSettings& settings, const std::string& allowedRoot,
    std::vector<std::string>* dependencies, const std::string& identityKey)
{
    return ModelImporter::importRuntimeModel(scene, path, settings, allowedRoot, dependencies, identityKey);
}

namespace {

std::string parentName(const Skeleton& skeleton, const Bone& bone)
{
    // Names are compared rather than indices, as two skeletons may number the same bones
    // differently; a root bone yields an empty name.
    const Bone* parent
        = bone.parentIndex >= 0 ? skeleton.getBone(static_cast<uint32_t>(bone.parentIndex)) : nullptr;
    return parent ? parent->name : std::string();
}

float length(const Math::Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

std::vector<std::shared_ptr<AnimationClip>> SceneCommands::importAnimationClipsForSkeleton(
    const std::string& path, const Skeleton& skeleton, const ModelImportSettings& settings)
{
    if (path.empty() || skeleton.bones.empty())
        return {};
    ModelReadRequest request;
    request.path = path;
    request.flattenFbxPivots = true;
    request.scale = settings.scale;
    request.readFlags = aiProcess_ValidateDataStructure | aiProcess_GlobalScale;
    const ModelWireMessage read = ModelSceneReader::read(request);
    const aiScene* source = read.scene.get();
    if (!source || source->mNumAnimations == 0 || !source->mAnimations) {
        Log::error("AnimationImporter", "Failed to read clips: " + path + " (" + read.error + ")");
        return {};
    }

    // A set, so a node moved by several clips counts once.
    std::set<std::string> animated;
    for (unsigned a = 0; a < source->mNumAnimations; ++a) {
        const aiAnimation* animation = source->mAnimations[a];
        for (unsigned c = 0; animation && animation->mChannels && c < animation->mNumChannels; ++c)
            if (const aiNodeAnim* channel = animation->mChannels[c]; channel && channel->mNodeName.length > 0)
                animated.insert(channel->mNodeName.C_Str());
    }
    const size_t A = animated.size();
    const size_t M = static_cast<size_t>(std::count_if(animated.begin(), animated.end(),
        [&](const std::string& name) { return skeleton.getBoneIndex(name) >= 0; }));
    // Three quarters of the animated names must be bones of `skeleton`: 3 of 4 pass, 2 of 3 (0.67)
    // do not. Testing A == 0 first keeps the division defined.
    bool rejected = A == 0 || double(M) / double(A) < 0.75 || M < std::min<size_t>(A, 3);

    size_t C = 0, S = 0, H = 0;
    double P = 0.0, R = 0.0;
    if (!rejected) {
        // A file that yields no skeleton of its own is judged by names alone.
        const std::shared_ptr<Skeleton> own = BuildSkeleton(source);
        if (own && !own->bones.empty()) {
            S = own->bones.size();
            double positionSum = 0.0, rotationSum = 0.0;
            for (const Bone& bone : own->bones) {
                const int32_t index = skeleton.getBoneIndex(bone.name);
                if (index < 0)
                    continue;
                const Bone& target = skeleton.bones[static_cast<size_t>(index)];
                ++C;
                if (parentName(*own, bone) != parentName(skeleton, target))
                    ++H;
                Math::Vector3 ts, tt, ss, st;
                Math::Quaternion qs, qt;
                DecomposeTRS(bone.localBind, ts, qs, ss);
                DecomposeTRS(target.localBind, tt, qt, st);
                // A quaternion and its negative are the same rotation, hence the absolute value.
                // Rounding can lift the dot product above 1, where acos gives NaN; a dot of 0.7071
                // becomes 90 degrees.
                const float dot = std::fabs(qs.x * qt.x + qs.y * qt.y + qs.z * qt.z + qs.w * qt.w);
                rotationSum += 2.0 * std::acos(std::min(1.0f, dot)) * 57.29578;
                const Math::Vector3 delta(ts.x - tt.x, ts.y - tt.y, ts.z - tt.z);
                // Offset error relative to the longer of the two: lengths 1 and 2 on one axis give
                // 1 / 2 = 0.5. The floor of 0.01 keeps two zero offsets from dividing by zero.
                positionSum += length(delta) / std::max({length(ts), length(tt), 0.01f});
            }
            if (C > 0) {
                P = positionSum / double(C);
                R = rotationSum / double(C);
            }
            // With C == 0 the first ratio already rejects, so the divisions by C are not reached.
            // Parents and poses count only above five shared bones; of ten, two different parents
            // pass and three reject. A pose rejects only when both averages are too large.
            rejected = double(C) / double(S) < 0.75 || (C > 5 && double(H) / double(C) > 0.2)
                || (C > 5 && P > 0.6 && R > 50.0);
        }
    }
    if (rejected) {
        std::ostringstream line;
        line << "Rejected incompatible animation source: " << path << " | animated matches " << M << "/" << A
             << " | skeleton matches " << C << "/" << S << " | hierarchy mismatches " << H
             << " | avg bind pos ratio " << P << " | avg bind rot deg " << R;
        Log::error("AnimationImporter", line.str());
        return {};
    }
    // The clips are built against `skeleton`; the file's own one served only for the comparison.
    return BuildAnimations(source, skeleton, std::filesystem::path(path).stem().string());
}

namespace {

// Copies the image out, because the scene that owns the pixels is freed on return; each call reads
// the whole model again.
bool readEmbeddedImage(const std::string& modelPath, size_t index, EmbeddedModelImage& image)
{
    ModelReadRequest request;
    request.path = modelPath;
    const ModelWireMessage read = ModelSceneReader::read(request);
    const aiScene* scene = read.scene.get();
    if (!scene || index >= scene->mNumTextures || !scene->mTextures || !scene->mTextures[index]
        || !scene->mTextures[index]->pcData)
        return false;
    const aiTexture& texture = *scene->mTextures[index];
    image.width = texture.mWidth;
    image.height = texture.mHeight;
    image.formatHint.assign(texture.achFormatHint, strnlen(texture.achFormatHint, HINTMAXTEXTURELEN));
    const auto* bytes = reinterpret_cast<const uint8_t*>(texture.pcData);
    // Assimp marks a compressed image by height 0 and puts its byte count in mWidth; otherwise a
    // texel takes 4 bytes, so 64 x 32 gives 8192. Widening to size_t first avoids 32-bit overflow.
    image.bytes.assign(bytes, bytes + (texture.mHeight == 0 ? size_t(texture.mWidth)
                                                             : size_t(texture.mWidth) * texture.mHeight * 4));
    return true;
}

// At library load, before anything reads a scene.
[[maybe_unused]] const bool s_importHooksInstalled = [] {
    // Runs during static initialisation, so the table behind imports() has to be usable whatever
    // the order in which source files initialise.
    SceneImportHooks& hooks = SceneSerializerHooks::imports();
    hooks.importModel = SceneCommands::importModel;
    hooks.importAnimationClipsForSkeleton = SceneCommands::importAnimationClipsForSkeleton;
    hooks.readEmbeddedImage = readEmbeddedImage;
    return true;
}();

} // namespace

} // namespace Solvarin
