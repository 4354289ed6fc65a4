#pragma once

#include "Core/Math/Vector3.h"

#include <string>

namespace Solvarin {

class Entity;

/// Who interacts with what, and where.
struct InteractionContext {
    Entity* actor = nullptr;
    Entity* target = nullptr;
    Math::Vector3 point {};
};

/// What an interaction produced. Codes: 0 done, 1 collectible, 2 document inspection, 3 world document,
/// 4 item use, 6 board, 10 instrument, 14 to 16 refusals, 17 failed or no result.
struct InteractionResult {
    static constexpr int kNoResult = 17;
    int kind = kNoResult;
    std::string message;
};

/// Something the player (or any actor) can aim at, touch and use.
class Interactable {
public:
    virtual ~Interactable() = default;
    virtual bool canInteract(const InteractionContext& context) = 0;
    virtual std::string getInteractionPrompt(const InteractionContext& context) = 0;
    virtual InteractionResult interact(const InteractionContext& context) = 0;
    virtual bool wantsManualInteraction() const = 0;
    virtual float getInteractionPriority() const = 0;
    virtual bool usesHitPointForInteractionFocus() const = 0;
    virtual bool prioritizeAimedInteraction() const = 0;
    virtual float getInteractionRangeOverride() const = 0;
    virtual bool wantsContactInteraction() = 0;
    virtual float getContactInteractionRange() = 0;
    virtual InteractionResult contactInteract(const InteractionContext& context, float value) = 0;
};

} // namespace Solvarin
