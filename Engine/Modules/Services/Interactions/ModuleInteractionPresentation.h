#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>
#include <string>

namespace Solvarin {

class Entity;
class GameComponent;
class ItemUseTarget;
class Scene;

/// What interaction drivers publish for the runtime UI: one prompt and at most one pending modal
/// request per publishing component and scene, in one process-wide store behind one mutex. The
/// runtime UI takes a `Frame` per frame; the editor reads a driver's prompt. No instances.
class InteractionPresentation {
public:
    /// A published prompt; all zero and empty for none. The text is the host's copy.
    struct Prompt {
        float anchor[3] {};
        std::string text;
        uint8_t present = 0;
        uint8_t showText = 0;
        SVComponentHandle target {};
    };
    /// A modal request; kind 0 for none, else 1 to 6.
    struct ModalRequest {
        uint32_t kind = 0;
        SVComponentHandle target {};
        uint64_t requester = 0;
        float point[3] {};
    };
    /// What the runtime UI shows in one frame.
    struct Frame {
        Prompt prompt;
        ModalRequest request;
    };

    /// Drops publications whose publisher died and prompts whose target died, then returns the first
    /// published prompt in publication order and takes at most one pending request with a valid
    /// receiver (invalid ones are dropped). Empty off the scene execution thread or while the scene
    /// tears down.
    static Frame consume(Scene& scene);
    /// The publisher's prompt while its target (if any) still lives; changes nothing.
    static Prompt readPrompt(const SVComponentHandle& publisher);
    /// The publisher's pending request while its receiver is still valid; it stays pending.
    static ModalRequest readRequest(const SVComponentHandle& publisher);
    /// The entity has exactly one interaction driver, or a live publisher on it has a prompt or request.
    static bool isActor(Entity& entity);
    /// Clears the prompts of the owner's publications (target 0), or only those about `target` or
    /// untargeted; pending requests stay.
    static void clearFocus(uint64_t owner, uint64_t target);
    /// Removes the component's publications (its entity resolved for its scene); called on disable and
    /// destroy.
    static void forget(const SVComponentHandle& component);
    /// As `forget` for a component of `scene` with that instance id, without resolving a handle: its
    /// disable and destroy call it, when the entity's handle may already be gone.
    static void forgetPublisher(Scene* scene, uint64_t componentId);
    /// Removes the scene's publications; the module host's scene forget calls it.
    static void forget(Scene* scene);
    /// Whether `target` may receive a modal request of `kind` from `requester`.
    static bool modalReceiver(uint64_t requester, uint32_t kind, const SVComponentHandle& target);
    /// The item-use target behind `target` for the quick-use screen: a live component of the actor's
    /// scene (the actor passing owner resolution); for a module component the item-use role's answer.
    /// Null otherwise.
    static ItemUseTarget* resolveItemUse(uint64_t actor, const SVComponentHandle& target);
};

namespace ModuleWorldFacilities {

/// "Solvarin.InteractionPresentation" version 1 (constant) and 2 (built on first use).
const void* interactionPresentation();
const void* interactionPresentationV2();
/// The entity's only game component whose type declares "interaction.clear"; null for none, several
/// or a null entity.
GameComponent* interactionDriver(Entity* entity);
/// The entity's interaction driver, added when missing: the scene's one type declaring
/// "interaction.clear", with empty fields. Null when there is no such type or adding fails.
GameComponent* addInteractionDriver(Entity* entity);

} // namespace ModuleWorldFacilities

} // namespace Solvarin
