// "SampleGame.Limp": at frame 60 builds a three-part ragdoll (hips, chest, head) standing 1 m above its
// entity ("Solvarin.Ragdolls") and pushes its chest sideways; at frame 120 logs the height of each part.
#include "Limp.h"

#include "HostedComponent.h"

#include <cstdio>

namespace SampleGame {
namespace {

// Runs as a short script on the frame count: one update builds and pushes the ragdoll, a later one
// reads it back. The two steps share only the `ragdoll` handle, where 0 means that none was
// created. The report depends on that handle and logs its absence instead of asking the service.
constexpr uint64_t kBuildFrame = 60;
constexpr uint64_t kReportFrame = 120;
// Sizes the arrays in both build and report, so the report has room for each part that was built.
constexpr size_t kParts = 3;

struct Limp : HostedComponent {
    uint64_t ragdoll = 0;

    void build()
    {
        const auto* world = service<SVWorldService>("Solvarin.World");
        const auto* ragdolls = service<SVRagdollsService>("Solvarin.Ragdolls");
        SVWorldTransform at {};
        if (!world || !ragdolls || world->readWorldTransform(entity, &at) != 1) {
            log("Limp: no ragdolls");
            return;
        }
        // Only the position is used: the parts stand upright along world Y even if the entity is
        // rotated.
        const SVVec3 p {at.position[0], at.position[1], at.position[2]};
        // Each part a capsule 0.5 m long, jointed to the one below where they meet.
        const float heights[kParts] = {1.0f, 1.5f, 2.0f};
        const float masses[kParts] = {10.0f, 8.0f, 4.0f};
        SVRagdollPartDescription parts[kParts] = {};
        for (size_t i = 0; i < kParts; ++i) {
            SVRagdollPartDescription& part = parts[i];
            // Gives -1, 0 and 1: the hips have no parent, and each later part hangs on the one
            // before it in the array.
            part.parent = int32_t(i) - 1;
            part.position = {p.x, p.y + heights[i], p.z};
            // The 0.25 is half a part's length, radius 0.15 plus half height 0.1. For the chest
            // the joint lies at 1.5 - 0.25 = 1.25, which is also the top of the hips, 1.0 + 0.25.
            part.jointPosition = {p.x, p.y + heights[i] - 0.25f, p.z};
            part.rotation = {0, 0, 0, 1};
            part.radius = 0.15f;
            part.halfHeight = 0.1f;
            part.mass = masses[i];
            part.swingLimitDegrees = 45.0f;
            part.twistLimitDegrees = 30.0f;
        }
        SVRagdollDescription description {};
        description.structSize = sizeof description;
        description.collisionMask = 0xFFFFFFFFu;
        description.friction = 0.8f;
        description.linearDamping = 0.05f;
        description.angularDamping = 0.1f;
        description.parts = parts;
        description.partCount = kParts;
        ragdoll = ragdolls->create(entity, &description);
        // Index 1 is the chest, pushed along world X at its own centre. The push is skipped when
        // creation failed. If only the push is refused the same line is logged, but the handle is
        // kept and the report still reads the parts.
        if (ragdoll == 0 || ragdolls->applyImpulse(entity, ragdoll, 1, {20, 0, 0}, parts[1].position) != 1)
            log("Limp: ragdoll refused");
    }

    void report() const
    {
        const auto* ragdolls = service<SVRagdollsService>("Solvarin.Ragdolls");
        SVRagdollPartState states[kParts] = {};
        size_t count = 0;
        if (!ragdolls || ragdoll == 0 || ragdolls->readParts(entity, ragdoll, states, kParts, &count) != 1) {
            log("Limp: no parts");
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "Limp: part %zu y %.3f", i, states[i].position.y);
            log(line);
        }
    }

    void step()
    {
        // The frame grows by one per update, so each equality holds once and neither step needs a
        // flag of its own.
        if (frame == kBuildFrame)
            build();
        if (frame == kReportFrame)
            report();
    }
};

} // namespace

SVComponentDescriptor limpDescriptor()
{
    return hostedDescriptor<Limp>("SampleGame.Limp", "Limp");
}

} // namespace SampleGame
