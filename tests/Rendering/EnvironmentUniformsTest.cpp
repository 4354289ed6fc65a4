/*
 * Pins down the numbers behind the environment: the packed uniform block, the rotation columns,
 * the day and night sun, and the bounds on stored settings. Most tests call free functions on a
 * settings record, while the last three drive an EnvironmentLighting object and read its settings
 * back. Bounds are applied in two places, some when a value is stored and some only when the block
 * is packed, and the tests cover both. The block is checked by slot index, so moving a slot means
 * changing these indices too.
 */
#include "Rendering/Resources/EnvironmentUniforms.h"

#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;

void expectVector(const Math::Vector3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Shows when the sun's height dims the ambient terms: sky mode 0 together with autoSunColor. The
// last two cases change one of these conditions each, and every factor returns to 1 although the
// sun is at its lowest.
TEST(EnvironmentUniforms, SunHeightModulatesAmbientOnlyForTheBuiltInSkyWithAutoSunColour)
{
    SceneEnvironmentSettings s;
    s.ambientColor = {1.0f, 1.0f, 1.0f};
    s.iblIntensity = s.ambientIntensity = s.skyBounceIntensity = 1.0f;
    // With all intensities and the ambient colour at 1, each slot holds the bare modulation
    // factor, so the table can list the factors themselves.
    s.indirectDiffuseIntensity = s.groundBounceIntensity = s.sunBounceIntensity = 1.0f;
    struct Case {
        float h;
        int skyMode;
        bool autoSun;
        float r, g, b, daylight, indirect, ground, sunBounce;
    } cases[] = {
        {1.0f, 0, true, 0.48f, 0.58f, 0.72f, 1.0f, 1.0f, 1.0f, 1.0f},
        {-1.0f, 0, true, 0.025f, 0.035f, 0.07f, 0.055f, 0.08f, 0.18f, 0.0f},
        // Heights outside [-1, 1] are clamped.
        {-7.0f, 0, true, 0.025f, 0.035f, 0.07f, 0.055f, 0.08f, 0.18f, 0.0f},
        {-1.0f, 1, true, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {-1.0f, 0, false, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " mode " << c.skyMode << " auto " << c.autoSun);
        s.skyMode = c.skyMode;
        s.autoSunColor = c.autoSun;
        EnvironmentUniformInputs in;
        in.sunHeight = c.h;
        const auto b = PackEnvironmentUniforms(s, in);
        EXPECT_NEAR(b[4], c.r, 1e-5f);
        EXPECT_NEAR(b[5], c.g, 1e-5f);
        EXPECT_NEAR(b[6], c.b, 1e-5f);
        // Slots 1, 7 and 9 share one daylight factor, while 8, 10 and 11 have their own. At height
        // -1 they read 0.055 for the first group and 0.08, 0.18 and 0 for the others.
        EXPECT_NEAR(b[1], c.daylight, 1e-5f);
        EXPECT_NEAR(b[7], c.daylight, 1e-5f);
        EXPECT_NEAR(b[9], c.daylight, 1e-5f);
        EXPECT_NEAR(b[8], c.indirect, 1e-5f);
        EXPECT_NEAR(b[10], c.ground, 1e-5f);
        EXPECT_NEAR(b[11], c.sunBounce, 1e-5f);
        EXPECT_FLOAT_EQ(b[20], c.skyMode == 1 ? 1.0f : 0.0f);
    }
    // The stored settings are not touched by the modulation.
    EXPECT_EQ(s.ambientColor.x, 1.0f);
}

// Feeds values beyond the limits to see which slots are clamped. Blur 20 becomes 12, ambient
// intensity 100 becomes 8, saturation 5 becomes 4 and contrast 0 becomes 0.1, while exposure -30,
// IBL intensity 50, sky intensity 20 and the tint pass through unchanged.
TEST(EnvironmentUniforms, BlockSlotsAndTheirClamps)
{
    SceneEnvironmentSettings s;
    // Switches off the sun-height modulation, so the slots show only the effect of the clamps.
    s.autoSunColor = false;
    s.exposureEV = -30.0f;
    s.iblIntensity = 50.0f;
    s.skyIntensity = 20.0f;
    s.blurLevel = 20.0f;
    s.ambientColor = {9.0f, 8.0f, 7.99f};
    s.ambientIntensity = 100.0f;
    s.saturation = 5.0f;
    s.contrast = 0.0f;
    s.tint = {-1.0f, 2.0f, 30.0f};
    s.skyboxVisible = false;
    s.skyboxLighting = true;
    EnvironmentUniformInputs in;
    in.shadowDebugMode = 13;
    in.hdrSceneColor = true;
    in.prefilteredMips = true;
    in.sourceEnvironment = true;
    auto b = PackEnvironmentUniforms(s, in);
    EXPECT_EQ(sizeof(b), kEnvironmentUniformBytes);
    EXPECT_FLOAT_EQ(b[0], -30.0f);
    EXPECT_FLOAT_EQ(b[1], 50.0f);
    EXPECT_FLOAT_EQ(b[2], 20.0f);
    EXPECT_FLOAT_EQ(b[3], 12.0f);
    EXPECT_FLOAT_EQ(b[4], 8.0f);
    EXPECT_FLOAT_EQ(b[5], 8.0f);
    // 7.99 lies just under the limit of 8 and has to survive, which shows that the clamp works on
    // each colour channel by itself.
    EXPECT_FLOAT_EQ(b[6], 7.99f);
    EXPECT_FLOAT_EQ(b[7], 8.0f);
    EXPECT_FLOAT_EQ(b[12], -1.0f);
    EXPECT_FLOAT_EQ(b[14], 30.0f);
    EXPECT_FLOAT_EQ(b[15], 4.0f);
    EXPECT_FLOAT_EQ(b[16], 0.1f);
    EXPECT_FLOAT_EQ(b[17], 1.0f);
    EXPECT_FLOAT_EQ(b[18], 0.0f);
    EXPECT_FLOAT_EQ(b[19], 1.0f);
    EXPECT_FLOAT_EQ(b[21], 13.0f);
    EXPECT_FLOAT_EQ(b[22], 1.0f);
    EXPECT_FLOAT_EQ(b[23], 1.0f);
    // Identity rotation: three unit columns with w 0.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The rotation fills slots 24 to 35 as three columns of four floats, so column k starts at
    // slot 24 + 4 * k.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(b[24 + i], identity[i], 1e-6f) << i;

    s.blurLevel = 11.99f;
    s.contrast = 9.0f;
    s.saturation = 3.99f;
    // A NaN has to come out as 0 and not reach the block, where it would spread through any sum or
    // product it enters. The values set beside it test the other side of the clamps: 11.99 and
    // 3.99 stay, and contrast 9 drops to 3.
    s.ambientIntensity = kNaN;
    b = PackEnvironmentUniforms(s, in);
    EXPECT_FLOAT_EQ(b[3], 11.99f);
    EXPECT_FLOAT_EQ(b[16], 3.0f);
    EXPECT_FLOAT_EQ(b[15], 3.99f);
    EXPECT_FLOAT_EQ(b[7], 0.0f);
}

// The array holds columns, so m[0] to m[2] is where +X ends up and m[8] to m[10] is where +Z ends
// up. The single-axis case fixes the sign of the turn; the second case uses three different
// angles, so that a wrong order of axes would show.
TEST(EnvironmentUniforms, RotationColumnsFollowZYXEulerDegrees)
{
    // 90 degrees about Y takes +X to -Z and +Z to +X.
    const auto m = EnvironmentRotationColumns({0.0f, 90.0f, 0.0f});
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[2], -1.0f, 1e-6f);
    EXPECT_NEAR(m[8], 1.0f, 1e-6f);
    EXPECT_NEAR(m[10], 0.0f, 1e-6f);
    EXPECT_NEAR(m[5], 1.0f, 1e-6f);
    // The same rotation as the engine's Euler quaternion.
    const Math::Vector3 degrees {30.0f, -50.0f, 70.0f};
    // The quaternion is built from radians, while the column function takes degrees.
    const float k = std::numbers::pi_v<float> / 180.0f;
    const auto q = Math::Quaternion::FromEulerAngles({degrees.x * k, degrees.y * k, degrees.z * k});
    const auto c = EnvironmentRotationColumns(degrees);
    const Math::Vector3 x = q * Math::Vector3 {1, 0, 0};
    expectVector({c[0], c[1], c[2]}, x.x, x.y, x.z);
    const Math::Vector3 z = q * Math::Vector3 {0, 0, 1};
    expectVector({c[8], c[9], c[10]}, z.x, z.y, z.z);
}

// The first two lines differ only in the flag, so the path alone is not enough. The others have
// the flag set and fail on the path: a .senv file, the built-in name and an empty path.
TEST(EnvironmentUniforms, SourceEnvironmentOnlyForALoadedSourceImage)
{
    EXPECT_TRUE(IsSourceEnvironment("Assets/Sky.hdr", true));
    EXPECT_FALSE(IsSourceEnvironment("Assets/Sky.hdr", false));
    EXPECT_FALSE(IsSourceEnvironment("Assets/Sky.senv", true));
    EXPECT_FALSE(IsSourceEnvironment("Builtin Sky", true));
    EXPECT_FALSE(IsSourceEnvironment("", true));
}

// The sun rises at 6 along the azimuth, stands overhead at 12, sets on the opposite side at 18 and
// is straight below at 0. With an azimuth of 30 degrees the 6 o'clock position is (0.5, 0, 0.866).
TEST(DayNightSun, SunFollowsTheClockAlongTheAzimuth)
{
    const float a = 30.0f * std::numbers::pi_v<float> / 180.0f;
    expectVector(DayNightSunPosition(6.0f, 30.0f), std::sin(a), 0.0f, std::cos(a));
    expectVector(DayNightSunPosition(12.0f, 30.0f), 0.0f, 1.0f, 0.0f);
    expectVector(DayNightSunPosition(18.0f, 30.0f), -std::sin(a), 0.0f, -std::cos(a));
    expectVector(DayNightSunPosition(0.0f, 30.0f), 0.0f, -1.0f, 0.0f);
    // Hour 30 wraps round to 6 and gives the same position.
    expectVector(DayNightSunPosition(30.0f, 30.0f), std::sin(a), 0.0f, std::cos(a));

    SceneEnvironmentSettings s;
    s.timeOfDayHours = 6.0f;
    s.dayLengthSeconds = 60.0f;
    // Without animation the elapsed seconds are ignored and the stored hour is returned.
    EXPECT_FLOAT_EQ(DayNightHours(s, 15.0f), 6.0f);
    s.dayNightAnimate = true;
    // 15 s of a 60 s day is a quarter, or 6 hours, so 6 becomes 12. A full 60 s wraps back to 6.
    EXPECT_FLOAT_EQ(DayNightHours(s, 15.0f), 12.0f);
    EXPECT_FLOAT_EQ(DayNightHours(s, 60.0f), 6.0f);
    s.dayLengthSeconds = 0.0f; // read as 1 s
    // A quarter of the 1 s day again adds 6 hours; reading the length as 1 also avoids a division
    // by zero.
    EXPECT_FLOAT_EQ(DayNightHours(s, 0.25f), 12.0f);
}

// The light shines from the sun towards the scene, so its direction is the sun's position negated:
// at 6 with azimuth 0 the sun is at (0, 0, 1) and the light points along (0, 0, -1).
TEST(DayNightSun, MainLightTurnsAwayFromTheSun)
{
    Scene scene("Sun");
    Entity* entity = scene.createEntity("Sun");
    Light* light = entity->addComponent<Light>();
    SceneEnvironmentSettings s;
    s.sunAzimuthDegrees = 0.0f;
    const struct {
        float hours;
        Math::Vector3 direction;
    } cases[] = {{6.0f, {0, 0, -1}}, {12.0f, {0, -1, 0}}, {18.0f, {0, 0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hours);
        s.timeOfDayHours = c.hours;
        ApplyDayNightSun(s, light, 0.0f);
        expectVector(light->getDirection(), c.direction.x, c.direction.y, c.direction.z, 1e-4f);
    }
    // Overhead the light's up axis is the world's forward axis.
    s.timeOfDayHours = 12.0f;
    // Here the light points straight down, parallel to the world's up axis, so that axis cannot
    // settle the roll. The check pins the roll that is chosen instead.
    ApplyDayNightSun(s, light, 0.0f);
    const Math::Vector3 up = entity->getTransform()->getRotation() * Math::Vector3 {0, 1, 0};
    expectVector(up, 0.0f, 0.0f, -1.0f, 1e-4f);

    // Off, or a light that is not directional: nothing moves.
    s.timeOfDayHours = 6.0f;
    // The hour was moved to 6 first, so a working cycle would turn the light to (0, 0, -1).
    // Staying at the noon direction proves that the call did nothing.
    s.dayNightCycle = false;
    ApplyDayNightSun(s, light, 0.0f);
    expectVector(light->getDirection(), 0.0f, -1.0f, 0.0f, 1e-4f);
    // The cycle is switched on again so that the light's type is the only reason left for it to
    // stay still.
    s.dayNightCycle = true;
    light->type = Light::Type::Point;
    ApplyDayNightSun(s, light, 0.0f);
    expectVector(light->getDirection(), 0.0f, -1.0f, 0.0f, 1e-4f);
}

// Hours wrap into [0, 24), so -1 becomes 23 and 24 becomes 0, while other values are held at a
// limit. NaN turns into 0, or into 1 for the day length.
TEST(EnvironmentSetters, StoreWithTheirBounds)
{
    EnvironmentLighting environment;
    // A reference to the live settings, so each check sees the value stored by the setter just
    // before it.
    const SceneEnvironmentSettings& s = environment.settings();
    const struct {
        float in, out;
    } hours[] = {{-1.0f, 23.0f}, {25.0f, 1.0f}, {24.0f, 0.0f}, {23.5f, 23.5f}, {kNaN, 0.0f}};
    for (const auto& c : hours) {
        environment.setTimeOfDay(c.in);
        EXPECT_FLOAT_EQ(s.timeOfDayHours, c.out) << c.in;
    }
    environment.setDayLength(0.5f);
    EXPECT_FLOAT_EQ(s.dayLengthSeconds, 1.0f);
    environment.setDayLength(kNaN);
    EXPECT_FLOAT_EQ(s.dayLengthSeconds, 1.0f);
    environment.setDayLength(60.0f);
    EXPECT_FLOAT_EQ(s.dayLengthSeconds, 60.0f);
    environment.setIblIntensity(kNaN);
    EXPECT_EQ(s.iblIntensity, 0.0f);
    environment.setBlur(-3.0f);
    EXPECT_EQ(s.blurLevel, 0.0f);
    environment.setAmbientColor({kNaN, -1.0f, 0.5f});
    expectVector(s.ambientColor, 0.0f, 0.0f, 0.5f);
    environment.setExposure(-2.0f);
    EXPECT_EQ(s.exposureEV, -2.0f);
    environment.setContrast(-1.0f);
    // Contrast is stored as given, even when negative; its lower limit of 0.1 is applied when the
    // uniform block is packed.
    EXPECT_EQ(s.contrast, -1.0f);
    environment.setSkyMode(1);
    EXPECT_EQ(s.skyMode, 1);
    // A mode of 2 is not kept and falls back to 0.
    environment.setSkyMode(2);
    EXPECT_EQ(s.skyMode, 0);
}

TEST(EnvironmentSetters, ApplyStoresWhatTheSettersStore)
{
    // A field set alone and the same value in a whole applied record end up alike, bounds included.
    const float inf = std::numeric_limits<float>::infinity();
    // -1e-8 is the awkward hour: adding 24 to it in float rounds to exactly 24, which lies outside
    // the range checked below. The infinities matter because a remainder of infinity is NaN.
    for (const float in : {-1.0f, 25.0f, 24.0f, -1e-8f, 23.5f, 0.5f, kNaN, inf, -inf}) {
        SCOPED_TRACE(in);
        EnvironmentLighting set;
        set.setTimeOfDay(in);
        set.setDayLength(in);
        set.setSkyBounceIntensity(in);
        set.setBlur(in);
        set.setAmbientColor({in, in, in});
        SceneEnvironmentSettings record;
        record.timeOfDayHours = in;
        record.dayLengthSeconds = in;
        record.skyBounceIntensity = in;
        record.blurLevel = in;
        record.ambientColor = {in, in, in};
        EnvironmentLighting applied;
        applied.apply(record, false, 0);
        const SceneEnvironmentSettings& a = applied.settings();
        const SceneEnvironmentSettings& b = set.settings();
        // NaN never equals itself, so these equality checks also fail if a NaN gets through on
        // both sides.
        EXPECT_EQ(a.timeOfDayHours, b.timeOfDayHours);
        EXPECT_GE(a.timeOfDayHours, 0.0f);
        EXPECT_LT(a.timeOfDayHours, 24.0f);
        EXPECT_EQ(a.dayLengthSeconds, b.dayLengthSeconds);
        EXPECT_EQ(a.skyBounceIntensity, b.skyBounceIntensity);
        EXPECT_EQ(a.blurLevel, b.blurLevel);
        EXPECT_EQ(a.ambientColor.y, b.ambientColor.y);
    }
}

// Changes settings, the debug mode and the load state first, so that reset has something to undo.
// The defaults are written as literals, so changing a default means changing it here as well.
TEST(EnvironmentReset, RestoresDefaultsAndFallsBackToWhite)
{
    EnvironmentLighting environment;
    environment.settings().exposureEV = 3.0f;
    environment.settings().timeOfDayHours = 5.0f;
    environment.setShadowDebugMode(4);
    environment.beginLoad("Assets/Sky.hdr", "Assets/Sky.senv");
    // Starting a load already switches the sky mode to 1, before any texture has arrived.
    EXPECT_EQ(environment.settings().skyMode, 1);
    const auto sky = std::make_shared<Texture2D>();
    const auto white = std::make_shared<Texture2D>();
    // With no sky texture the white one is used; the second reset shows that a sky texture takes
    // precedence when there is one.
    environment.reset(nullptr, white);
    EXPECT_EQ(environment.getTexture(), white);
    environment.reset(sky, white);
    EXPECT_EQ(environment.getTexture(), sky);
    const SceneEnvironmentSettings defaults;
    const SceneEnvironmentSettings& s = environment.settings();
    EXPECT_EQ(s.exposureEV, 0.0f);
    EXPECT_EQ(s.iblIntensity, 1.0f);
    EXPECT_FALSE(s.skyboxLighting);
    EXPECT_EQ(s.ambientIntensity, 0.25f);
    EXPECT_EQ(s.indirectDiffuseIntensity, 0.5f);
    EXPECT_EQ(s.groundBounceIntensity, 0.3f);
    EXPECT_EQ(s.sunBounceIntensity, 0.24f);
    EXPECT_EQ(s.skyMode, 0);
    EXPECT_TRUE(s.autoSunColor && s.dayNightCycle && !s.dayNightAnimate && s.skyboxVisible);
    EXPECT_EQ(s.timeOfDayHours, 14.0f);
    EXPECT_EQ(s.dayLengthSeconds, 900.0f);
    EXPECT_EQ(s.sunAzimuthDegrees, 45.0f);
    EXPECT_EQ(environment.getShadowDebugMode(), 0);
    EXPECT_EQ(environment.getSource(), "Builtin Sky");
    EXPECT_EQ(environment.getCookedPath(), "");
    EXPECT_FALSE(environment.hasIBL());
    EXPECT_EQ(environment.getIBLCubemap(), nullptr);
}

} // namespace
