// "SampleGame.Sparks": in its first update makes its entity a particle renderer
// ("Solvarin.ParticleInstances", version 2, so a spark may shrink to nothing) of a 1 m cube
// ("Solvarin.MeshPrimitives" version 2) and an orange glowing material; every update it sets the ring's
// matrices: 24 sparks turning about the entity's Y axis, each rising 1 m over its life and shrinking as it
// goes.
#include "Sparks.h"

#include "HostedComponent.h"
#include "Surface.h"

#include <cmath>
#include <cstdio>

namespace SampleGame {
namespace {

constexpr int kSparks = 24;
constexpr float kRadius = 0.8f;
constexpr float kSize = 0.15f;
constexpr uint64_t kLife = 60;

struct Sparks : HostedComponent {
    bool started = false;
    bool live = false;

    void start()
    {
        started = true;
        const auto* resources = service<SVRenderResourcesService>("Solvarin.RenderResources");
        const auto* primitives = service<SVMeshPrimitivesServiceV2>("Solvarin.MeshPrimitives", 2);
        const auto* particles = service<SVParticleInstancesService>("Solvarin.ParticleInstances", 2);
        if (!resources || !primitives || !particles) {
            log("Sparks: no particle services");
            return;
        }
        SVMaterialProperties glow = plainSurface(1.0f, 0.45f, 0.1f);
        glow.emission[0] = 1.0f;
        glow.emission[1] = 0.45f;
        glow.emission[2] = 0.1f;
        glow.emissionStrength = 2.0f;
        const uint64_t mesh = primitives->createCubeMesh(entity, 1.0f);
        const uint64_t material = resources->createMaterial(entity, &glow);
        live = mesh != 0 && material != 0 && particles->createParticles(entity, mesh, material, 0) == 1;
        if (!live)
            log("Sparks: particles refused");
    }

    void step()
    {
        if (!started)
            start();
        const auto* particles = service<SVParticleInstancesService>("Solvarin.ParticleInstances", 2);
        if (!live || !particles)
            return;
        SVMatrix4 matrices[kSparks] {};
        for (int i = 0; i < kSparks; ++i) {
            // Each spark starts its life at another frame, so the ring is never empty.
            const float age = float((frame + uint64_t(i) * kLife / kSparks) % kLife) / float(kLife);
            const float angle = 6.2831853f * float(i) / float(kSparks) + 0.05f * float(frame);
            const float scale = kSize * (1.0f - age);
            SVMatrix4& m = matrices[i];
            m.m[0] = m.m[5] = m.m[10] = scale;
            m.m[12] = kRadius * std::cos(angle);
            m.m[13] = age;
            m.m[14] = kRadius * std::sin(angle);
            m.m[15] = 1.0f;
        }
        if (particles->setParticleTransforms(entity, matrices, kSparks) != 1) {
            log("Sparks: transforms refused");
            live = false;
            return;
        }
        if (frame == 0)
            log("Sparks: " + std::to_string(kSparks) + " particles");
    }
};

} // namespace

SVComponentDescriptor sparksDescriptor()
{
    return hostedDescriptor<Sparks>("SampleGame.Sparks", "Sparks");
}

} // namespace SampleGame
