// Surface variant selection: each bit only where the full fragment function is known to give what the variant
// puts in place of the removed code, with the shader's own comparisons at their boundaries.
#include "Core/Math/Quaternion.h"
#include "Rendering/Frame/MainPassVariants.h"
#include "Rendering/Frame/MaterialBinding.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/ProbeVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace Solvarin::MainPassSurfaceVariant;

namespace {

// NaN fails every ordered comparison, so a case that passes it shows which way round the code
// under test compares, and on which side a bad value lands.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// A record as the lighting system writes it: view-space direction and type.
LightGPUData record(float type, Math::Vector3 viewDirection)
{
    LightGPUData light;
    light.type = type;
    light.viewDirection = viewDirection;
    return light;
}

// One row of the frame table. The inset and iblFlag values count only while their readable flags
// are true; otherwise the test passes a null pointer and the value is ignored.
struct FrameCase {
    std::string name;
    std::vector<LightGPUData> lights;
    std::array<float, 4> sun;
    float inset;
    bool insetReadable;
    float reflectionsActive;
    float iblFlag;
    bool iblReadable;
    uint8_t expected;
};

} // namespace

TEST(MainPassVariants, FrameBitsFollowTheBoundBlocks)
{
    // A camera turned a quarter about y: the sun's world direction (-1, 0, 0) is (0, 0, -1) in view space.
    const Math::Matrix4x4 view
        = Math::Matrix4x4::Rotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 1.5707964f));
    // The sun is given to the selection in world space, while light records hold view-space
    // directions. With a quarter turn between the two spaces, comparing them without the view
    // matrix would compare perpendicular vectors, and the sun's own record would be taken for a
    // second light.
    const Math::Vector3 sunView = view.transformDirection({-1.0f, 0.0f, 0.0f});
    const std::array<float, 4> sun {-1.0f, 0.0f, 0.0f, 2.0f};
    // The fourth element is the intensity. At 0 the sun no longer accounts for its record, so
    // kNoLocalLights must stay off even though the direction matches exactly.
    const std::array<float, 4> darkSun {-1.0f, 0.0f, 0.0f, 0.0f};
    const LightGPUData sunRecord = record(0.0f, sunView);
    const LightGPUData point = record(1.0f, {0.0f, 0.0f, 0.0f});
    // Another directional light 10 degrees off the sun: the cluster loop shades it.
    const LightGPUData moon = record(0.0f, view.transformDirection({-0.985f, 0.174f, 0.0f}));
    // These three bits are what zero inset records, inactive reflections and a zero IBL flag give
    // together. Rows that change one of those inputs spell out the bits that remain.
    const uint8_t readable = kNoInsetShadows | kNoCaptures | kIblMissing;

    // The thresholds come in pairs: an inset count of 0.999 still drops the shadows and 1.0 does
    // not; reflections count as active from 0.5 on, but IBL is ready only past 0.5. An unreadable
    // environment block sets neither kIblReady nor kIblMissing, since neither state is known.
    const std::vector<FrameCase> cases {
        {"no light records", {}, sun, 0.0f, true, 0.0f, 0.0f, true, kNoLocalLights | readable},
        {"only the sun's record", {sunRecord}, sun, 0.0f, true, 0.0f, 0.0f, true, kNoLocalLights | readable},
        {"the sun's record and a point light", {sunRecord, point}, sun, 0.0f, true, 0.0f, 0.0f, true, readable},
        {"a second directional light", {sunRecord, moon}, sun, 0.0f, true, 0.0f, 0.0f, true, readable},
        {"an unlit sun shades its own record", {sunRecord}, darkSun, 0.0f, true, 0.0f, 0.0f, true, readable},
        {"one inset record written", {}, sun, 1.0f, true, 0.0f, 0.0f, true,
            kNoLocalLights | kNoCaptures | kIblMissing},
        {"just under one inset record", {}, sun, 0.999f, true, 0.0f, 0.0f, true, kNoLocalLights | readable},
        {"an unreadable inset block", {}, sun, 0.0f, false, 0.0f, 0.0f, true,
            kNoLocalLights | kNoCaptures | kIblMissing},
        {"a NaN inset count", {}, sun, kNaN, true, 0.0f, 0.0f, true, kNoLocalLights | kNoCaptures | kIblMissing},
        {"reflections active at 0.5", {}, sun, 0.0f, true, 0.5f, 0.0f, true,
            kNoLocalLights | kNoInsetShadows | kIblMissing},
        {"reflections just under 0.5", {}, sun, 0.0f, true, 0.499f, 0.0f, true, kNoLocalLights | readable},
        {"IBL flag at 0.5 is not ready", {}, sun, 0.0f, true, 0.0f, 0.5f, true, kNoLocalLights | readable},
        {"IBL flag past 0.5 is ready", {}, sun, 0.0f, true, 0.0f, 0.501f, true,
            kNoLocalLights | kNoInsetShadows | kNoCaptures | kIblReady},
        {"a NaN IBL flag reads as not ready", {}, sun, 0.0f, true, 0.0f, kNaN, true, kNoLocalLights | readable},
        {"an unreadable environment block", {}, sun, 0.0f, true, 0.0f, 1.0f, false,
            kNoLocalLights | kNoInsetShadows | kNoCaptures},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so no pointer or probe value carries over from the row before.
        MainPassVariantFrameInputs inputs;
        inputs.lights = c.lights;
        inputs.view = view;
        inputs.sunDirectionIntensity = c.sun;
        // A null pointer is how an unreadable block is expressed. The other pointer refers into
        // the table row, which outlives the call.
        inputs.insetRecordsWritten = c.insetReadable ? &c.inset : nullptr;
        inputs.probeVolume[13] = c.reflectionsActive;
        inputs.iblReadyFlag = c.iblReadable ? &c.iblFlag : nullptr;
        // The casts make a mismatch print as a number; a uint8_t would be printed as a character.
        EXPECT_EQ(int(MainPassFrameVariantBits(inputs)), int(c.expected));
    }
}

