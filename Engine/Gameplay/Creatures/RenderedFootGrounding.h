#pragma once

#include "Gameplay/Shared/ComponentRef.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

class CharacterController;
class Entity;
class Transform;

/// Keeps a creature's rendered body on the ground after animation: the lowest skinned sole vertex of each
/// foot is probed against the physics world and the rendered root moves so the lower sole meets it (sinking
/// limited per frame, rising not). Needs the motor profile's visible-sole bit. Scene execution thread only.
struct RenderedFootGrounding {
    /// One skinned surface vertex; the renderer by identity, so a mesh removed during play is skipped.
    struct Sample {
        ComponentRef renderer;
        uint64_t vertex = 0;
    };

    /// Appends the sole samples of the transform's skinned mesh and of its descendants (parent first).
    void bind(Transform* transform, const SVActorMotorProfile& profile);
    /// One grounding step; a change of entity or profile rebinds first.
    void finish(Entity* entity, Transform* renderedRoot, CharacterController* controller,
        const SVActorMotorProfile& profile);
    /// As above with the built-in heavy profile.
    void finish(Entity* entity, Transform* renderedRoot, CharacterController* controller);
    /// Forgets the binding and its samples.
    void reset();

    /// The bound creature by UUID and the profile it was bound with.
    uint64_t entityId = 0;
    const SVActorMotorProfile* profile = nullptr;
    std::vector<Sample> left;
    std::vector<Sample> right;
};

} // namespace Solvarin
