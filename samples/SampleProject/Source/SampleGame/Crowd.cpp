// "SampleGame.Crowd": in its first update takes the mesh and material of the scene's "Crate"
// ("Solvarin.StaticRenderers") and gives its own entity one static batch of them ("Solvarin.Instances"):
// 100 crates in a 10 x 10 grid on the entity's XZ plane, 1.5 m apart, their bases at the entity's height.
// Sharing the crate's material, the instances show whatever texture the crate gets.
#include "Crowd.h"

#include "HostedComponent.h"

#include <cstdio>
#include <vector>

namespace SampleGame {
namespace {

constexpr int kCrowdSide = 10;
constexpr float kSpacing = 1.5f;

struct Crowd : HostedComponent {
    bool started = false;

    static std::vector<SVMatrix4> grid()
    {
        std::vector<SVMatrix4> matrices;
        for (int row = 0; row < kCrowdSide; ++row) {
            for (int column = 0; column < kCrowdSide; ++column) {
                SVMatrix4 m {};
                m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
                m.m[12] = (float(column) - 0.5f * (kCrowdSide - 1)) * kSpacing;
                m.m[13] = 0.5f;
                m.m[14] = (float(row) - 0.5f * (kCrowdSide - 1)) * kSpacing;
                matrices.push_back(m);
            }
        }
        return matrices;
    }

    void start()
    {
        started = true;
        const auto* statics = service<SVStaticRenderersService>("Solvarin.StaticRenderers");
        const auto* instances = service<SVInstancesService>("Solvarin.Instances");
        const uint64_t crate = host->findEntity(entity, "Crate");
        if (!statics || !instances || crate == 0) {
            log("Crowd: no crate to copy");
            return;
        }
        const std::vector<SVMatrix4> matrices = grid();
        SVInstanceBatch batch {};
        batch.size = sizeof batch;
        batch.mesh = statics->staticRendererMesh(entity, crate);
        batch.material = statics->staticRendererMaterial(entity, crate, 0);
        batch.matrices = matrices.data();
        batch.matrixCount = matrices.size();
        batch.castShadows = 1;
        batch.receiveShadows = 1;
        const SVInstanceProperties properties {sizeof(SVInstanceProperties), 1, 0};
        SVInstanceInfo info {};
        if (instances->createInstances(entity, &properties, &batch, 1) != 1
            || instances->describeInstances(entity, &info) != 1) {
            log("Crowd: instances refused");
            return;
        }
        char line[64];
        std::snprintf(
            line, sizeof line, "Crowd: %llu instances", static_cast<unsigned long long>(info.instanceCount));
        log(line);
    }

    void step()
    {
        if (!started)
            start();
    }
};

} // namespace

SVComponentDescriptor crowdDescriptor()
{
    return hostedDescriptor<Crowd>("SampleGame.Crowd", "Crowd");
}

} // namespace SampleGame
