// Surface variant selection: each bit only where the full fragment function is known to give what the variant
// puts in place of the removed code, with the shader's own comparisons at their boundaries.
#include "Core/Math/Quaternion.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/Frame/MainPass/MainPassVariants.h"
#include "Rendering/Frame/MainPass/MaterialBinding.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Passes/SkyAndDust.h"
#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace Solvarin::MainPassSurfaceVariant;

namespace {

using Solvarin::Testing::kNaN;

/// A record as the lighting system writes it: view-space direction and type.
LightGPUData record(float type, Math::Vector3 viewDirection)
{
    // Fields not set here keep the type's own defaults, and the first test leans on two of them:
    // an untouched shadow index has to read as no shadow record, since kNoLocalShadows is
    // expected, and an untouched 1 / range must not be above 0, since kSunRecordFirst is expected.
    LightGPUData light;
    light.type = type;
    light.viewDirection = viewDirection;
    return light;
}

// The inset count and the IBL flag are stored by value because the inputs take their addresses.
// Where the matching readable flag is false, the test passes a null pointer instead and the stored
// value plays no part.
struct FrameCase {
    std::string name;
    std::vector<LightGPUData> lights;
    std::array<float, 4> sun;
    float inset;
    bool insetReadable;
    float reflectionsActive;
    float iblFlag;
    bool iblReadable;
    uint32_t expected;
};

} // namespace

TEST(MainPassVariants, FrameBitsFollowTheBoundBlocks)
{
    // A camera turned a quarter about y: the sun's world direction (-1, 0, 0) is (0, 0, -1) in view space.
    const Math::Matrix4x4 view
        = Math::Matrix4x4::Rotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 1.5707964f));
    // Records hold view-space directions while the sun block holds a world-space one, so the
    // record is built through the same view matrix. Since this view turns directions, a comparison
    // that left out the transform would take the sun's own record for a second directional light.
    const Math::Vector3 sunView = view.transformDirection({-1.0f, 0.0f, 0.0f});
    // The fourth float is the intensity. The unlit sun below differs from this one in that value
    // alone, so a changed result comes from the intensity and not from the direction.
    const std::array<float, 4> sun {-1.0f, 0.0f, 0.0f, 2.0f};
    const std::array<float, 4> darkSun {-1.0f, 0.0f, 0.0f, 0.0f};
    const LightGPUData sunRecord = record(0.0f, sunView);
    const LightGPUData point = record(1.0f, {0.0f, 0.0f, 0.0f});
    // Another directional light 10 degrees off the sun: the cluster loop shades it.
    const LightGPUData moon = record(0.0f, view.transformDirection({-0.985f, 0.174f, 0.0f}));
    // The bits a row earns when the inset count, the reflections value and the IBL flag are all 0
    // and both optional blocks can be read. Rows that change one of these spell out what remains.
    const uint8_t readable = kNoInsetShadows | kNoCaptures | kIblMissing;

    // With no record left to shade, kNoLocalLights stands without the finer loop bits, because the
    // whole loop goes. An unlit sun's record is shaded like another directional light, so
    // kNoLocalLights, kNoShadedDirectional and kSunRecordFirst all drop out. An inset count that
    // is null or NaN keeps the inset code. An unreadable environment block yields neither
    // kIblMissing nor kIblReady, while a NaN flag in a readable block still counts as missing.
    const std::vector<FrameCase> cases {
        {"no light records", {}, sun, 0.0f, true, 0.0f, 0.0f, true, kNoLocalLights | readable},
        {"only the sun's record", {sunRecord}, sun, 0.0f, true, 0.0f, 0.0f, true, kNoLocalLights | readable},
        {"the sun's record and a point light", {sunRecord, point}, sun, 0.0f, true, 0.0f, 0.0f, true,
            kNoLocalShadows | kNoShadedDirectional | kNoSpotLights | kSunRecordFirst | kLightRecordsInUniformBlock
                | readable},
        {"a second directional light", {sunRecord, moon}, sun, 0.0f, true, 0.0f, 0.0f, true,
            kNoLocalShadows | kNoSpotLights | kSunRecordFirst | kLightRecordsInUniformBlock | readable},
        {"an unlit sun shades its own record", {sunRecord}, darkSun, 0.0f, true, 0.0f, 0.0f, true,
            kNoLocalShadows | kNoSpotLights | kLightRecordsInUniformBlock | readable},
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
        MainPassVariantFrameInputs inputs;
        inputs.lights = c.lights;
        inputs.view = view;
        inputs.sunDirectionIntensity = c.sun;
        // Null stands for a block the CPU can't read. The pointer leads into the table row, which
        // outlives the call.
        inputs.insetRecordsWritten = c.insetReadable ? &c.inset : nullptr;
        // Float 13 is the reflections switch. It counts as active from 0.5 up, while the IBL flag
        // has to be above 0.5: a value of exactly 0.5 removes kNoCaptures here, but leaves
        // kIblMissing in place there.
        inputs.probeVolume[13] = c.reflectionsActive;
        inputs.iblReadyFlag = c.iblReadable ? &c.iblFlag : nullptr;
        // The whole set of bits is compared below, so cascades and screen terms are switched on to
        // keep kNoSunCascades and kNoScreenTerms out of the expected values. They have their own
        // test.
        inputs.sunCascadeCount = 4;
        inputs.screenTermsProduced = true;
        EXPECT_EQ(int(MainPassFrameVariantBits(inputs)), int(c.expected));
    }
}

