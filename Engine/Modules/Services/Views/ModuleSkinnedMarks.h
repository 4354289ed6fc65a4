#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <deque>
#include <memory>

struct SVSkinnedMarkRequest;
struct SVSkinnedMarksService;

namespace Solvarin {

class Entity;
class Scene;
class SkinnedMeshRenderer;
struct SkinWoundSet;

/// The skinned renderers of one scene that carry module marks, oldest first; at most 32, the oldest loses
/// its marks when another one needs a set.
struct SkinnedMarkBindings {
    static constexpr size_t kCapacity = 32;

    struct Binding {
        uint64_t uuid = 0;
        uint64_t componentId = 0;
        std::shared_ptr<SkinWoundSet> set;
    };
    std::deque<Binding> bindings;

    /// Leaves a mark of the checked request on the target's skinned renderer; false when the target cannot
    /// carry one (no renderer, out of reach, only transparent materials, no usable skin sample).
    bool project(Scene& scene, Entity& target, const Math::Vector3& point, const Math::Vector3& direction,
        const SVSkinnedMarkRequest& request, float radius, float depth, float reach, float intensity,
        float time);
    /// The blended skinning matrix, in world space, of the sampled vertex whose skinned position lies
    /// nearest the point (at most 128 vertices sampled, evenly spaced); false when none is usable.
    static bool sampleSkinFrame(const Math::Matrix4x4& world, const SkinnedMeshRenderer& renderer,
        const Math::Vector3& point, Math::Matrix4x4& out);
    /// Drops the renderer's wound set when the binding's entity still carries that very set.
    static void restore(Scene& scene, const Binding& binding);
};

namespace ModuleViews {

/// "Solvarin.SkinnedMarks" version 1. Constant for the process; scene execution thread.
const SVSkinnedMarksService* skinnedMarks();
/// The scene's bindings, or null before its first mark request.
const SkinnedMarkBindings* markBindings(const Scene* scene);
/// Drops the scene's bindings without touching the renderers.
void forgetMarkBindings(const Scene* scene);

} // namespace ModuleViews

} // namespace Solvarin
