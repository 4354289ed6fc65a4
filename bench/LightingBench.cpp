// Light gathering of one frame beside a bare loop that reads the same light fields and writes the same
// 176-byte records.
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/LightingSystem.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

// One lazily built scene is shared by two benchmarks. The first hands it to the engine's light
// gathering each iteration, the second walks the entities itself, applies its own skip tests and
// fills one record per surviving light. Scene set-up happens before either timed loop, so only
// gathering is measured. Both report the light count of their last iteration, and the times
// compare fairly only while those counts agree.
constexpr float kPi = std::numbers::pi_v<float>;

/// 256 point and spot lights scattered in front of a camera, half of them under a parent.
struct LightScene {
    LightScene()
    {
        camera = scene.createEntity("Camera")->addComponent<Camera>();
        Entity* group = scene.createEntity("Group");
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
        // Odd indices are spots under `group`, even ones are unparented points, giving 128 of
        // each. The seed is fixed and braced initialisers evaluate left to right, so the draws
        // reach x, y and z in a set order. Depth lands between -50 and -10.
        for (int i = 0; i < 256; ++i) {
            Entity* entity = scene.createEntity("Light");
            if (i % 2)
                entity->getTransform()->setParent(group->getTransform());
            entity->getTransform()->setLocalPosition(
                {spread(random), spread(random), -30.0f + spread(random)});
            entity->getTransform()->setLocalEulerAngles(
                {spread(random) * 0.05f, spread(random) * 0.05f, 0.0f});
            Light* light = entity->addComponent<Light>();
            light->type = i % 2 ? Light::Type::Spot : Light::Type::Point;
            light->intensity = 100.0f;
            light->intensityUnit = 1;
            light->range = 8.0f;
        }
    }

    Scene scene {"Bench"};
    Camera* camera = nullptr;
};

LightScene& lightScene()
{
    // Built on the first call and kept until exit, so repeated runs of either benchmark reuse the
    // same lights.
    static LightScene s;
    return s;
}

void BM_LightingSystemBeginFrame(benchmark::State& state)
{
    LightScene& s = lightScene();
    // Lives outside the loop, so whatever the system keeps between frames carries over from one
    // iteration to the next.
    LightingSystem system;
    for (auto _ : state) {
        system.beginFrame(&s.scene, s.camera, 1920, 1080, nullptr);
        benchmark::DoNotOptimize(system.lightData().data());
    }
    state.counters["lights"] = static_cast<double>(system.lightData().size());
}
BENCHMARK(BM_LightingSystemBeginFrame);

void BM_BareLightLoop(benchmark::State& state)
{
    LightScene& s = lightScene();
    // Declared outside the loop because clear() keeps the capacity: once the first iteration has
    // grown the vector, later ones fill it without allocating.
    std::vector<LightGPUData> records;
    for (auto _ : state) {
        records.clear();
        const Math::Matrix4x4 view = s.camera->getViewMatrix();
        for (const std::unique_ptr<Entity>& entity : s.scene.getEntities()) {
            const Light* light = entity->getComponent<Light>();
            // The camera and group entities carry no light and drop out on the null test, which
            // must come first. Writing the intensity test as a negated "greater than" also rejects
            // NaN.
            if (!light || !light->isEnabled() || light->runtimeSuppressed || !(light->intensity > 1e-4f)
                || !entity->isActiveInHierarchy())
                continue;
            const Transform* transform = entity->getTransform();
            const Vector3 position = transform->getPosition();
            const Math::Quaternion rotation = transform->getRotation();
            LightGPUData& r = records.emplace_back();
            r.viewPosition = view.transformPoint(position);
            r.invRange = 1.0f / light->range;
            r.viewDirection = view.transformDirection(rotation * Vector3(0, 0, -1)).normalized();
            r.type = static_cast<float>(static_cast<int32_t>(light->type));
            r.color = light->color;
            // Intensity is spread over the solid angle lit: a point light of 100 gives 100 / 4π,
            // about 7.96, while a 90-degree spot would divide by 2π(1 - cos 45°), about 1.84, and
            // give about 54.3.
            const float solidAngle = light->type == Light::Type::Spot
                ? 2.0f * kPi * (1.0f - std::cos(light->spotAngle * 0.5f * kPi / 180.0f))
                : 4.0f * kPi;
            r.intensity = light->intensity / solidAngle;
            r.areaIntensity = r.intensity;
            r.cosInnerAngle = std::cos(light->innerSpotAngle * 0.5f * kPi / 180.0f);
            r.cosOuterAngle = std::cos(light->spotAngle * 0.5f * kPi / 180.0f);
            r.areaWidth = light->areaSize.x;
            r.areaHeight = light->areaSize.y;
            r.volumetricAnisotropy = light->volumetricAnisotropy;
            r.volumetricIntensity = light->volumetricIntensity;
            r.emitterColor = light->color;
            r.viewAxis = view.transformDirection(rotation * Vector3(1, 0, 0)).normalized();
            r.viewEmitterPosition = r.viewPosition;
            r.halfWidth = 0.5f;
            r.cookieIndex = static_cast<float>(light->cookieIndex);
            r.shadowCountOrIes = static_cast<float>(light->iesIndex);
            // Bit 0 holds soft shadows and mobility starts at bit 4, so soft shadows with mobility
            // value 2 make 1 | 32 = 33, stored as 33.0.
            r.flags = static_cast<float>(
                (light->softShadows ? 1u : 0u) | (static_cast<uint32_t>(light->mobility) << 4));
            r.boxMin = light->directLightBoxCenter - light->directLightBoxSize * 0.5f;
            r.boxMax = light->directLightBoxCenter + light->directLightBoxSize * 0.5f;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["lights"] = static_cast<double>(records.size());
}
BENCHMARK(BM_BareLightLoop);

} // namespace

BENCHMARK_MAIN();
