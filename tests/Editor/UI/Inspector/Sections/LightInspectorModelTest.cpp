/*
 * Exercises the light inspector's model, which turns bridge answers into fields and edits into
 * writes holding only the keys concerned, and the curve that maps positions to sun intensities. A
 * test prepares an answer, then reads it with a refresh and a drain; edits need no drain, since
 * the field and the logged write change at once. Steps inside one test build on the fields left by
 * earlier ones, so their order matters. The curve is checked through static calls without a
 * fixture.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Inspector/Sections/LightInspectorModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

namespace {

constexpr const char* kLightUuid = "42";

struct LightModelTest : ::testing::Test {
    void SetUp() override
    {
        fixture.make();
        model
            = std::make_unique<LightInspectorModel>(*fixture.editor, kLightUuid, std::vector<EntityInfo> {});
    }
    // Only prepares the answer; nothing reaches the model until a refresh or a change of entity
    // asks for it.
    void answer(const json& info) { fixture.bridge.inspectorAnswers["light"] = {{"info", info}}; }
    void read()
    {
        model->refresh();
        fixture.scheduler.drain();
    }
    /// Every light write since the last take, as sent.
    std::vector<json> writes()
    {
        std::vector<json> sent;
        // The blank in the prefix keeps out operations whose names merely begin the same way, and
        // the JSON text starts at the first brace.
        for (const std::string& call : fixture.bridge.takeCalls())
            if (call.rfind("setLightInfo ", 0) == 0)
                sent.push_back(json::parse(call.substr(call.find('{'))));
        return sent;
    }

    // Declared before the model so that it is destroyed after it; the model is built from this
    // fixture's editor.
    ModelFixture fixture;
    std::unique_ptr<LightInspectorModel> model;
};

TEST_F(LightModelTest, AReadFillsFieldsAndKeepsThemForWrongKindsAndLengths)
{
    // No light: every initial value stays.
    read();
    EXPECT_EQ(model->temperature, 6500.0f);
    EXPECT_EQ(model->cascadeSplits, (std::vector<float> {0.08f, 0.22f, 0.5f, 1.0f}));
    EXPECT_TRUE(model->lightData.empty());
    // With no light answered, even the keys that fall back when missing keep their initial value.
    // The first real answer below lacks this key and turns the flag false.
    EXPECT_TRUE(model->shadowBiasWorldSpace);

    // Length rules differ by key: a colour of four is ignored whole, an area of three is cut to
    // its first two, and three cascade splits leave the old four in place.
    answer({{"type", 2}, {"color", {0.5, 0.25, 1, 1}}, {"areaSize", {2, 3, 4}},
        {"cascadeSplits", {0.1, 0.2, 0.3}}, {"shadowResolution", 3000}, {"range", 25},
        {"intensity", "bright"}, {"bakeToVertexLighting", true}, {"volumetricEmissiveEntity", 7},
        {"spotAngle", -5}});
    read();
    EXPECT_EQ(model->typeIndex, 2);
    EXPECT_EQ(model->color, (std::vector<float> {1, 1, 1})) << "a four-entry colour is ignored";
    EXPECT_EQ(model->areaSize, (std::vector<float> {2, 3}));
    EXPECT_EQ(model->cascadeSplits, (std::vector<float> {0.08f, 0.22f, 0.5f, 1.0f}));
    EXPECT_EQ(model->shadowRes, 3000) << "stored as read, no option matches";
    EXPECT_EQ(model->intensity, 10.0f);
    EXPECT_TRUE(model->contributeToStaticBake);
    EXPECT_EQ(model->volumetricEmissiveEntity, "");
    EXPECT_FALSE(model->innerAngleUsable());
    // Keys that fall back when missing rather than keep.
    EXPECT_FALSE(model->shadowBiasWorldSpace);
    EXPECT_FALSE(model->customShadowResolution);
    EXPECT_EQ(model->sourceAngleDegrees, 0.5357f);

    // Another entity without "range" keeps the previous light's; both bake keys: the new name wins.
    answer({{"type", 0}, {"contributeToStaticBake", false}, {"bakeToVertexLighting", true},
        {"volumetricIntensity", 3}});
    // Changing the entity starts a read by itself, so only a drain follows and no refresh.
    model->setUUID("43");
    fixture.scheduler.drain();
    EXPECT_EQ(model->range, 25.0f);
    EXPECT_FALSE(model->contributeToStaticBake);
    EXPECT_TRUE(model->readBackDirectional());
}

TEST_F(LightModelTest, CompoundEditsSendTheirKeysInOneWrite)
{
    // Each row gives the area and unit before, the type chosen, the area after and the exact keys
    // sent. A rect turns 0.3 by 0.2 into 1.0 by 0.5. A disk gets two equal sides from the first
    // entry, at least 0.5: {0.3, 2} becomes {0.5, 0.5} and {3, 1} becomes {3, 3}. Unit 0 becomes
    // 1, while 1 and 2 stay.
    const struct {
        const char* what;
        std::vector<float> area;
        int64_t unit;
        int64_t type;
        std::vector<float> areaAfter;
        json sent;
    } cases[] = {
        {"rect from a small unitless area", {0.3f, 0.2f}, 0, 3, {1.0f, 0.5f},
            {{"type", 3}, {"areaSize", {1.0, 0.5}}, {"intensityUnit", 1}}},
        {"rect keeps lux", {2, 2}, 2, 3, {2, 2},
            {{"type", 3}, {"areaSize", {2.0, 2.0}}, {"intensityUnit", 2}}},
        {"disk from a narrow area", {0.3f, 2}, 1, 4, {0.5f, 0.5f},
            {{"type", 4}, {"areaSize", {0.5, 0.5}}, {"intensityUnit", 1}}},
        {"disk from a wide area", {3, 1}, 1, 4, {3, 3},
            {{"type", 4}, {"areaSize", {3.0, 3.0}}, {"intensityUnit", 1}}},
        {"spot sends the type alone", {0.3f, 0.2f}, 0, 2, {0.3f, 0.2f}, {{"type", 2}}},
    };
    for (const auto& c : cases) {
        model->areaSize = c.area;
        model->unitIndex = c.unit;
        // Empties the log, so that the writes counted below come from chooseType alone.
        writes();
        model->chooseType(c.type);
        json expected = c.sent;
        // The model adds the uuid to the write itself. Comparing whole objects also catches
        // surplus keys, which is how the spot row shows that no area or unit goes out.
        expected["uuid"] = kLightUuid;
        const auto sent = writes();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0], expected) << c.what;
        EXPECT_EQ(model->areaSize, c.areaAfter) << c.what;
    }

    // The spot cone: the spot angle is held at the inner angle, the inner one at the spot angle.
    model->innerSpotAngle = 30;
    // 20 lies below the inner 30, so the spot angle stops at 30. The inner angle then asks for 50
    // and stops at that same 30.
    model->setSpotAngle(20);
    EXPECT_EQ(model->spotAngle, 30.0f);
    model->setInnerSpotAngle(50);
    EXPECT_EQ(model->innerSpotAngle, 30.0f);
    model->cascadeSplits = {0.08f, 0.22f, 0.5f, 1.0f};
    model->setCascadeSplit(0, 0.9f);
    // Assigned directly, so it causes no write of its own; setShadowDistance must send it together
    // with the far plane.
    model->shadowNear = 0.5f;
    model->setShadowDistance(300);
    // The caller's "other" is overwritten, so the write still goes to the inspected light.
    model->push({{"uuid", "other"}, {"range", 3}});
    const auto sent = writes();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0]["spotAngle"], 30.0);
    EXPECT_EQ(sent[1]["innerSpotAngle"], 30.0);
    // The expected numbers are floats as well, because 0.9f widened to double is not equal to 0.9.
    EXPECT_EQ(sent[2]["cascadeSplits"], json::array({0.9f, 0.22f, 0.5f, 1.0f})) << "unsorted";
    EXPECT_EQ(sent[3], json({{"shadowNearPlane", 0.5}, {"shadowFarPlane", 300.0}, {"uuid", kLightUuid}}));
    EXPECT_EQ(sent[4]["uuid"], kLightUuid);
}

TEST_F(LightModelTest, TheColourPanelAndTheEmissiveSource)
{
    // The panel answers with four channels, and the alpha of 0.5 must not end up in the colour.
    fixture.dialogs.colorAnswers.push_back(std::array<float, 4> {0.2f, 0.4f, 0.6f, 0.5f});
    model->pickColor();
    ASSERT_EQ(fixture.dialogs.colorPanels.size(), 1u);
    EXPECT_FALSE(fixture.dialogs.colorPanels[0].showsAlpha);
    EXPECT_EQ(model->color, (std::vector<float> {0.2f, 0.4f, 0.6f}));
    // A single number is spread over all three channels.
    model->setColor({0.7f});
    EXPECT_EQ(model->color, (std::vector<float> {0.7f, 0.7f, 0.7f}));
    writes();

    // With 120 entities, the empty search fills the list exactly to its limit.
    for (int i = 0; i < 120; ++i)
        model->entities.push_back({"uuid-" + std::to_string(i), "Entity " + std::to_string(i), ""});
    model->entities[7].name = "Desk LAMP";
    EXPECT_EQ(model->emissiveSourceName(), "Own Mesh / Light Color");
    EXPECT_EQ(model->emissiveMatches().size(), LightInspectorModel::kEmissiveListLimit);
    model->emissiveSearch = " lamp ";
    ASSERT_EQ(model->emissiveMatches().size(), 1u);
    EXPECT_EQ(model->emissiveMatches()[0]->name, "Desk LAMP");
    // The names read "Entity 11", without a dash, so these hits can only come from the uuids.
    model->emissiveSearch = "ID-11";
    EXPECT_EQ(model->emissiveMatches().size(), 11u) << "uuid-11 and uuid-110 … uuid-119";
    // Case is ignored beyond ASCII too, so É matches é, but accents count: "eclairage" finds
    // nothing.
    model->entities[8].name = "Éclairage Bureau";
    for (const auto& [query, found] : std::vector<std::pair<std::string, bool>> {
             {"éclairage", true}, {" ÉCLAIRAGE BUREAU ", true}, {"éclAIRAGE", true}, {"eclairage", false}}) {
        SCOPED_TRACE(query);
        model->emissiveSearch = query;
        const auto matches = model->emissiveMatches();
        ASSERT_EQ(matches.size(), found ? 1u : 0u);
        if (found) {
            EXPECT_EQ(matches[0]->name, "Éclairage Bureau");
        }
    }

    // The search text still holds the loop's last query, so the empty value below shows that
    // opening the picker clears it.
    model->openEmissivePicker();
    EXPECT_TRUE(model->showEmissivePicker);
    EXPECT_EQ(model->emissiveSearch, "");
    model->setEmissiveSource("uuid-7");
    EXPECT_FALSE(model->showEmissivePicker);
    EXPECT_EQ(model->emissiveSourceName(), "Desk LAMP");
    model->setEmissiveSource("");
    auto sent = writes();
    // One write for each of the two choices; opening the picker sends none.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["volumetricEmissiveEntity"], "");

    // A drop must name an entity of the scene, exactly as dropped; the name shows only for a listed uuid.
    fixture.bridge.transformEntities = {"uuid-3", "0XABC"};
    EXPECT_FALSE(model->dropEmissiveSource("uuid-3 "));
    EXPECT_FALSE(model->dropEmissiveSource("nothing"));
    EXPECT_TRUE(model->dropEmissiveSource("0XABC"));
    EXPECT_EQ(model->emissiveSourceName(), "0XABC");
    // The two refused drops leave no trace here; only the accepted one was written.
    sent = writes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["volumetricEmissiveEntity"], "0XABC");
}

TEST(LightSunCurve, ThePositionsOfTheDaylightCurve)
{
    // Position and intensity pairs, checked in both directions. They follow 0.1 * (161^p - 1),
    // where 161 is 1 + 16 / 0.1: position 0.5 gives 0.1 * 11.689 = 1.1689, and position 1 gives
    // 16.
    const std::pair<double, double> table[]
        = {{0, 0}, {0.25, 0.2562}, {0.5, 1.1689}, {0.75, 4.4198}, {1, 16}};
    for (const auto& [p, v] : table) {
        EXPECT_NEAR(SunIntensityCurve::intensityAt(p, 16, 0.1), v, 1e-4) << p;
        EXPECT_NEAR(SunIntensityCurve::position(v, 16, 0.1), p, 1e-4) << v;
    }
    // Intensities outside 0 to 16 land on the nearest end. NaN needs its own handling, since it
    // compares false with every number and would slip through a plain clamp; here it must give 0.
    for (const auto& [v, p] :
        {std::pair {1.0, 0.4719}, {5.0, 0.7738}, {10.0, 0.9082}, {-3.0, 0.0}, {100.0, 1.0}, {NAN, 0.0}})
        EXPECT_NEAR(SunIntensityCurve::position(v, 16, 0.1), p, 1e-4) << v;
}

} // namespace
