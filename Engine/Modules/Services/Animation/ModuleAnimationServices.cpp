/*
 * Exposes the skinned renderer of a module's entity through one table: rig, clip and bone
 * descriptions, playback state, cross-fades, and poses as matrices. A call finds the renderer from
 * the owner afresh and checks its arguments before it changes anything, so only the scratch
 * buffers persist between calls. Poses are sampled into per-thread scratch, turned into the wanted
 * space by buildPose and copied out; applyPose goes the opposite way, from the module's matrices
 * through the same scratch to the renderer. Names leave through copyAnimationName, which lets a
 * caller ask for the size first.
 */
#include "Modules/Services/Animation/ModuleAnimationServices.h"

#include "Animation/AnimationClip.h"
#include "Animation/AnimationLocalPose.h"
#include "Animation/Skeleton.h"
#include "Core/Math/Matrix4x4.h"
#include "Modules/Services/Animation/ModuleAnimationAccess.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace Solvarin {

namespace {

using ModuleAnimation::renderer;
using Modules::Host::run;

// The matrices cross the boundary as they are: both are 16 floats, column by column.
static_assert(sizeof(Math::Matrix4x4) == sizeof(SVMatrix4) && std::is_trivially_copyable_v<Math::Matrix4x4>,
    "a pose matrix copies as an SVMatrix4");

// Covers the seven flags of playbackFlags, bits 0 to 6: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127. An
// eighth flag needs a wider mask, or writePlayback refuses it.
constexpr uint32_t kPlaybackFlagMask = 127;

SVMatrix4 matrixRecord(const Math::Matrix4x4& matrix)
{
    SVMatrix4 out;
    std::memcpy(out.m, matrix.m, sizeof out.m);
    return out;
}

// Sampling and applying reuse these per thread; they only grow.
struct AnimationScratch {
    AnimationLocalPose pose;
    // samplePose and applyPose share the matrices, so their content holds only until the next call
    // on the same thread.
    std::vector<Math::Matrix4x4> matrices;
};

// Out of line: inlined, every use of the reference would ask the dynamic loader for the
// thread-local block again.
[[gnu::noinline]] AnimationScratch& animationScratch()
{
    thread_local AnimationScratch s;
    return s;
}

// Not negative (-0 accepted) and finite.
bool validSeconds(float seconds)
{
    return std::isfinite(seconds) && seconds >= 0.0f;
}

// A loaded clip of the renderer's list at an unsigned index.
const AnimationClip* loadedClip(const SkinnedMeshRenderer& skin, uint64_t clip)
{
    // Null both for an index past the end and for a slot that holds no clip, so one test in the
    // caller covers both.
    return clip < skin.clips.size() ? skin.clips[size_t(clip)].get() : nullptr;
}

// The text protocol of the describe slots: *length is the text's bytes with the NUL; a null buffer
// with capacity 0 is a size query; a short buffer gets nothing.
int32_t copyAnimationName(const std::string& text, char* buffer, size_t capacity, size_t* length)
{
    *length = text.size() + 1;
    if (!buffer)
        return capacity == 0 ? 1 : 0;
    // A name of four characters needs 5 bytes: capacity 4 is refused with the length set to 5, and
    // no cut-off name is written.
    if (capacity < *length)
        return 0;
    std::memcpy(buffer, text.c_str(), *length);
    return 1;
}

int32_t describeRig(uint64_t owner, SVAnimationRigInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            const SkinnedMeshRenderer* skin = info ? renderer(owner) : nullptr;
            if (!skin || !skin->skeleton)
                return 0;
            const Skeleton& skeleton = *skin->skeleton;
            const size_t bones = skeleton.bones.size();
            // A root index outside the bone list is reported as -1, so the module is not handed an
            // index it cannot look up.
            const int32_t root
                = skeleton.rootIndex >= 0 && size_t(skeleton.rootIndex) < bones ? skeleton.rootIndex : -1;
            *info = SVAnimationRigInfo {static_cast<uint32_t>(bones),
                static_cast<uint32_t>(skin->clips.size()), root, matrixRecord(skeleton.globalInverse)};
            return 1;
        },
        info);
}

// The describe slots: the record and *length zeroed, the item found and its record filled by
// `describe` (null when refused), then its name copied.
template<class Info, class Describe>
int32_t describeNamed(
    uint64_t owner, Info* info, char* name, size_t capacity, size_t* length, Describe&& describe)
{
    return run<int32_t>(
        0,
        [&] {
            // info and length are tested before describe fills the record or copyAnimationName
            // writes the length. The name pointer refers into the renderer's data and is used up
            // within this same call.
            const SkinnedMeshRenderer* skin = info && length ? renderer(owner) : nullptr;
            const std::string* text = skin ? describe(*skin, *info) : nullptr;
            return text ? copyAnimationName(*text, name, capacity, length) : 0;
        },
        info, length);
}

