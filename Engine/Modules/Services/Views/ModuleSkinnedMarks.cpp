/*
 * Puts wound marks on animated meshes so that they follow the skin. The slot validates the request
 * and passes it to the scene's SkinnedMarkBindings, where project rejects distant or fully
 * transparent targets, picks the bone blend of a sampled vertex near the hit, and stores the mark
 * in the space of the unposed mesh. The bindings remember which renderers were given a wound set,
 * and the oldest loses its set once there are more than kCapacity. The slot answers -1 for a bad
 * call, 0 when no mark was made and 1 when one was.
 */
#include "Modules/Services/Views/ModuleSkinnedMarks.h"

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector4.h"
#include "Core/Time.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Views/ModuleViewScenes.h"
#include "Modules/Services/Views/ModuleViews.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Meshes/SkinWoundSet.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Solvarin {

namespace {

// Caps the vertices examined per mark, so the cost stops growing with the size of the mesh.
constexpr uint32_t kMaxSamples = 128;
/// The render feature bits of wounded skinned draws.
constexpr uint8_t kWoundFeatureBits = 0x08 | 0x20;

std::unordered_map<const Scene*, SkinnedMarkBindings>& sceneMarkBindings()
{
    static auto* made = [] {
        ModuleViews::installSceneForget();
        return new std::unordered_map<const Scene*, SkinnedMarkBindings>();
    }();
    return *made;
}

bool validRequest(const SVSkinnedMarkRequest& r)
{
    using Modules::Host::finite;
    using Modules::Host::within;
    if (r.size != sizeof(SVSkinnedMarkRequest) || !finite({r.point.x, r.point.y, r.point.z})
        || !finite({r.direction.x, r.direction.y, r.direction.z}) || !within(r.radius, 0.0001f, 10000.0f)
        || !within(r.depth, 0.0001f, 10000.0f) || !within(r.reach, 0.0f, 10000.0f)
        || !within(r.intensity, 0.0f, 1.0f) || !std::isfinite(r.parameter))
        return false;
    // Finite components can still square to infinity, and tiny ones to zero, so the squared length
    // is judged on its own before addSkinnedMark divides by the length.
    const float squared
        = r.direction.x * r.direction.x + r.direction.y * r.direction.y + r.direction.z * r.direction.z;
    return Modules::Host::usableLength(squared);
}

// How far a value lies outside an interval: for 0 to 10, a value of 12 gives 2, -3 gives 3 and 5
// gives 0.
float excess(float value, float low, float high)
{
    return std::max({value - high, low - value, 0.0f});
}

int32_t addSkinnedMark(uint64_t owner, uint64_t target, const SVSkinnedMarkRequest* request)
{
    return Modules::Host::run<int32_t>(-1, [&] {
        Entity* self = ModuleViews::owner(owner);
        Entity* marked = ModuleViews::owner(target);
        if (!self || !marked || !request || !self->getScene() || marked->getScene() != self->getScene()
            || !validRequest(*request))
            return -1;
        Scene& scene = *self->getScene();
        auto& scenes = sceneMarkBindings();
        auto found = scenes.find(&scene);
        // The feature bits are raised along with the scene's first binding record, even if project
        // then makes no mark.
        if (found == scenes.end()) {
            found = scenes.emplace(&scene, SkinnedMarkBindings {}).first;
            scene.skinnedMarkFeatureBits |= kWoundFeatureBits;
        }
        const Math::Vector3 direction {request->direction.x, request->direction.y, request->direction.z};
        const Math::Vector3 d = direction / direction.length();
        return found->second.project(scene, *marked, {request->point.x, request->point.y, request->point.z},
                   d, *request, request->radius, request->depth, request->reach, request->intensity,
                   Time::s_Time)
            ? 1
            : 0;
    });
}

const SVSkinnedMarksService kSkinnedMarks {sizeof(SVSkinnedMarksService), 1, addSkinnedMark};

} // namespace