TEST(MainPassVariants, LocalLightLoopBranchesGoOnlyWhenNoShadedRecordTakesThem)
{
    // Under an identity view a world direction and its view-space form are the same numbers, so
    // the records below can be written down directly.
    const Math::Matrix4x4 view = Math::Matrix4x4::Identity;
    const std::array<float, 4> sun {0.0f, -1.0f, 0.0f, 1.0f};
    // The direction is -z while the sun's is -y, so a type 0 record made here is a second
    // directional light and not the sun's own.
    const auto light = [](float type, float index) {
        LightGPUData made = record(type, {0.0f, 0.0f, -1.0f});
        made.shadowIndex = index;
        return made;
    };
    const LightGPUData sunRecord = record(0.0f, {0.0f, -1.0f, 0.0f});
    // Works on a copy, so sunRecord keeps its default range for the other rows.
    const auto withRange = [](LightGPUData made, float invRange) {
        made.invRange = invRange;
        return made;
    };
    const LightGPUData otherDirectional = record(0.0f, {1.0f, 0.0f, 0.0f});
    // What one unshadowed point light leaves removable: no shadow lookup, no directional branch
    // and no spot branch. The other expected values are built from this one by taking bits away or
    // adding them.
    const uint32_t all = kNoLocalShadows | kNoShadedDirectional | kNoSpotLights;
    // Some light names a record: only cubes, or only atlas tiles.
    const uint32_t cubes = (all & ~kNoLocalShadows) | kNoProjectedShadows;
    // With atlas tiles in use the general kNoLocalShadows has to go, and kNoPointShadows takes its
    // place because the cube lookup alone can still be removed. The cube set is the mirror of
    // this.
    const uint32_t tiles = (all & ~kNoLocalShadows) | kNoPointShadows;
    // Limits the comparison to the light loop. Bits for inset shadows, captures, IBL and the
    // uniform block are masked out, so the rows need not repeat them.
    const uint32_t loopBits = all | kNoLocalLights | kSunRecordFirst | kNoPointShadows | kNoProjectedShadows;
    // kSunRecordFirst needs the sun's record at the front and without a positive or NaN 1 / range,
    // or a cluster's list might not begin with it. The shadow lookup splits at type 1.5: 1.499
    // takes a cube, 1.5 a tile. The spot test is strict, so 1.5 with a record gives the tile set
    // and still keeps kNoSpotLights. A NaN index counts as a record, which keeps the lookup code.
    struct Case {
        const char* name;
        std::vector<LightGPUData> lights;
        uint32_t expected;
    };
    // The shader takes int(index) >= 0 as a record (-0.5 truncates to record 0) and a spot as 1.5 < type <
    // 2.5; the clustering lists a record in every cluster when its 1 / range is not above 0.
    const std::vector<Case> cases {
        {"a point light without a record", {light(1.0f, -1.0f)}, all},
        {"after the sun's own record", {sunRecord, light(1.0f, -1.0f)}, all | kSunRecordFirst},
        {"before the sun's own record", {light(1.0f, -1.0f), sunRecord}, all},
        {"after a sun record with a range", {withRange(sunRecord, 0.01f), light(1.0f, -1.0f)}, all},
        {"after a sun record whose range is NaN", {withRange(sunRecord, kNaN), light(1.0f, -1.0f)}, all},
        {"a point light with record 0", {light(1.0f, 0.0f)}, cubes},
        {"an index of -0.5 reads as record 0", {light(1.0f, -0.5f)}, cubes},
        {"a NaN index", {light(1.0f, kNaN)}, cubes},
        {"type just under 1.5 looks a cube up", {light(1.499f, 0.0f)}, cubes},
        {"type 1.5 looks a tile up", {light(1.5f, 0.0f)}, tiles},
        {"one shadowed area light among two", {light(1.0f, -1.0f), light(3.0f, 3.0f)}, tiles},
        {"a spot light with a record", {light(2.0f, 0.0f)}, tiles & ~kNoSpotLights},
        {"a point and an area light with records", {light(1.0f, 0.0f), light(3.0f, 1.0f)},
            all & ~kNoLocalShadows},
        {"a directional record's index is never looked up", {light(1.0f, -1.0f), light(0.0f, 0.0f)},
            kNoLocalShadows | kNoSpotLights},
        {"a directional light that is not the sun", {otherDirectional}, kNoLocalShadows | kNoSpotLights},
        {"a spot light", {light(2.0f, -1.0f)}, all & ~kNoSpotLights},
        {"type just above 1.5 is a spot", {light(1.501f, -1.0f)}, all & ~kNoSpotLights},
        {"type 1.5 is a point light", {light(1.5f, -1.0f)}, all},
        {"type 2.5 is not a spot", {light(2.5f, -1.0f)}, all},
        {"a NaN type is shaded as positional, neither spot nor directional, and looks a tile up",
            {light(kNaN, 0.0f)}, kNoShadedDirectional | kNoSpotLights | kNoPointShadows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainPassVariantFrameInputs inputs;
        inputs.lights = c.lights;
        inputs.view = view;
        inputs.sunDirectionIntensity = sun;
        inputs.sunCascadeCount = 4;
        inputs.screenTermsProduced = true;
        const uint32_t bits = MainPassFrameVariantBits(inputs);
        // Equality under the mask catches both mistakes: a branch removed while a record still
        // takes it, and a branch kept although no record does.
        EXPECT_EQ(int(bits & loopBits), int(c.expected));
    }
}

TEST(MainPassVariants, TheLoopReadsTheUniformBlockWhileEveryRecordFitsIt)
{
    // This test leaves the view at its default. The sun's-records row relies on that default
    // leaving (0, -1, 0) unchanged, as otherwise the two records would count as shaded lights and
    // the loop would stay.
    const std::array<float, 4> sun {0.0f, -1.0f, 0.0f, 1.0f};
    const LightGPUData point = record(1.0f, {0.0f, 0.0f, -1.0f});
    const LightGPUData sunRecord = record(0.0f, {0.0f, -1.0f, 0.0f});
    struct Case {
        const char* name;
        std::vector<LightGPUData> lights;
        bool uniformBlock;
    };
    // The limit is inclusive: a list of exactly this many records still reads from the uniform
    // block, and one more turns the bit off.
    const size_t full = kMainPassUniformLightRecords;
    const std::vector<Case> cases {
        {"one point light", {point}, true},
        {"a full block", std::vector<LightGPUData>(full, point), true},
        {"one record past it", std::vector<LightGPUData>(full + 1, point), false},
        // Without shaded records the loop is gone whole.
        {"only the sun's records", std::vector<LightGPUData>(2, sunRecord), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainPassVariantFrameInputs inputs;
        inputs.lights = c.lights;
        inputs.sunDirectionIntensity = sun;
        // Looks at the one bit, so the cascade count and screen terms can stay at their defaults.
        EXPECT_EQ((MainPassFrameVariantBits(inputs) & kLightRecordsInUniformBlock) != 0, c.uniformBlock);
    }
}

TEST(MainPassVariants, SunShadowAndScreenTermsGoOnlyWhenNothingFeedsThem)
{
    struct Case {
        const char* name;
        int32_t cascades;
        bool screenTerms;
        uint32_t expected;
    };
    // One cascade is enough to keep the sun shadow code, and a count of 0 or below removes it. The
    // two bits are independent, as the last row shows by earning both at once.
    const Case cases[] = {
        {"one cascade and the occlusion pass", 1, true, 0},
        {"no cascade", 0, true, kNoSunCascades},
        {"a negative count", -1, true, kNoSunCascades},
        {"no occlusion pass", 4, false, kNoScreenTerms},
        {"neither", 0, false, kNoSunCascades | kNoScreenTerms},
    };
    // No light records, a lit sun, every block readable and nothing else removable.
    const float inset = 1.0f, ibl = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainPassVariantFrameInputs inputs;
        inputs.sunDirectionIntensity = {0.0f, -1.0f, 0.0f, 1.0f};
        inputs.insetRecordsWritten = &inset;
        // Active reflections remove kNoCaptures and the inset count of 1 removes kNoInsetShadows.
        // With the IBL flag at 1, what remains for each row is kNoLocalLights, kIblReady and the
        // bits under test.
        inputs.probeVolume[13] = 1.0f;
        inputs.iblReadyFlag = &ibl;
        inputs.sunCascadeCount = c.cascades;
        inputs.screenTermsProduced = c.screenTerms;
        EXPECT_EQ(int(MainPassFrameVariantBits(inputs)), int(kNoLocalLights | kIblReady | c.expected));
    }
}

TEST(MainPassVariants, DrawBitsFollowTheMaterialAndTheObjectProbe)
{
    // Each row edits a default material and a zeroed probe through its function, so it states just
    // what differs from the plain case.
    struct DrawCase {
        std::string name;
        std::function<void(MaterialUniformsGPU&, ObjectProbeDataGPU&)> change;
        uint8_t expected;
    };
    const uint8_t plain = kNoCaptures | kNoObjectProbe | kNoSurfaceMaps | kNoCutout;
    // Puts the three values past their thresholds. The first reflection slot stays at its zeroed
    // state, which counts as filled, because an empty slot is marked by a negative fourth value.
    const auto activeProbe = [](ObjectProbeDataGPU& p) {
        p.active = 1.0f;
        p.diffuseWeight = 1.0f;
        p.reflectionWeight = 1.0f;
    };
    // The diffuse part and the reflections of a probe are judged apart. A diffuse weight of 1e-4
    // is not past the threshold, so kNoObjectProbe is set, yet the reflection weight of 1 still
    // keeps the captures. An active value of exactly 0.5 splits the same way: off for the diffuse
    // part, on for the captures. A NaN diffuse weight keeps the probe code.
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
                // The weight is still 1 here, so it is the empty slot alone that makes the
                // captures removable.
                p.probe.reflectionSlots[0][3] = -1.0f;
            },
            kNoCaptures | kNoSurfaceMaps | kNoCutout},
        {"a NaN diffuse weight",
            [&](auto&, auto& p) {
                activeProbe(p);
                p.diffuseWeight = kNaN;
            },
            kNoSurfaceMaps | kNoCutout},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialUniformsGPU material;
        ObjectProbeDataGPU probe {};
        c.change(material, probe);
        // The frame part is 0, so each bit found here comes from the material or the probe.
        EXPECT_EQ(int(MainPassDrawVariantBits(0, material, probe)), int(c.expected));
    }

    // The frame's bits carry through; a draw's captures add to a frame that has reflections.
    MaterialUniformsGPU material;
    ObjectProbeDataGPU probe {};
    EXPECT_EQ(int(MainPassDrawVariantBits(kNoLocalLights | kIblReady, material, probe)),
        int(plain | kNoLocalLights | kIblReady));
}