int32_t describeClip(
    uint64_t owner, uint32_t clip, SVAnimationClipInfo* info, char* name, size_t capacity, size_t* length)
{
    return describeNamed(owner, info, name, capacity, length,
        [&](const SkinnedMeshRenderer& skin, SVAnimationClipInfo& out) -> const std::string* {
            const AnimationClip* found = loadedClip(skin, clip);
            if (!found)
                return nullptr;
            out.durationSeconds = found->getDurationSeconds();
            return &found->name;
        });
}

int32_t describeBone(
    uint64_t owner, uint32_t bone, SVAnimationBoneInfo* info, char* name, size_t capacity, size_t* length)
{
    return describeNamed(owner, info, name, capacity, length,
        [&](const SkinnedMeshRenderer& skin, SVAnimationBoneInfo& out) -> const std::string* {
            const Bone* found = skin.skeleton ? skin.skeleton->getBone(bone) : nullptr;
            if (!found)
                return nullptr;
            out = SVAnimationBoneInfo {
                found->parentIndex, matrixRecord(found->localBind), matrixRecord(found->inverseBind)};
            return &found->name;
        });
}

uint32_t playbackFlags(const SkinnedMeshRenderer& skin)
{
    // Position in the array is the bit number, so the order must match the SV_ANIMATION_ flags
    // that writePlayback tests. A renderer that is playing and looping, with the rest off, gives 1
    // + 2 = 3.
    const bool bits[] = {skin.playing, skin.looping, skin.rootMotionEnabled, skin.rootMotionPosition,
        skin.rootMotionRotation, skin.drivenByAnimator, skin.externalPoseOverrideEnabled};
    uint32_t flags = 0;
    for (size_t i = 0; i < std::size(bits); ++i)
        flags |= bits[i] ? 1u << i : 0u;
    return flags;
}

int32_t readPlayback(uint64_t owner, SVAnimationPlayback* playback)
{
    return run<int32_t>(
        0,
        [&] {
            // A negative clipIndex comes out as a large unsigned number, -1 as 4294967295;
            // writePlayback turns it back into a negative and refuses it.
            const SkinnedMeshRenderer* skin = playback ? renderer(owner) : nullptr;
            if (!skin)
                return 0;
            *playback = SVAnimationPlayback {
                static_cast<uint32_t>(skin->clipIndex), playbackFlags(*skin), skin->time, skin->speed};
            return 1;
        },
        playback);
}

int32_t writePlayback(uint64_t owner, const SVAnimationPlayback* playback)
{
    return run<int32_t>(0, [&] {
        SkinnedMeshRenderer* skin = playback ? renderer(owner) : nullptr;
        if (!skin)
            return 0;
        // Works on a copy, so the values checked are the values stored.
        const SVAnimationPlayback in = *playback;
        const int32_t clip = static_cast<int32_t>(in.clip);
        // Speed only has to be finite, so a negative one passes; time must also be at least 0.
        if (clip < 0 || !loadedClip(*skin, uint32_t(clip)) || in.flags > kPlaybackFlagMask
            || !validSeconds(in.time) || !std::isfinite(in.speed))
            return 0;
        // Last step that can refuse, so it runs before any other field is changed. Naming the clip
        // already active skips the switch.
        if (clip != skin->clipIndex && !skin->setActiveClipIndex(clip))
            return 0;
        const auto bit = [&](uint32_t flag) { return (in.flags & flag) != 0; };
        skin->playing = bit(SV_ANIMATION_PLAYING);
        skin->looping = bit(SV_ANIMATION_LOOPING);
        skin->rootMotionEnabled = bit(SV_ANIMATION_ROOT_MOTION);
        skin->rootMotionPosition = bit(SV_ANIMATION_ROOT_MOTION_POSITION);
        skin->rootMotionRotation = bit(SV_ANIMATION_ROOT_MOTION_ROTATION);
        skin->drivenByAnimator = bit(SV_ANIMATION_DRIVEN_BY_ANIMATOR);
        skin->externalPoseOverrideEnabled = bit(SV_ANIMATION_EXTERNAL_POSE);
        // Root motion restarts from the next sample instead of jumping to the new time.
        skin->rootMotionSampled = false;
        skin->rootMotionLastTime = 0.0f;
        skin->time = in.time;
        skin->speed = in.speed;
        return 1;
    });
}

int32_t crossFadeClip(uint64_t owner, uint32_t clip, float fadeSeconds, float startTime, int32_t loop)
{
    return run<int32_t>(0, [&] {
        SkinnedMeshRenderer* skin = renderer(owner);
        if (!skin || !loadedClip(*skin, clip) || !validSeconds(fadeSeconds) || !validSeconds(startTime))
            return 0;
        return skin->crossFadeToClipAtTime(int(clip), fadeSeconds, startTime, loop != 0) ? 1 : 0;
    });
}