// Every refusal comes before the wound set is created, so a false answer leaves the renderer and
// the bindings unchanged. Radius, depth, reach and intensity are taken from the arguments; of the
// request only parameter is read.
bool SkinnedMarkBindings::project(Scene& scene, Entity& target, const Math::Vector3& point,
    const Math::Vector3& direction, const SVSkinnedMarkRequest& request, float radius, float depth,
    float reach, float intensity, float time)
{
    const auto* meshRenderer = target.getComponent<MeshRenderer>();
    auto* skinned = target.getComponent<SkinnedMeshRenderer>();
    if (!meshRenderer || !skinned || meshRenderer->isDestroyed() || skinned->isDestroyed() || !skinned->mesh
        || !skinned->skeleton || skinned->boneMatrices.empty())
        return false;

    const Transform* transform = target.getTransform();
    const Math::Matrix4x4 world = transform ? transform->getWorldMatrix() : Math::Matrix4x4::Identity;
    Math::Vector3 low = skinned->mesh->bounds.min, high = skinned->mesh->bounds.max;
    if (transform)
        world.transformAABB(skinned->mesh->bounds.min, skinned->mesh->bounds.max, low, high);
    // The padding widens the box on all sides before the distance test.
    const Math::Vector3 margin {skinned->boundsPadding, skinned->boundsPadding, skinned->boundsPadding};
    low -= margin;
    high += margin;
    const float ex = excess(point.x, low.x, high.x), ey = excess(point.y, low.y, high.y),
                ez = excess(point.z, low.z, high.z);
    // Compares the squared distance from the point to the box with the squared reach: gaps of 3, 4
    // and 0 give 25, which passes a reach of 5 and fails a reach of 4. A reach of 0 accepts only
    // points inside the box.
    if (ex * ex + ey * ey + ez * ez > reach * reach)
        return false;

    const auto& materials = meshRenderer->getMaterials();
    // At least one material must exist and not be transparent; empty slots do not count, and an
    // empty list is refused.
    if (std::none_of(materials.begin(), materials.end(),
            [](const auto& material) { return material && material->renderMode != Material::kTransparent; }))
        return false;

    Math::Matrix4x4 frame;
    if (!sampleSkinFrame(world, *skinned, point, frame))
        return false;

    // A renderer that already has a set keeps it and gets no second binding. Its place in the
    // queue does not change either, so eviction follows the first mark and not the latest.
    if (!skinned->woundSet) {
        auto set = std::make_shared<SkinWoundSet>();
        bindings.push_back({target.getUUID().value(), skinned->getInstanceId(), set});
        if (bindings.size() > kCapacity) {
            // The front entry must be read before it is popped. Its renderer loses the whole set,
            // and with it all its marks.
            restore(scene, bindings.front());
            bindings.pop_front();
        }
        skinned->woundSet = std::move(set);
    }

    // Switches the up hint for steep directions, so that it never runs parallel to the direction
    // of the mark.
    const Math::Vector3 up = std::fabs(direction.y) > 0.92f ? Math::Vector3 {1.0f, 0.0f, 0.0f}
                                                            : Math::Vector3 {0.0f, 1.0f, 0.0f};
    const Math::Matrix4x4 box
        = Math::Matrix4x4::TRS(point, Math::Quaternion::LookRotation(direction, up), {radius, radius, depth});
    // frame takes unposed mesh positions to the world and the inverted box takes the world into
    // the mark's box, so the product works on unposed vertices and stays valid as the bones move.
    const Math::Matrix4x4 toBox = box.inversed() * frame;
    const Math::Vector3 local = frame.inversed().transformPoint(point);
    skinned->woundSet->add(toBox, local, time, intensity, request.parameter);
    return true;
}

// Finds the skinning matrix, in world space, of the sampled vertex that lies nearest to the point.
// It is an approximation on large meshes, and out is written only if some vertex qualifies.
bool SkinnedMarkBindings::sampleSkinFrame(const Math::Matrix4x4& world, const SkinnedMeshRenderer& renderer,
    const Math::Vector3& point, Math::Matrix4x4& out)
{
    const Mesh& mesh = *renderer.mesh;
    const size_t n = mesh.vertices.size();
    if (n == 0 || mesh.skinWeights.size() != n)
        return false;
    const auto& bones = renderer.boneMatrices;
    const size_t samples = std::min<size_t>(n, kMaxSamples);
    bool kept = false;
    float best = 0.0f;
    for (size_t i = 0; i < samples; ++i) {
        // Spreads the samples evenly over the vertex list: with 1000 vertices and 128 samples the
        // picks are 0, 7, 15 and so on up to 992. With 128 vertices or fewer each one is visited.
        const size_t v = i * n / samples;
        const SkinWeight& weight = mesh.skinWeights[v];
        Math::Matrix4x4 blend = Math::Matrix4x4::Zero;
        float total = 0.0f;
        for (int k = 0; k < 4; ++k) {
            // Joints without a matrix and weights that are zero, negative or NaN are passed over.
            if (weight.joints[k] >= bones.size() || !(weight.weights[k] > 0.0f))
                continue;
            for (int e = 0; e < 16; ++e)
                blend.m[e] += weight.weights[k] * bones[weight.joints[k]].m[e];
            total += weight.weights[k];
        }
        if (!(total > 0.0f))
            continue;
        // Dividing by the total makes up for skipped weights: 0.5 and 0.25 add up to 0.75 and
        // become about 0.67 and 0.33.
        for (float& e : blend.m)
            e /= total;
        const Math::Matrix4x4 skin = world * blend;
        const float distance = (skin.transformPoint(mesh.vertices[v].position) - point).lengthSquared();
        // project inverts the chosen frame, so a collapsed one is rejected even if it is nearest.
        // On a tie the earlier vertex stays.
        if ((!kept || distance < best) && std::fabs(skin.determinant()) > 1e-12f) {
            kept = true;
            best = distance;
            out = skin;
        }
    }
    return kept;
}

// Takes the set off the renderer only if the component id and the set both still match, so a
// renderer that was replaced or given another set keeps what it has. An entity that is gone is
// ignored.
void SkinnedMarkBindings::restore(Scene& scene, const Binding& binding)
{
    Entity* entity = scene.findEntity(UUID(binding.uuid));
    auto* skinned = entity ? entity->getComponent<SkinnedMeshRenderer>() : nullptr;
    if (skinned && skinned->getInstanceId() == binding.componentId && skinned->woundSet == binding.set)
        skinned->woundSet.reset();
}

namespace ModuleViews {

const SVSkinnedMarksService* skinnedMarks()
{
    return &kSkinnedMarks;
}

// Null until the scene's first accepted request; the pointer is valid until forgetMarkBindings
// erases the record.
const SkinnedMarkBindings* markBindings(const Scene* scene)
{
    const auto& r = sceneMarkBindings();
    const auto found = r.find(scene);
    return found == r.end() ? nullptr : &found->second;
}

// Does not call restore, so wound sets are not taken off their renderers here.
void forgetMarkBindings(const Scene* scene)
{
    sceneMarkBindings().erase(scene);
}

} // namespace ModuleViews

} // namespace Solvarin