TEST(MainPassVariants, DrawBitsFollowTheMaterialAndTheObjectProbe)
{
    struct DrawCase {
        std::string name;
        // Edits a fresh material and probe in place, so a row names only what differs from the
        // defaults.
        std::function<void(MaterialUniformsGPU&, ObjectProbeDataGPU&)> change;
        uint8_t expected;
    };
    const uint8_t plain = kNoCaptures | kNoObjectProbe | kNoSurfaceMaps | kNoCutout;
    // The baseline that the probe rows spoil one value at a time. The reflection slots stay zero
    // from the probe's value initialisation, and a zero in the first slot's last element counts as
    // filled; -1 marks it empty.
    const auto activeProbe = [](ObjectProbeDataGPU& p) {
        p.active = 1.0f;
        p.diffuseWeight = 1.0f;
        p.reflectionWeight = 1.0f;
    };
    const std::vector<DrawCase> cases {
        {"a plain material without a probe", [](auto&, auto&) {}, plain},
        {"a metallic map", [](auto& m, auto&) { m.hasMetallicTexture = 1.0f; }, plain & ~kNoSurfaceMaps},
        {"a roughness map", [](auto& m, auto&) { m.hasRoughnessTexture = 1.0f; }, plain & ~kNoSurfaceMaps},
        {"an occlusion map", [](auto& m, auto&) { m.hasAOTexture = 1.0f; }, plain & ~kNoSurfaceMaps},
        {"an ORM map", [](auto& m, auto&) { m.hasORMTexture = 1.0f; }, plain & ~kNoSurfaceMaps},
        {"a normal map samples nothing of these", [](auto& m, auto&) { m.hasNormalTexture = 1.0f; }, plain},
        {"a cutout", [](auto& m, auto&) { m.cutout = 1.0f; }, plain & ~kNoCutout},
        {"an active probe with both weights", [&](auto&, auto& p) { activeProbe(p); },
            kNoSurfaceMaps | kNoCutout},
        {"a probe at the diffuse threshold",
            [&](auto&, auto& p) {
                activeProbe(p);
                // The diffuse test is strict: exactly 1e-4 drops the object probe, while 1.01e-4
                // keeps it. Captures remain in both rows because the reflection weight is still 1.
                p.diffuseWeight = 1e-4f;
            },
            kNoObjectProbe | kNoSurfaceMaps | kNoCutout},
        {"a probe just past the diffuse threshold",
            [&](auto&, auto& p) {
                activeProbe(p);
                p.diffuseWeight = 1.01e-4f;
            },
            kNoSurfaceMaps | kNoCutout},
        {"a probe marked active at exactly 0.5",
            [&](auto&, auto& p) {
                activeProbe(p);
                // At exactly 0.5 the two uses of the flag part: the diffuse probe is off, yet
                // kNoCaptures stays clear because the reflection side accepts 0.5.
                p.active = 0.5f;
            },
            kNoObjectProbe | kNoSurfaceMaps | kNoCutout},
        {"a probe without a reflection weight",
            [&](auto&, auto& p) {
                activeProbe(p);
                p.reflectionWeight = 1e-4f;
            },
            kNoCaptures | kNoSurfaceMaps | kNoCutout},
        {"a probe whose first reflection slot is empty",
            [&](auto&, auto& p) {
                activeProbe(p);
                p.probe.reflectionSlots[0][3] = -1.0f;
            },
            kNoCaptures | kNoSurfaceMaps | kNoCutout},
        {"a NaN diffuse weight",
            [&](auto&, auto& p) {
                activeProbe(p);
                // The weight cannot be shown to be at or below the threshold, so the probe code is
                // kept.
                p.diffuseWeight = kNaN;
            },
            kNoSurfaceMaps | kNoCutout},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialUniformsGPU material;
        ObjectProbeDataGPU probe {};
        c.change(material, probe);
        // Passing 0 as the frame's bits leaves only the draw's own contribution in the result.
        EXPECT_EQ(int(MainPassDrawVariantBits(0, material, probe)), int(c.expected));
    }

    // The frame's bits carry through; a draw's captures add to a frame that has reflections.
    MaterialUniformsGPU material;
    ObjectProbeDataGPU probe {};
    // The frame value lacks kNoCaptures, so its presence in the result comes from the draw, which
    // has no active probe.
    EXPECT_EQ(int(MainPassDrawVariantBits(kNoLocalLights | kIblReady, material, probe)),
        int(plain | kNoLocalLights | kIblReady));
}
