// The creature's rendered body on the real ground: foot bones and skinned sole vertices, ground probes
// under the feet, the rendered root's height and the two-bone foot IK that plants the feet while walking.

#include "Gameplay/Creatures/EnemyController.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ActorContactBones.h"
#include "Physics/PhysicsRaycastHit.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>

namespace Solvarin {
namespace {

using Math::Vector3;

std::string feetLower(const std::string& text)
{
    std::string out(text);
    // The unsigned parameter matters: tolower is undefined for negative char values, which bytes
    // outside ASCII can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Letters and digits only, lower-cased: "Left_Foot" and "LeftFoot" meet as "leftfoot".
std::string feetCompact(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c))
            out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

// A null token never matches; an empty one matches every bone.
bool feetTokenMatch(const char* token, const std::string& lowerName)
{
    // Only the token is lowered here; callers pass a bone name that is already lower-cased.
    return token && lowerName.find(feetLower(token)) != std::string::npos;
}

// The part after the last ':' lower-cased (empty matches), contained in the lower-cased chain root.
bool feetRootMatches(const char* profileName, const std::string& chainRoot)
{
    // "rig:LeftUpLeg" is reduced to "leftupleg" and so matches a chain root named "LeftUpLeg" or
    // "other:LeftUpLeg". A null name ends up empty and matches too.
    std::string rest = profileName ? profileName : "";
    if (const size_t colon = rest.rfind(':'); colon != std::string::npos)
        rest = rest.substr(colon + 1);
    rest = feetLower(rest);
    return rest.empty() || feetLower(chainRoot).find(rest) != std::string::npos;
}

// The first of the three names decides: null or empty means that the leg has no chain.
bool feetHasRoot(const char* const (&chain)[3]) { return chain[0] && chain[0][0]; }

std::string feetName(const char* name) { return name ? name : ""; }

// World point of one sample with the current bone matrices; false when it cannot be placed.
bool feetSamplePoint(const RenderedFootGrounding::Sample& sample, const Scene* scene, Vector3& out)
{
    // The renderer is looked up again for each sample, and the vertex index is checked against its
    // present mesh, so a sample whose renderer is gone or whose mesh has become smaller is
    // skipped.
    const auto* renderer = sample.renderer.resolveAs<SkinnedMeshRenderer>(scene);
    const Entity* owner = renderer ? renderer->getEntity() : nullptr;
    if (!owner || !owner->getTransform() || !renderer->mesh || sample.vertex >= renderer->mesh->vertices.size())
        return false;
    Vector3 local;
    if (!renderer->skinLocalPointUsingVertex(
            static_cast<size_t>(sample.vertex), renderer->mesh->vertices[sample.vertex].position, local))
        return false;
    out = owner->getTransform()->getWorldMatrix().transformPoint(local);
    return true;
}

// Divides world heights into the root's local space: 0.1 in the world under a parent scaled by 2
// is 0.05 locally. Only the x scale is read, and the floor of 0.001 prevents a division by zero.
float feetParentScale(const Transform& root)
{
    const Transform* parent = root.getParent();
    return parent ? std::max(std::fabs(parent->getScale().x), 0.001f) : 1.0f;
}

} // namespace

// Null for a constraint that configureFootIK did not claim, which keeps the per-frame update from
// writing to a foot IK set up by something else.
IKConstraint* EnemyController::ownedFootIK() const
{
    if (!footIKOwned)
        return nullptr;
    const Entity* entity = getEntity();
    return footIK.resolveAs<IKConstraint>(entity ? entity->getScene() : nullptr);
}

// Throws away everything derived from the motor profile: copied bone names, foot state, sole
// offset, bone matches and vertex samples. The last two are rebuilt when next needed.
void EnemyController::refreshFootProfile()
{
    const SVActorMotorProfile& profile = motor();
    leftFootNames.clear();
    rightFootNames.clear();
    for (int i = 0; i < 4; ++i) {
        if (profile.leftFootBones[i])
            leftFootNames.emplace_back(profile.leftFootBones[i]);
        if (profile.rightFootBones[i])
            rightFootNames.emplace_back(profile.rightFootBones[i]);
    }
    for (FootSide& side : feet)
        side = FootSide {};
    // Makes the next update probe at once, provided the profile's probe rate is above 0.
    probeTimer = 0.0f;
    soleOffset = profile.initialSoleOffset;
    soleMeasured = false;
    samplesBound = false;
    // The cached matches are keyed by skeleton and not by name, so new names on the same skeleton
    // would otherwise keep the old bones.
    footBoneMatches[0] = footBoneMatches[1] = FootBoneMatch {};
    grounding.reset();
    leftSoleSamples.clear();
    rightSoleSamples.clear();
    handSamples.clear();
}

void EnemyController::configureFootIKWhenPlaying()
{
    // Setup may add a component to the entity, so outside play it is only noted;
    // updateFootGrounding catches up on its first run while playing.
    footIKPending = !SceneManager::getInstance().isPlaying();
    if (!footIKPending)
        configureFootIK();
}

// Finds or adds the entity's IK constraint, decides whether the creature may drive it, and gives
// it the profile's leg chains.
void EnemyController::configureFootIK()
{
    footIKPending = false;
    Entity* entity = getEntity();
    if (!entity)
        return;
    const SVActorMotorProfile& profile = motor();
    IKConstraint* constraint = entity->getComponent<IKConstraint>();
    const ComponentRef found = ComponentRef::of(constraint);
    // Ownership carries over only while the entity still has the same constraint instance as
    // before.
    bool owned = constraint && found.instanceId == footIK.instanceId && footIKOwned;
    footIK = found;

    // With no leg chain in the profile, an owned constraint is silenced but kept, and a foreign
    // one is left alone.
    if (!feetHasRoot(profile.leftLegChain) && !feetHasRoot(profile.rightLegChain)) {
        if (owned && constraint) {
            constraint->weight = 0.0f;
            constraint->rightWeight = 0.0f;
        }
        footIKOwned = owned;
        return;
    }
    if (!constraint) {
        constraint = entity->addComponent<IKConstraint>();
        if (constraint)
            constraint->runtimeOnly = true;
        footIK = ComponentRef::of(constraint);
        owned = constraint != nullptr;
    } else if (!owned) {
        // An existing constraint is claimed when both its roots are blank or both fit the
        // profile's. Otherwise it belongs to another setup and its bones and weights stay
        // untouched.
        const bool empty = constraint->root.empty() && constraint->rightRoot.empty();
        owned = empty
            || (feetRootMatches(profile.leftLegChain[0], constraint->root)
                && feetRootMatches(profile.rightLegChain[0], constraint->rightRoot));
    }
    footIKOwned = owned;
    if (!owned || !constraint)
        return;
    const std::string left[3] = {feetName(profile.leftLegChain[0]), feetName(profile.leftLegChain[1]),
        feetName(profile.leftLegChain[2])};
    const std::string right[3] = {feetName(profile.rightLegChain[0]), feetName(profile.rightLegChain[1]),
        feetName(profile.rightLegChain[2])};
    // Bones are set only when a name differs, so configuring again with the same chains does not
    // rebind them.
    if (constraint->root != left[0] || constraint->mid != left[1] || constraint->end != left[2])
        constraint->setBones(left[0], left[1], left[2]);
    if (constraint->rightRoot != right[0] || constraint->rightMid != right[1] || constraint->rightEnd != right[2])
        constraint->setRightBones(right[0], right[1], right[2]);
    // Zero leaves the legs to the animation until updateFootGrounding plants a foot.
    constraint->weight = 0.0f;
    constraint->rightWeight = 0.0f;
}

// Collects the vertices that make up each sole and the hands, judged by how much skin weight they
// take from bones whose names contain the profile's tokens. Runs once; a renderer without a mesh
// or skeleton at that moment is passed over until refreshFootProfile clears the mark.
void EnemyController::bindSurfaceSamples()
{
    if (samplesBound)
        return;
    const SVActorMotorProfile& profile = motor();
    const float threshold = profile.skinWeightThreshold;
    // Set before the threshold test, so switched-off sampling is not looked at again each frame
    // either.
    samplesBound = true;
    // A threshold of 0 (or not a number) would take every weighted vertex: sole and hand sampling is off.
    if (!(threshold > 0.0f))
        return;
    for (const SkinnedMeshRenderer* renderer : skinnedMeshes) {
        if (!renderer || !renderer->mesh || !renderer->skeleton)
            continue;
        const Skeleton& skeleton = *renderer->skeleton;
        // Classes per bone: bit 0 left sole, bit 1 right sole, bit 2 hand.
        std::vector<uint8_t> classes(skeleton.bones.size(), 0);
        for (size_t b = 0; b < skeleton.bones.size(); ++b) {
            const std::string name = feetLower(skeleton.bones[b].name);
            if (feetTokenMatch(profile.leftSoleTokens[0], name) || feetTokenMatch(profile.leftSoleTokens[1], name))
                classes[b] |= 1u;
            if (feetTokenMatch(profile.rightSoleTokens[0], name) || feetTokenMatch(profile.rightSoleTokens[1], name))
                classes[b] |= 2u;
            if (feetTokenMatch(profile.handToken, name))
                classes[b] |= 4u;
        }
        const ComponentRef ref = ComponentRef::of(renderer);
        const std::vector<SkinWeight>& weights = renderer->mesh->skinWeights;
        for (size_t v = 0; v < weights.size(); ++v) {
            // Weights add up over all bones of a class: with a threshold of 0.5, a vertex held 0.3
            // by the foot and 0.3 by the toe is taken, though neither bone would be enough alone.
            // A bone in two classes counts for both.
            float sums[3] = {0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 4; ++k) {
                const uint32_t joint = weights[v].joints[k];
                // Joint indices beyond the skeleton are ignored instead of reading past the class
                // list.
                if (joint >= classes.size())
                    continue;
                for (int c = 0; c < 3; ++c)
                    if (classes[joint] & (1u << c))
                        sums[c] += weights[v].weights[k];
            }
            if (sums[0] > threshold)
                leftSoleSamples.push_back({ref, static_cast<uint64_t>(v)});
            if (sums[1] > threshold)
                rightSoleSamples.push_back({ref, static_cast<uint64_t>(v)});
            if (sums[2] > threshold)
                handSamples.push_back({ref, static_cast<uint64_t>(v)});
        }
    }
}

// The order of the names is the priority: the first name that fits any bone wins, even if a later
// one would fit an earlier bone.
int32_t EnemyController::matchFootBone(const Skeleton& skeleton, const std::vector<std::string>& names)
{
    for (const std::string& candidate : names) {
        const std::string lower = feetLower(candidate);
        const std::string compact = feetCompact(candidate);
        for (const Bone& bone : skeleton.bones)
            if (feetLower(bone.name) == lower || (!compact.empty() && feetCompact(bone.name) == compact))
                return skeleton.getBoneIndex(bone.name);
    }
    return -1;
}

// Rebuilds a bone's world matrix from the main mesh's skinning matrices. The cache works only for
// the member name lists themselves, recognised by address; a copy of one would be searched on each
// call.
bool EnemyController::computeBoneWorld(const std::vector<std::string>& names, Math::Matrix4x4& out) const
{
    const SkinnedMeshRenderer* mesh = skinnedMesh;
    if (!mesh || !mesh->isEnabled() || !mesh->getEntity() || !mesh->getEntity()->getTransform() || !mesh->skeleton)
        return false;
    const Skeleton& skeleton = *mesh->skeleton;
    // The two foot lists keep their match per skeleton: names are compared once, not every frame.
    const int side = &names == &leftFootNames ? 0 : &names == &rightFootNames ? 1 : -1;
    int32_t index = -1;
    if (side >= 0) {
        FootBoneMatch& cached = footBoneMatches[side];
        // The bone count is compared as well, in case another skeleton sits at the same address. A
        // failed match is stored as -1, so missing bones are not searched for each frame.
        if (cached.skeleton != &skeleton || cached.boneCount != skeleton.bones.size()) {
            cached = {&skeleton, skeleton.bones.size(), matchFootBone(skeleton, names)};
        }
        index = cached.bone;
    } else {
        index = matchFootBone(skeleton, names);
    }
    if (index < 0 || size_t(index) >= mesh->boneMatrices.size() || size_t(index) >= skeleton.bones.size())
        return false;
    // A skinning matrix is the global inverse times the bone's pose times its inverse bind.
    // Multiplying by the inverse of the outer two, each on its own side, leaves the pose, which
    // the mesh's transform then takes to the world.
    out = mesh->getEntity()->getTransform()->getWorldMatrix() * skeleton.globalInverse.inversed()
        * mesh->boneMatrices[size_t(index)] * skeleton.bones[size_t(index)].inverseBind.inversed();
    return true;
}

bool EnemyController::computeContactBoneWorld(const char* const (&names)[4], Math::Matrix4x4& out) const
{
    if (!skinnedMesh || !skinnedMesh->isEnabled() || !skinnedMesh->skeleton)
        return false;
    const int32_t bone = ActorContactBones::resolve(*skinnedMesh->skeleton, names);
    // A resolved bone can still fail here, so `out` may be used only when this returns true.
    return bone >= 0 && skinnedMesh->getRenderedBoneWorldMatrix(bone, out);
}

// Merges the world boxes of all enabled skinned meshes. When it returns false, the outputs are
// still inside out and must not be used.
bool EnemyController::computeTightSkinnedBounds(Vector3& outMin, Vector3& outMax) const
{
    outMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    outMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    for (const SkinnedMeshRenderer* renderer : skinnedMeshes) {
        const Entity* owner = renderer ? renderer->getEntity() : nullptr;
        if (!owner || !renderer->isEnabled() || !owner->getTransform() || !renderer->mesh)
            continue;
        Vector3 lo = renderer->mesh->bounds.min, hi = renderer->mesh->bounds.max;
        // Bounds that follow the current pose replace the mesh's stored ones whenever they are
        // valid.
        if (renderer->dynamicBoundsValid) {
            lo = renderer->dynamicBoundsMin;
            hi = renderer->dynamicBoundsMax;
        }
        // Skips an inverted box, and one holding a value that is not a number, before it can spoil
        // the merged result.
        if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
            continue;
        const Math::Matrix4x4& world = owner->getTransform()->getWorldMatrix();
        Vector3 wmin {FLT_MAX, FLT_MAX, FLT_MAX}, wmax {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        // The three bits of the index choose low or high per axis: corner 5 takes high x, low y
        // and high z. All eight are needed because a rotated box has its extremes at any of them.
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p = world.transformPoint(
                {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z});
            wmin = Vector3::Min(wmin, p);
            wmax = Vector3::Max(wmax, p);
        }
        const float margin = renderer->boundsPadding;
        wmin -= Vector3 {margin, margin, margin};
        wmax += Vector3 {margin, margin, margin};
        // The world height of a 0.05 local margin comes off a tall box's bottom and top.
        const float h = 0.05f * (std::fabs(world(0, 1)) + std::fabs(world(1, 1)) + std::fabs(world(2, 1)));
        // A box not taller than both trims together keeps its height, since trimming would turn it
        // inside out. For an upright, unscaled mesh h is 0.05, so a height of 1.80 becomes 1.70.
        if (wmax.y - wmin.y > 2.0f * h) {
            wmin.y += h;
            wmax.y -= h;
        }
        outMin = Vector3::Min(outMin, wmin);
        outMax = Vector3::Max(outMax, wmax);
        any = true;
    }
    return any;
}

// World height of the lowest sole vertex, with side 0 for left and any other value for right.
// FLT_MAX means that no sample could be placed, and callers must test for it.
float EnemyController::visibleFootSoleY(int side)
{
    bindSurfaceSamples();
    const Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    float lowest = FLT_MAX;
    for (const RenderedFootGrounding::Sample& sample : side == 0 ? leftSoleSamples : rightSoleSamples) {
        Vector3 point;
        if (feetSamplePoint(sample, scene, point))
            lowest = std::min(lowest, point.y);
    }
    return lowest;
}

// Binds the samples on first use, which is why this overload is not const. Returns -FLT_MAX when
// no hand sample can be placed.
float EnemyController::renderedHandFront(const Vector3& direction)
{
    bindSurfaceSamples();
    const Scene* scene = getEntity() ? getEntity()->getScene() : nullptr;
    float front = -FLT_MAX;
    for (const RenderedFootGrounding::Sample& sample : handSamples) {
        Vector3 point;
        if (feetSamplePoint(sample, scene, point))
            front = std::max(front, point.dot(direction));
    }
    return front;
}

// Keeps the rendered body on the ground. A lying or crawling body is set down by its bounds;
// otherwise rays under the feet move the rendered root, and the foot IK then holds feet at their
// contact points while walking or running.
void EnemyController::updateFootGrounding(float dt)
{
    if (footIKPending && SceneManager::getInstance().isPlaying())
        configureFootIK();
    IKConstraint* ik = ownedFootIK();
    // Used on the early exits: without it the last weights would keep pulling the legs to old
    // plant points.
    auto dropWeights = [ik] {
        if (ik) {
            ik->weight = 0.0f;
            ik->rightWeight = 0.0f;
        }
    };
    Entity* entity = getEntity();
    Scene* scene = entity ? entity->getScene() : nullptr;
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (!renderedRoot || !entity || !world) {
        dropWeights();
        return;
    }
    const SVActorMotorProfile& profile = motor();
    const uint32_t mask = characterController ? characterController->collisionMask & 0x7FFFFFFFu : 0x7FFFFFFFu;
    const float scale = feetParentScale(*renderedRoot);
    // Both branches below ease from this height, so the correction builds up over frames instead
    // of jumping.
    const float y0 = renderedRoot->getLocalPosition().y;
    const float rootHeight = driverSettings.renderedRootHeight;

    std::string clipName;
    // The clip name is checked besides the state, so a crawl or death clip playing in another
    // state is still grounded as a resting body.
    if (skinnedMesh && currentClip >= 0 && size_t(currentClip) < skinnedMesh->clips.size()
        && skinnedMesh->clips[size_t(currentClip)])
        clipName = feetLower(skinnedMesh->clips[size_t(currentClip)]->name);
    const bool resting = state == State::Knockdown || state == State::Dead || locomotionMode == LocomotionMode::Crawl
        || crawlCommitted || clipName.find("crawl") != std::string::npos
        || clipName.find("death") != std::string::npos || clipName.find("dying") != std::string::npos
        || clipName.find("dead") != std::string::npos;
    if (resting) {
        dropWeights();
        if (!skinnedMesh || !transform)
            return;
        PhysicsRaycastHit hit;
        Vector3 boundsMin, boundsMax;
        // The ray runs from 2.4 above the creature to 2.4 below it and passes over the creature's
        // own entity.
        if (!world->raycast(transform->getPosition() + Vector3::Up * 2.4f, Vector3::Down, 4.8f, hit, mask, false, entity)
            || !computeTightSkinnedBounds(boundsMin, boundsMax))
            return;
        // Brings the lowest point of the body to 0.004 above the ground: with ground at 0 and a
        // bottom at -0.2 the root rises by 0.204. The outer clamp keeps the result near the
        // configured root height.
        const float delta = std::clamp(hit.point.y + 0.004f - boundsMin.y, -1.25f, 0.72f);
        const float target = std::clamp(y0 + delta / scale, rootHeight - 1.1f, rootHeight + 0.24f);
        const float rate = state == State::Dead ? 24.0f : 18.0f;
        Vector3 local = renderedRoot->getLocalPosition();
        // An exponential ease covers the same distance over a given time at any frame rate. At
        // rate 18 and 60 frames a second, each frame closes about 26 percent of the gap; at the
        // dead body's 24 it is about 33.
        local.y = y0 + (target - y0) * (1.0f - std::exp(-dt * rate));
        renderedRoot->setLocalPosition(local);
        renderedRoot->markDirty();
        return;
    }

    const float distance = targetDistance();
    // Nearer targets get the profile's nearer probe rate; a rate of 10 means new rays every 0.1
    // seconds.
    const float rate = distance <= profile.nearProbeDistance ? profile.nearProbeRate
        : distance <= profile.farProbeDistance              ? profile.midProbeRate
                                                            : profile.farProbeRate;
    // A rate of 0 (or one that is not finite) never makes the probes due.
    probeTimer -= dt;
    bool due = false;
    if (probeTimer <= 0.0f && rate > 0.0f && std::isfinite(rate)) {
        due = true;
        probeTimer = 1.0f / rate;
    }

    Math::Matrix4x4 bones[2];
    const bool found[2] = {computeBoneWorld(leftFootNames, bones[0]), computeBoneWorld(rightFootNames, bones[1])};
    float lowestFoot = FLT_MAX;
    for (int s = 0; s < 2; ++s)
        if (found[s])
            lowestFoot = std::min(lowestFoot, bones[s].getTranslation().y);

    // Bit 5 of the flags measures the sole offset from the pose, as the lowest foot bone's height
    // above the body's lowest point. It is tried each frame until a value is accepted and then
    // kept until the profile is refreshed.
    if ((profile.flags & 32u) && found[0] && found[1] && !soleMeasured) {
        Vector3 boundsMin, boundsMax;
        if (computeTightSkinnedBounds(boundsMin, boundsMax)) {
            const float d = lowestFoot - boundsMin.y;
            // The upper limit grows with the controller: a height of 1.8 gives 0.216 and so stays
            // at 0.24, a height of 2.5 allows 0.3. A larger gap is rejected, as when something
            // other than the feet is lowest.
            const float limit = characterController ? std::max(0.12f * characterController->height, 0.24f) : 0.24f;
            if (std::isfinite(d) && d >= 0.008f && d <= limit) {
                soleOffset = d;
                soleMeasured = true;
            }
        }
    }

    float correction = -FLT_MAX;
    for (int s = 0; s < 2; ++s) {
        if (!found[s])
            continue;
        FootSide& side = feet[s];
        const Vector3 foot = bones[s].getTranslation();
        float lift = soleOffset;
        // Bit 0 takes the bone's height above the sole from the skinned vertices each frame, so it
        // follows a tilted foot: bone at 0.12 and sole at 0.02 give 0.10. Without samples the
        // fixed offset stays.
        if (profile.flags & 1u) {
            const float sole = visibleFootSoleY(s);
            if (sole < FLT_MAX)
                lift = std::clamp(foot.y - sole, 0.0f, 0.6f);
        }
        side.footPosition = foot;
        // Between probes the last ground height is reused and only the offset to the moving foot
        // is renewed. A foot without ground casts a ray every frame, due or not.
        if (!due && side.groundHit) {
            side.probePoint.y = lift + side.groundY;
            side.footOffset = std::clamp(side.probePoint.y - foot.y, -0.18f, 0.18f);
        } else {
            PhysicsRaycastHit hit;
            if (world->raycast(foot + Vector3::Up * 0.42f, Vector3::Down, 1.15f, hit, mask, false, entity)) {
                side.groundY = hit.point.y;
                side.probePoint = {foot.x, lift + side.groundY, foot.z};
                // How far the foot has to move: ground at 0.10 plus a lift of 0.10 puts it at
                // 0.20, so a bone at 0.12 has an offset of 0.08.
                side.footOffset = std::clamp(side.probePoint.y - foot.y, -0.18f, 0.18f);
                side.groundHit = true;
            } else {
                side.groundHit = false;
            }
        }
        if (side.groundHit)
            correction = std::max(correction, side.footOffset);
    }
    // Neither foot has ground, for example in the air: the root keeps its height and the legs go
    // back to the animation.
    if (correction == -FLT_MAX) {
        dropWeights();
        return;
    }

    // The step per frame and the distance from the configured root height are both limited, so
    // repeated corrections cannot carry the body away.
    const float target = std::clamp(y0 + std::clamp(correction, -0.1f, 0.14f) / scale, rootHeight - 0.18f,
        rootHeight + 0.22f);
    Vector3 local = renderedRoot->getLocalPosition();
    local.y = y0 + (target - y0) * (1.0f - std::exp(-18.0f * dt));
    renderedRoot->setLocalPosition(local);
    renderedRoot->markDirty();

    // Checked only now, so a creature without its own foot IK still gets its root height.
    if (!ik)
        return;
    const bool walking = locomotionMode == LocomotionMode::Walk || locomotionMode == LocomotionMode::Run;
    // The length test comes before the division below; a missing clip has length 0 and so gets no
    // phase.
    const bool phaseValid = state == State::Chase && walking && clipLength > 0.05f && distance <= profile.plantDistance;
    // Keeps the fraction of the current cycle: time 2.7 in a clip of 1.2 is 2.25 cycles, so the
    // phase is 0.25.
    const float phase = phaseValid ? clipTime / clipLength - std::floor(clipTime / clipLength) : 0.0f;
    // Used without locomotion rules: the left foot lands at 0.16 of the cycle and the right one
    // half a cycle later.
    std::pair<float, float> contacts {0.16f, 0.66f};
    if (boundLocomotionClient)
        contacts = boundLocomotionClient->getContactPhases(currentClip, locomotionMode == LocomotionMode::Run);
    const float window = locomotionMode == LocomotionMode::Run ? profile.runPhaseWindow : profile.walkPhaseWindow;
    const bool hasRoot[2] = {feetHasRoot(profile.leftLegChain), feetHasRoot(profile.rightLegChain)};
    for (int s = 0; s < 2; ++s) {
        FootSide& side = feet[s];
        const float contact = s == 0 ? contacts.first : contacts.second;
        const float gap = std::fabs(phase - contact);
        // The phase wraps around, so the shorter way counts: 0.95 and 0.16 lie 0.79 apart directly
        // but only 0.21 across the end of the cycle.
        const float d = std::min(gap, 1.0f - gap);
        const bool inRange = side.footOffset >= -0.075f && side.footOffset <= 0.11f;
        const bool eligible = phaseValid && hasRoot[s] && side.groundHit;
        bool holds = false;
        if (eligible && !side.planted) {
            // A foot is planted only near its contact phase and close to the ground. The point is
            // taken once and then stays fixed in the world while the body moves on.
            if (inRange && d <= window) {
                side.plantPoint = side.probePoint;
                side.planted = true;
                holds = true;
            }
        } else if (eligible) {
            const float dx = side.footPosition.x - side.plantPoint.x;
            const float dz = side.footPosition.z - side.plantPoint.z;
            // Looser than the conditions for planting, so a foot does not flicker between the two:
            // it holds until the animated foot is 0.4 away horizontally or more than 0.13 above
            // its ground position.
            holds = dx * dx + dz * dz < 0.16f && side.footOffset >= -0.13f;
            // Bit 1 lets the planted height follow later probes; x and z stay fixed.
            if (holds && (profile.flags & 2u))
                side.plantPoint.y = side.probePoint.y;
        }
        float goal = 0.0f;
        if (holds) {
            // A window of 0 counts every phase as at its edge.
            const float t = window > 0.0f ? std::min(d / window, 1.0f) : 1.0f;
            // The pull is strongest at the contact phase: 0.96 there, 0.84 halfway to the window's
            // edge and 0.72 from the edge on, for as long as the foot holds.
            goal = std::clamp(0.72f + 0.24f * (1.0f - t), 0.0f, 0.96f);
        } else {
            // The plant point is kept, so the fading weight still has a target and the foot eases
            // back into the animation.
            side.planted = false;
        }
        // Weight rises faster than it falls, so a foot grips quickly and lets go softly.
        const float r = goal > side.footWeight ? 22.0f : 13.0f;
        side.footWeight += (goal - side.footWeight) * (1.0f - std::exp(-dt * r));
    }
    ik->world = true;
    ik->rightWorld = true;
    // The plant points are world positions, so target entities are cleared. The main chain follows
    // foot 0, the left, and the right chain foot 1.
    ik->targetEntityUUID.clear();
    ik->rightTargetEntityUUID.clear();
    ik->target = feet[0].plantPoint;
    ik->weight = std::clamp(feet[0].footWeight, 0.0f, 1.0f);
    ik->rightTarget = feet[1].plantPoint;
    ik->rightWeight = std::clamp(feet[1].footWeight, 0.0f, 1.0f);
}

// Moves the rendered root by at most `maxStep` so that the lowest foot bone stands the profile's
// sole offset above the controller's bottom. Returns true once the step taken is no more than
// 0.015, so a caller can repeat it until the feet have settled.
bool EnemyController::snapVisualFeetToControllerGround(float maxStep)
{
    findDependencies();
    if (!renderedRoot || !transform || !characterController || !skinnedMesh)
        return false;
    Math::Matrix4x4 left, right;
    const bool hasLeft = computeBoneWorld(leftFootNames, left);
    const bool hasRight = computeBoneWorld(rightFootNames, right);
    if (!hasLeft && !hasRight)
        return false;
    // A foot that was not found counts as FLT_MAX and drops out of the minimum; at least one is
    // present here.
    const float lowest = std::min(hasLeft ? left.getTranslation().y : FLT_MAX,
        hasRight ? right.getTranslation().y : FLT_MAX);
    // The position is the controller's centre, and its shape is at least two radii tall: at y 1.0
    // a height of 1.8 puts the bottom at 0.1, while height 0.5 with radius 0.4 counts as 0.8.
    const float bottom = transform->getPosition().y
        - std::max(characterController->height, 2.0f * characterController->radius) * 0.5f;
    const float limit = std::max(maxStep, 0.01f);
    // With a bottom of 0.1, a sole offset of 0.08 and the lowest bone at 0.25, the root goes down
    // by 0.07. The limit is at least 0.01, even for a zero or negative step.
    const float delta = std::clamp(motor().initialSoleOffset + bottom - lowest, -limit, limit);
    Vector3 local = renderedRoot->getLocalPosition();
    local.y += delta / feetParentScale(*renderedRoot);
    renderedRoot->setLocalPosition(local);
    renderedRoot->markDirty();
    // The new height becomes the base for updateFootGrounding's limits and for activateEncounter's
    // reset, which would otherwise pull the root back. The next applyProjectSettings replaces it
    // with the record's value.
    driverSettings.renderedRootHeight = local.y;
    return std::fabs(delta) <= 0.015f;
}

} // namespace Solvarin
