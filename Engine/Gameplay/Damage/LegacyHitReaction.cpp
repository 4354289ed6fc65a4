#include "Gameplay/Damage/LegacyHitReaction.h"

namespace Solvarin {

// Tuned for humanoid skeletons with the usual bone names; matched by suffix, so prefixed names fit too.
const SVRegionalHitReactionProfile LegacyHitReaction::profile {
    {
        {"Head", "Neck", nullptr, nullptr},
        {"Spine2", "Spine1", "Spine", "Hips"},
        {"LeftArm", "LeftForeArm", "LeftHand", nullptr},
        {"RightArm", "RightForeArm", "RightHand", nullptr},
        {"LeftUpLeg", "LeftLeg", "LeftFoot", nullptr},
        {"RightUpLeg", "RightLeg", "RightFoot", nullptr},
    },
    {
        {0.32f, 0.12f, 0.02f, 0.5f},
        {0.36f, 0.30f, 0.015f, 0.45f},
        {0.42f, 0.18f, 0.03f, 0.5f},
        {0.34f, 0.45f, 0.02f, 0.35f},
        {0.38f, 0.22f, 0.015f, 0.4f},
    },
    0.06f,
    0.12f,
    0.2f,
    1.6f,
    1.5f,
    0.9f,
    0.35f,
    0.25f,
};

const SVRegionalDamagePoseProfile& legacyDamagePoseProfile()
{
    // Joint order follows the six integrity values: head, torso, left arm, right arm, left leg, right leg.
    static const SVRegionalDamagePoseProfile profile {
        {
            {{"Neck", "Head"}, {1.0f, 0.0f, 0.0f}, 0.35f},
            {{"Spine", "Spine1"}, {1.0f, 0.0f, 0.0f}, 0.30f},
            {{"LeftArm", "LeftShoulder"}, {0.0f, 0.0f, 1.0f}, 0.60f},
            {{"RightArm", "RightShoulder"}, {0.0f, 0.0f, -1.0f}, 0.60f},
            {{"LeftUpLeg", nullptr}, {1.0f, 0.0f, 0.0f}, 0.25f},
            {{"RightUpLeg", nullptr}, {1.0f, 0.0f, 0.0f}, 0.25f},
        },
        2.5f,
    };
    return profile;
}

} // namespace Solvarin