// One matrix per bone of `pose` in `space` into `out`.
void buildPose(const Skeleton& skeleton, const AnimationLocalPose& pose, uint32_t space,
    std::vector<Math::Matrix4x4>& out)
{
    if (space != SV_POSE_LOCAL) {
        BuildGlobalPose(skeleton, pose, out);
        // The form the renderer skins with, built in place so the scratch is all it needs.
        if (space == SV_POSE_SKINNING) {
            // Each global matrix is already complete, so overwriting out[i] does not disturb
            // another bone. The order of the product matters: globalInverse stays on the left and
            // inverseBind on the right.
            for (size_t i = 0; i < out.size() && i < skeleton.bones.size(); ++i)
                out[i] = skeleton.globalInverse * out[i] * skeleton.bones[i].inverseBind;
        }
    } else {
        // The pose's three arrays must be equally long, since the translations alone set the
        // count.
        out.resize(pose.translations.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = Math::Matrix4x4::TRS(pose.translations[i], pose.rotations[i], pose.scales[i]);
    }
}

int32_t samplePose(uint64_t owner, int32_t clip, float time, int32_t loop, uint32_t space,
    SVMatrix4* matrices, size_t capacity, size_t* count)
{
    return run<int32_t>(
        0,
        [&] {
            const SkinnedMeshRenderer* skin = count ? renderer(owner) : nullptr;
            if (!skin || clip < -1 || !skin->skeleton || !validSeconds(time) || space < SV_POSE_LOCAL
                || space > SV_POSE_SKINNING)
                return 0;
            // -1 stands for no clip: SampleLocalPose then gets a null clip, while a clip index
            // that is not loaded is refused.
            const AnimationClip* sampled = clip == -1 ? nullptr : loadedClip(*skin, uint32_t(clip));
            if (clip != -1 && !sampled)
                return 0;
            const Skeleton& skeleton = *skin->skeleton;
            const size_t bones = skeleton.bones.size();
            *count = bones;
            // The count is already set, so a null buffer with capacity 0 serves as a size query.
            if (!matrices)
                return capacity == 0 ? 1 : 0;
            if (capacity < bones)
                return 0;
            AnimationScratch& s = animationScratch();
            SampleLocalPose(skeleton, sampled, time, loop != 0, s.pose);
            buildPose(skeleton, s.pose, space, s.matrices);
            // The copy below takes one matrix per bone, so a pose with fewer would make it read
            // past the scratch.
            if (s.matrices.size() != bones)
                return 0;
            std::memcpy(static_cast<void*>(matrices), s.matrices.data(), bones * sizeof(SVMatrix4));
            return 1;
        },
        count);
}

int32_t applyPose(uint64_t owner, const SVMatrix4* matrices, size_t count)
{
    return run<int32_t>(0, [&] {
        SkinnedMeshRenderer* skin = matrices ? renderer(owner) : nullptr;
        if (!skin || !skin->skeleton || count != skin->skeleton->bones.size())
            return 0;
        // Checks 16 floats per matrix, 800 for 50 bones, before the renderer sees one; a single
        // NaN or infinity refuses the whole pose.
        const float* first = matrices->m;
        if (!std::all_of(first, first + 16 * count, [](float v) { return std::isfinite(v); }))
            return 0;
        AnimationScratch& s = animationScratch();
        // The renderer gets a vector, hence the copy; the scratch keeps its memory, so a rig of
        // the same size needs no new allocation next time.
        s.matrices.resize(count);
        std::memcpy(static_cast<void*>(s.matrices.data()), matrices, count * sizeof(SVMatrix4));
        skin->applyBoneMatrices(s.matrices);
        return 1;
    });
}

int32_t readBoneWorldMatrix(uint64_t owner, uint32_t bone, SVMatrix4* matrix)
{
    return run<int32_t>(
        0,
        [&] {
            const SkinnedMeshRenderer* skin = matrix ? renderer(owner) : nullptr;
            // Read as i32, so -1 passes this test and is refused by the renderer.
            const int32_t index = static_cast<int32_t>(bone);
            if (!skin || !skin->skeleton || int64_t(index) >= int64_t(skin->skeleton->bones.size()))
                return 0;
            // Filled locally, so the caller's matrix is written only once the renderer has
            // answered.
            Math::Matrix4x4 world;
            if (!skin->getRenderedBoneWorldMatrix(index, world))
                return 0;
            *matrix = matrixRecord(world);
            return 1;
        },
        matrix);
}

// Filled by position: the struct's size and the version come first, then the functions in the
// order of its fields.
const SVAnimationService kAnimationTable {sizeof(SVAnimationService), 1, describeRig, describeClip,
    describeBone, readPlayback, writePlayback, crossFadeClip, samplePose, applyPose, readBoneWorldMatrix};

} // namespace

const SVAnimationService* ModuleAnimation::api()
{
    return &kAnimationTable;
}

} // namespace Solvarin