namespace {

/// The frame uniforms the sky reads: inverse view (floats 80-95) and inverse projection (96-111) of a camera at
/// the origin looking down -z with a 60 degree vertical field of view, or an orthographic one.
std::array<float, 112> skyFrame(bool perspective)
{
    // Floats outside the two matrices stay 0.
    std::array<float, 112> frame {};
    // Column-major, depth 0..1.
    Math::Matrix4x4 projection;
    const float nearPlane = 0.1f, farPlane = 100.0f;
    if (perspective) {
        // About 1.732 for the 30 degree half-angle. Divided by the 16:9 aspect it gives about
        // 0.974, whose inverse tangent partner is the 45.7 degree horizontal half-angle used by
        // the sky test.
        const float f = 1.0f / std::tan(0.5235988f);
        projection.m[0] = f / (16.0f / 9.0f);
        projection.m[5] = f;
        projection.m[10] = farPlane / (nearPlane - farPlane);
        projection.m[11] = -1.0f;
        // Together with m[10] this maps z = -0.1 to depth 0 and z = -100 to depth 1 after the
        // division by w, which m[11] sets to -z.
        projection.m[14] = nearPlane * farPlane / (nearPlane - farPlane);
        projection.m[15] = 0.0f;
    } else {
        // A view volume 16 units wide and 9 tall. Only four elements are written, so this branch
        // needs a matrix that starts as the identity, with m[15] at 1; the perspective branch has
        // to clear that element itself.
        projection.m[0] = 2.0f / 16.0f;
        projection.m[5] = 2.0f / 9.0f;
        projection.m[10] = -1.0f / (farPlane - nearPlane);
        projection.m[14] = -nearPlane / (farPlane - nearPlane);
    }
    const Math::Matrix4x4 inverseProjection = projection.inversed();
    for (int i = 0; i < 16; ++i) {
        // The camera sits at the origin unturned, so its inverse view is the identity.
        frame[80 + i] = Math::Matrix4x4::Identity.m[i];
        frame[96 + i] = inverseProjection.m[i];
    }
    return frame;
}

} // namespace

