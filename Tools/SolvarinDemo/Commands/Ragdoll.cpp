// `SolvarinDemo ragdoll`: a chain of three capsules dropped, its rest and joint limits printed.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Quaternion;
using Math::Vector3;

namespace SolvarinDemo::RagdollCommand {

// `ragdoll <project> <scene> <seconds>`: plays a scene headless, drops a plain chain of
// three capsules from 3 m and prints where its parts came to rest and how far any joint
// swung past its limit.
int ragdoll(Scene& played, int seconds, const std::filesystem::path&)
{
    PhysicsWorld* world = played.getPhysicsWorld();
    constexpr float swingLimit = 55.0f;
    std::vector<PhysicsWorld::RagdollPartDesc> parts(3);
    for (int i = 0; i < 3; ++i) {
        PhysicsWorld::RagdollPartDesc& part = parts[size_t(i)];
        part.name = "part" + std::to_string(i);
        part.parent = i - 1;
        part.position = {4.0f + 0.4f * float(i), 3.0f, 0.0f};
        part.jointPosition = {3.8f + 0.4f * float(i), 3.0f, 0.0f};
        // The capsule's axis (local Y) along the chain.
        part.rotation = Quaternion::FromAxisAngle({0, 0, 1}, -1.5707964f);
        part.swingLimitDegrees = swingLimit;
    }
    parts[2].angularVelocity = {0.0f, 6.0f, 0.0f};
    const uint64_t id = world ? world->createRagdoll(parts, nullptr, false, nullptr) : 0;
    if (id == 0) {
        std::fprintf(stderr, "SolvarinDemo: cannot create a ragdoll\n");
        return 1;
    }
    auto& engine = Solvarin::Engine::getInstance();
    const float step = world->getFixedTimeStep();
    const int frames = seconds * std::max(1, int(std::lround(1.0f / step)));
    float excess = 0.0f;
    std::vector<Solvarin::Math::Matrix4x4> now;
    for (int frame = 0; frame < frames; ++frame) {
        engine.update(step);
        world->getRagdollTransforms(id, now);
        for (size_t i = 1; i < now.size(); ++i) {
            // The twist axis is each part's own Y at creation; the swing is the angle between them.
            const Math::Vector4 a = now[i - 1].column(1);
            const Math::Vector4 b = now[i].column(1);
            const float cosine = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0f, 1.0f);
            excess = std::max(excess, std::acos(cosine) * 57.29578f - swingLimit);
        }
    }
    for (size_t i = 0; i < now.size(); ++i) {
        const Vector3 p = now[i].getTranslation();
        std::printf("part %zu position (%.3f, %.3f, %.3f)\n", i, shown(p.x), shown(p.y), shown(p.z));
    }
    std::printf("max swing excess %.2f\n", excess);
    return 0;
}

int run(int argc, char** argv)
{
    return playCounted(argc, argv, "usage: SolvarinDemo ragdoll <project folder> <scene path> <seconds>\n",
        ragdoll);
}

} // namespace SolvarinDemo::RagdollCommand
