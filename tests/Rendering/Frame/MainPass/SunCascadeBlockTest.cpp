// The sun's cascade block: the light record the fragment functions take for the sun, and its records.
#include "Core/Math/Quaternion.h"
#include "Rendering/Frame/MainPass/SunCascadeBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Sets just the four fields the cases vary; the rest keep their LightGPUData defaults. Index and
// cascade count are floats, so a case can pass -0.5 or 2.9 and reach the truncation.
LightGPUData sunBlockLight(float type, Math::Vector3 viewDirection, float shadowIndex, float cascades)
{
    LightGPUData light;
    light.type = type;
    light.viewDirection = viewDirection;
    light.shadowIndex = shadowIndex;
    light.shadowCountOrIes = cascades;
    return light;
}

// One row of the table: the lights in record order, the w of the sun vector, and the block
// expected from them.
struct SunBlockCase {
    std::string name;
    std::vector<LightGPUData> lights;
    float sunIntensity;
    int32_t count;
    /// The record index each cascade copies, -1 for zeros.
    std::vector<int> copied;
};

} // namespace

TEST(SunCascadeBlock, TakesTheFragmentFunctionsSunRecordAndItsCascades)
{
    // A camera turned a quarter about y: the sun's world direction (-1, 0, 0) is (0, 0, -1) in view space.
    const Math::Matrix4x4 view
        = Math::Matrix4x4::Rotation(Math::Quaternion::FromAxisAngle(Math::Vector3::UnitY, 1.5707964f));
    // The light records hold view-space directions while MakeSunCascadeBlock is given the world
    // direction and the view, so both must come from this same matrix to line up.
    const Math::Vector3 sunView = view.transformDirection({-1.0f, 0.0f, 0.0f});
    // 10 degrees off the sun fails the 0.999 cosine; 2 degrees passes it.
    const Math::Vector3 tenOff = view.transformDirection({-0.985f, 0.174f, 0.0f});
    // Its cosine with the sun is the x product, 0.99939, just above 0.999; tenOff gives 0.985 and
    // is rejected.
    const Math::Vector3 twoOff = view.transformDirection({-0.99939f, 0.0349f, 0.0f});
    // Far planes run 10, 20 up to 60, all distinct and non-zero, so a cascade's value tells which
    // record it was copied from and can't be mistaken for zeros.
    std::vector<ShadowGPUData> records(6);
    for (size_t i = 0; i < records.size(); ++i)
        records[i].farPlane = 10.0f * static_cast<float>(i + 1);

    // The 63 fillers have type 1, so none can be taken for the sun, which lands at index 63, the
    // last one searched.
    std::vector<LightGPUData> sixtyFour(63, sunBlockLight(1.0f, {}, -1.0f, 0.0f));
    sixtyFour.push_back(sunBlockLight(0.0f, sunView, 0.0f, 1.0f));
    // One filler more pushes the same sun to index 64, past the search, and the expected count
    // drops to 0.
    std::vector<LightGPUData> sixtyFive(64, sunBlockLight(1.0f, {}, -1.0f, 0.0f));
    sixtyFive.push_back(sunBlockLight(0.0f, sunView, 0.0f, 1.0f));

    const std::vector<SunBlockCase> cases {
        {"no lights", {}, 2.0f, 0, {}},
        {"the sun's four cascades from record 1", {sunBlockLight(0.0f, sunView, 1.0f, 4.0f)}, 2.0f, 4,
            {1, 2, 3, 4}},
        {"an unlit sun casts none", {sunBlockLight(0.0f, sunView, 1.0f, 4.0f)}, 0.0f, 0, {}},
        {"a point light before the sun", {sunBlockLight(1.0f, sunView, 0.0f, 1.0f),
            sunBlockLight(0.0f, sunView, 2.0f, 2.0f)}, 2.0f, 2, {2, 3}},
        {"a directional light ten degrees off", {sunBlockLight(0.0f, tenOff, 0.0f, 1.0f),
            sunBlockLight(0.0f, sunView, 2.0f, 1.0f)}, 2.0f, 1, {2}},
        {"the first of two records along the sun", {sunBlockLight(0.0f, twoOff, 3.0f, 1.0f),
            sunBlockLight(0.0f, sunView, 0.0f, 1.0f)}, 2.0f, 1, {3}},
        {"the first sun record decides even without a shadow", {sunBlockLight(0.0f, sunView, -1.0f, 4.0f),
            sunBlockLight(0.0f, sunView, 0.0f, 4.0f)}, 2.0f, 0, {}},
        {"more than four cascades", {sunBlockLight(0.0f, sunView, 0.0f, 6.0f)}, 2.0f, 4, {0, 1, 2, 3}},
        {"a count just under one", {sunBlockLight(0.0f, sunView, 0.0f, 0.999f)}, 2.0f, 0, {}},
        {"a fractional count truncates", {sunBlockLight(0.0f, sunView, 0.0f, 2.9f)}, 2.0f, 2, {0, 1}},
        {"an index just above -1 truncates to 0", {sunBlockLight(0.0f, sunView, -0.5f, 1.0f)}, 2.0f, 1, {0}},
        {"records past the end read as zeros", {sunBlockLight(0.0f, sunView, 4.0f, 4.0f)}, 2.0f, 4,
            {4, 5, -1, -1}},
        {"the sun as the 64th record", sixtyFour, 2.0f, 1, {0}},
        {"the sun as the 65th record is never reached", sixtyFive, 2.0f, 0, {}},
    };
    for (const SunBlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SunCascadeBlockGPU block
            = MakeSunCascadeBlock(c.lights, view, {-1.0f, 0.0f, 0.0f, c.sunIntensity}, records);
        EXPECT_EQ(block.count, c.count);
        for (size_t k = 0; k < 4; ++k) {
            // All four slots are checked, including those past the count. For copied {4, 5, -1,
            // -1} the expected far planes are 50, 60, 0 and 0; a list shorter than four also means
            // zeros for the rest.
            const float expected = k < c.copied.size() && c.copied[k] >= 0 ? records[c.copied[k]].farPlane : 0.0f;
            EXPECT_EQ(block.cascades[k].farPlane, expected) << "cascade " << k;
        }
    }
}