TEST(SkyboxVariants, BitsFollowTheEnvironmentAndWhereTheSunLies)
{
    using namespace SkyboxVariant;
    // Vertical half-angle 30 degrees, horizontal about 45.7; the corners lie about 49.7 degrees off centre, and
    // the disc is ruled out past the corners by its radius and 0.02 (1.15 degrees).
    const auto perspective = skyFrame(true);
    const auto orthographic = skyFrame(false);
    // The sun block's direction is where the light travels: the disc lies the other way.
    const auto sunAt = [](float degreesOffCentre, float radius) {
        // At 0 degrees the light travels along +z, which puts the disc at -z in the middle of the
        // view. At 180 degrees the disc is behind the camera. The last float of the array is the
        // disc's radius in radians.
        const float a = degreesOffCentre * 3.14159265f / 180.0f;
        return std::array<float, 8> {-std::sin(a), 0.0f, std::cos(a), 1.0f, 1.0f, 1.0f, 1.0f, radius};
    };
    std::array<float, 36> environment {};
    struct Case {
        std::string name;
        float mode, hdr;
        const float* frame;
        std::array<float, 8> sun;
        uint8_t expected;
    };
    // The disc test uses a cone around the corners: 49.7 + 1.15 + 0.27 degrees for a radius of
    // 0.0047 is about 51.1, so 50.9 keeps the disc and 51.2 drops it. A radius of 0.05 is 2.9
    // degrees and moves the limit to about 53.7, so the same 51.2 keeps it. At 47 degrees the disc
    // is past the side edge but inside the cone, and stays.
    const std::vector<Case> cases {
        {"procedural, 8-bit, sun behind", 0.0f, 0.0f, perspective.data(), sunAt(180.0f, 0.0047f),
            kProcedural | kToneMapped | kNoSunDisc},
        {"environment at mode 0.5", 0.5f, 0.0f, perspective.data(), sunAt(180.0f, 0.0047f),
            kEnvironment | kToneMapped | kNoSunDisc},
        {"an HDR target at 0.5", 0.0f, 0.5f, perspective.data(), sunAt(180.0f, 0.0047f),
            kProcedural | kUntoneMapped | kNoSunDisc},
        {"a NaN mode reads as the environment", kNaN, 0.0f, perspective.data(), sunAt(180.0f, 0.0047f),
            kEnvironment | kToneMapped | kNoSunDisc},
        {"sun in the middle of the view", 0.0f, 0.0f, perspective.data(), sunAt(0.0f, 0.0047f),
            kProcedural | kToneMapped},
        {"sun just past the side edge, within the corner's reach", 0.0f, 0.0f, perspective.data(),
            sunAt(47.0f, 0.0047f), kProcedural | kToneMapped},
        {"sun within the margin past the corners", 0.0f, 0.0f, perspective.data(), sunAt(50.9f, 0.0047f),
            kProcedural | kToneMapped},
        {"sun clear of the corners", 0.0f, 0.0f, perspective.data(), sunAt(51.2f, 0.0047f),
            kProcedural | kToneMapped | kNoSunDisc},
        {"a wide disc clear of the corners reaches in", 0.0f, 0.0f, perspective.data(), sunAt(51.2f, 0.05f),
            kProcedural | kToneMapped},
        {"an orthographic view looks through a rectangle too", 0.0f, 0.0f, orthographic.data(),
            sunAt(180.0f, 0.0047f), kProcedural | kToneMapped | kNoSunDisc},
        {"an orthographic view facing the sun", 0.0f, 0.0f, orthographic.data(), sunAt(0.0f, 0.0047f),
            kProcedural | kToneMapped},
        {"no frame block", 0.0f, 0.0f, nullptr, sunAt(180.0f, 0.0047f), kProcedural | kToneMapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The array is shared by the rows, so both values are written each time and nothing
        // carries over from the row before.
        environment[20] = c.mode;
        environment[19] = c.hdr;
        SkyboxVariantInputs inputs;
        inputs.environment = environment.data();
        inputs.frame = c.frame;
        inputs.sun = c.sun.data();
        EXPECT_EQ(int(SkyboxVariantBits(inputs)), int(c.expected));
    }
    // The environment pointer stays unset. The sky source and tone mapping bits then stay clear,
    // while the sun bit, which needs just the frame and sun blocks, is still decided.
    SkyboxVariantInputs none;
    none.frame = perspective.data();
    const auto behind = sunAt(180.0f, 0.0047f);
    none.sun = behind.data();
    EXPECT_EQ(int(SkyboxVariantBits(none)), int(kNoSunDisc)) << "without the environment block its bits stay clear";
}
