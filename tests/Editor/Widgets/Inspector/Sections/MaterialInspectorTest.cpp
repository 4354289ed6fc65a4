/*
 * Checks the material section of the inspector, its slot picker and its project shader picker
 * against a running engine session. The fixture creates cubes with materials of their own, a
 * recording bridge notes scalar, renderer, terrain and texture calls before passing them on, and a
 * manual scheduler carries the engine's answers back to the models. Tests drive either the widgets
 * or the model directly, then compare the recorded calls with the material the engine now holds.
 * Views rebuild their content after a read, so widgets are looked up again after settling. Tests
 * that need a missing engine part skip instead of failing.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Inspector/ShownSliderRow.h"
#include "Host/MainQueue.h"
#include "Editor/Widgets/Kit/FileDrops.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Modules/Host/ModuleHost.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"
#include "Editor/Widgets/Kit/WidgetSettle.h"
#include "UI/Inspector/Sections/MaterialInspectorModel.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Inspector/Sections/MaterialInspector.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

/// The shared bridge, with the inspector's writes written down before they are passed on.
class MaterialRecordingBridge final : public SharedEditorBridge {
public:
    void setMaterialScalarForEntity(const std::string& uuid, const std::string& property, float value) override
    {
        // There is one entry for each entity and call, so a single slider step over three targets
        // leaves three entries.
        scalars.push_back({uuid, property, value});
        SharedEditorBridge::setMaterialScalarForEntity(uuid, property, value);
    }
    bool setMeshRendererInfo(const std::string& uuid, const json& info) override
    {
        renderer.push_back(info);
        return SharedEditorBridge::setMeshRendererInfo(uuid, info);
    }
    void endTerrainPaint() override
    {
        terrain.push_back("endTerrainPaint");
        SharedEditorBridge::endTerrainPaint();
    }
    void clearTerrainBrushPreview() override
    {
        terrain.push_back("clearTerrainBrushPreview");
        SharedEditorBridge::clearTerrainBrushPreview();
    }
    bool loadTextureForEntity(const std::string& uuid, const std::string& slot, const std::string& path) override
    {
        // Only the path is kept, one entry for each target. A file that the inspector refuses by
        // itself never gets this far, and the drop test relies on that.
        loads.push_back(path);
        return SharedEditorBridge::loadTextureForEntity(uuid, slot, path);
    }
    struct Scalar {
        std::string uuid;
        std::string property;
        float value;
    };
    std::vector<Scalar> scalars;
    std::vector<json> renderer;
    // Both terrain calls share one list so that their order can be checked, not just that each
    // took place.
    std::vector<std::string> terrain;
    std::vector<std::string> loads;
};

struct MaterialInspectorFixture {
    QApplication& application = widgetTestApp();
    RealEngineSession session;
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    MaterialRecordingBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    std::unique_ptr<EditorState> editor;
    // Zero means that start() never got as far as a scene; the destructor then leaves the shader
    // binding alone.
    uint64_t sceneId = 0;

    bool start()
    {
        if (!session.started || !session.scene)
            return false;
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        // The active scene is read inside an engine call, as all scene access in these tests is.
        engine.performSync([&] { sceneId = scene()->getUUID().value(); });
        return true;
    }
    ~MaterialInspectorFixture()
    {
        // A null catalog takes away whatever a test bound to this scene, so the definitions do not
        // outlive it. Queued work is then dropped before the editor goes.
        if (sceneId)
            ModuleHost::bindMaterialShaders(sceneId, nullptr);
        MainQueue::discardPending();
        editor.reset();
    }
    static Scene* scene() { return SceneManager::getInstance().getActiveScene(); }
    /// A cube with a material of its own, named after it; its UUID text.
    std::string cube(const std::string& name, const std::function<void(Entity&)>& furnish = {})
    {
        std::string uuid;
        engine.performSync([&] {
            Entity* entity = SceneCommands::createCube(scene(), name);
            entity->getComponent<MeshRenderer>()->setMaterial(std::make_shared<Material>(name + " Material"));
            // Furnishing comes after the cube has received its own material, so a test can change
            // that material or add another slot to the renderer.
            if (furnish)
                furnish(*entity);
            uuid = entity->getUUIDString();
        });
        return uuid;
    }
    template<typename Read> auto material(const std::string& uuid, uint32_t slot, Read read)
    {
        // An empty slot yields the value-initialised result, so false, 0 or an empty string can
        // also mean that there was no material. The entity itself must exist and have a
        // MeshRenderer.
        decltype(read(std::declval<Material&>())) value {};
        engine.performSync([&] {
            if (auto m = SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<MeshRenderer>()->getMaterial(slot))
                value = read(*m);
        });
        return value;
    }
    bool settleUntil(const std::function<bool()>& done)
    {
        return settleWidgets(scheduler, done);
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            settleUntil([] { return true; });
    }
    template<typename T> static T* visible(QWidget& view, const QString& name) { return visibleChild<T>(view, name); }
    // A section may rebuild its content while the engine answers: wait for the button before pressing it.
    bool press(QWidget& view, const QString& name)
    {
        if (!settleUntil([&] { return visible<QPushButton>(view, name) != nullptr; }))
            return false;
        // The wait and the click each look the button up, so no pointer is kept across the
        // settling.
        visible<QPushButton>(view, name)->click();
        return true;
    }
    static QSlider* slider(QWidget& view, const QString& row)
    {
        auto* found = visible<SliderRow>(view, row);
        // Null when the row is not shown. Callers use the result unchecked, so they must have
        // settled the view until the row is there.
        return found ? found->slider() : nullptr;
    }
    std::vector<float> sent(const std::string& property) const
    {
        // The values keep the order of sending and mix all entities, so back() is the latest value
        // sent for the property.
        std::vector<float> values;
        for (const auto& s : bridge.scalars)
            if (s.property == property)
                values.push_back(s.value);
        return values;
    }
    bool logged(ConsoleLog::LogType type, const std::string& message) const
    {
        // Type and full text must both match; a message with one word more is not found.
        for (const ConsoleLog& line : editor->consoleLogs())
            if (line.type == type && line.message == message)
                return true;
        return false;
    }
};

TEST(MaterialInspector, SliderTextsSlotKeysAndLenientNumbers)
{
    // The size of the number picks the decimals, before any rounding: 0.0005 gets six, 0.001 and
    // 0.05 four, 1 and 2.5 two, and 100 none. So 99.999 still counts as under 100 and becomes
    // "100.00", while 100 itself is "100". A negative number falls in with the smallest ones and
    // gets six.
    for (const auto& [value, text] : std::vector<std::pair<float, std::string>> {{0.0f, "0.000000"},
             {0.0005f, "0.000500"}, {0.001f, "0.0010"}, {0.05f, "0.0500"}, {1.0f, "1.00"}, {2.5f, "2.50"},
             {99.999f, "100.00"}, {100.0f, "100"}, {6500.0f, "6500"}, {-0.5f, "-0.500000"}, {NAN, "nan"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(InspectorWidgets::sliderWithValueText(value), text);
    }
    // A comma locale, where one exists here, still writes ".".
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(InspectorWidgets::sliderWithValueText(2.5f), "2.50");
        // The locale belongs to the whole process, so it is put back before other tests format
        // numbers.
        std::setlocale(LC_NUMERIC, "C");
    }
    // Keys are matched by case: the material data uses "albedo", and "Albedo" names no slot.
    EXPECT_EQ(textureSlotFromKey("terrainLayer2ORM"), TextureSlot(18));
    EXPECT_EQ(textureSlotFromKey("Albedo"), std::nullopt);
    EXPECT_STREQ(textureSlotDisplayName(TextureSlot::Opacity), "Opacity / Cutout Mask");
    // A comma is taken as the decimal point and spaces around the number are ignored. What is not
    // a finite float is refused, including "nan" and "inf", and 1e99 as well, which is beyond the
    // float range of about 3.4e38.
    EXPECT_EQ(InspectorWidgets::lenientNumber("1,5"), 1.5f);
    EXPECT_EQ(InspectorWidgets::lenientNumber(" 2e1 "), 20.0f);
    for (const char* bad : {"nan", "inf", "", "x", "1e99"})
        EXPECT_EQ(InspectorWidgets::lenientNumber(bad), std::nullopt) << bad;
}

TEST(MaterialInspector, ThreeSelectedCubesTakeEveryMetallicStepAndTheToggleFollowsTheSelection)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string a = f.cube("A"), b = f.cube("B"), c = f.cube("C");
    // The first UUID is the primary entity, whose material the view shows; the list holds the
    // whole selection that edits may go to.
    MaterialInspector view(*f.editor, a, {a, b, c});
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return view.model().materialAssetName == "A Material"; }));
    f.settle();
    QCheckBox* scope = f.visible<QCheckBox>(view, "Apply To Selection (3)");
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->isChecked());

    // The slider counts hundredths, so 70 means 0.7. One step has to reach all three cubes, each
    // of which has its own material.
    f.slider(view, "Metallic")->setValue(70);
    ASSERT_EQ(f.sent("metallic").size(), 3u);
    for (const std::string& uuid : {a, b, c})
        EXPECT_NEAR(f.material(uuid, 0, [](Material& m) { return m.metallic; }), 0.7f, 1e-5);

    // Off, then a fourth entity: on again. One entity: only the primary, whatever the toggle says.
    scope->click();
    EXPECT_FALSE(view.model().applyToAllSelected);
    const std::string d = f.cube("D");
    // Growing the selection from three to four switches the scope on again, although the user had
    // just turned it off for the smaller selection.
    view.model().setSelectedUUIDs({a, b, c, d});
    EXPECT_TRUE(view.model().applyToAllSelected);
    view.model().applyToAllSelected = true;
    view.model().setSelectedUUIDs({a});
    view.model().applyToAllSelected = true;
    // The flag was forced on, yet with one entity selected the target list holds only the primary.
    // The checkbox is hidden in that state too.
    EXPECT_EQ(view.model().targetUUIDs(), std::vector<std::string> {a});
    f.settle();
    EXPECT_FALSE(f.visible<QCheckBox>(view, "Apply To Selection (1)"));

    // "Apply To All Materials" picks the other form of the call.
    f.bridge.scalars.clear();
    f.visible<QCheckBox>(view, "Apply To All Materials")->click();
    view.model().sendScalar("metallic", 0.2f);
    // The recorder hears only the scalar call for a single entity. An empty list together with the
    // engine's new 0.2 shows that the edit went out by the other call.
    EXPECT_TRUE(f.bridge.scalars.empty());
    EXPECT_NEAR(f.material(a, 0, [](Material& m) { return m.metallic; }), 0.2f, 1e-5);
}

TEST(MaterialInspector, ReadsKeepFieldsOfTheWrongKindAndColoursNeverReadPastTheirEnd)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string a = f.cube("A");
    // No view is involved: the model is fed hand-made reads through apply, so every field can be
    // given the wrong kind on purpose.
    MaterialInspectorModel m(*f.editor, a, {a});
    // Each bad entry is passed over by itself and the good ones beside it still count: renderMode
    // becomes 2 although metallic is a word. In the texture map the number under "normal" is
    // dropped and the path under "albedo" stays. An empty renderer object means no static lighting
    // controls.
    m.apply({{"material", {{"albedo", {0.1, 0.2, 0.3}}, {"heightInvert", 0.5}, {"renderMode", 2},
                              {"metallic", "high"}, {"emission", {1, "x", 1}},
                              {"textures", {{"albedo", "Assets/a.png"}, {"normal", 3}}}, {"name", "Rock"}}},
        {"renderer", json::object()}});
    EXPECT_EQ(m.albedo, (std::vector<float> {1, 1, 1, 1})) << "three numbers are too few";
    EXPECT_FALSE(m.heightInvert);
    EXPECT_EQ(m.renderMode, 2);
    EXPECT_EQ(m.metallic, 0.0f);
    EXPECT_EQ(m.emission, (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(m.texturePaths, (std::map<std::string, std::string> {{"albedo", "Assets/a.png"}}));
    EXPECT_EQ(m.materialAssetName, "Rock");
    EXPECT_FALSE(m.hasStaticLightingControls);
    m.apply({{"material", {{"albedo", {0.1, 0.2, 0.3, 0.4, 0.5}}, {"name", "Other"}}}, {"renderer", {{"castsShadows", false}}}});
    EXPECT_EQ(m.albedo.size(), 5u);
    // The fifth number stays in the list but is ignored by the colour, which takes entries 0 to 3,
    // so its alpha is 0.4.
    EXPECT_EQ(MaterialInspectorModel::colorFrom(m.albedo)[3], 0.4f);
    EXPECT_EQ(m.materialAssetName, "Rock") << "a typed name is never overwritten";
    EXPECT_TRUE(m.hasStaticLightingControls);
    EXPECT_FALSE(m.meshCastsShadows);
    // The read is dropped as a whole when it has no "material" key. Otherwise the empty renderer
    // object would have hidden the static lighting controls, as it did in the first read.
    m.apply({{"renderer", json::object()}});
    EXPECT_TRUE(m.hasStaticLightingControls) << "no material: nothing changes";

    // A brush left on over a read that is no engine plane: off, then the stroke ends and the preview goes.
    f.editor->terrainPaintEnabled.set(true);
    m.apply({{"material", json::object()}});
    EXPECT_FALSE(f.editor->terrainPaintEnabled());
    // The order counts: the stroke is ended before the preview is cleared.
    EXPECT_EQ(f.bridge.terrain, (std::vector<std::string> {"endTerrainPaint", "clearTerrainBrushPreview"}));

    // A grey is three equal components; an empty colour sends nothing; emission drops its alpha.
    m.updateAlbedoColor({0.4f});
    // The list is replaced, not patched: the five entries with alpha 0.4 become four, and the
    // alpha is 1 because a grey brings none of its own.
    EXPECT_EQ(m.albedo, (std::vector<float> {0.4f, 0.4f, 0.4f, 1.0f}));
    m.updateAlbedoColor({});
    EXPECT_EQ(m.albedo[0], 0.4f);
    m.updateEmissionColor({0.2f, 0.3f, 0.4f, 0.3f});
    EXPECT_EQ(m.emission, (std::vector<float> {0.2f, 0.3f, 0.4f}));
    // Reading the engine's material shows that the colour was also sent and not merely kept in the
    // model.
    EXPECT_FLOAT_EQ(f.material(a, 0, [](Material& x) { return x.emission.y; }), 0.3f);
}

TEST(MaterialInspector, RenderModeRowsClearcoatAndTheRoughnessFloor)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string a = f.cube("A");
    MaterialInspector view(*f.editor, a, {a});
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return !view.model().materialAssetName.empty(); }));
    f.settle();
    // A new cube's material is in neither the transparent nor the cutout mode, so the rows that
    // belong to those modes must be absent at first.
    for (const char* row : {"Transmission", "Alpha Cutoff"})
        EXPECT_FALSE(f.visible<SliderRow>(view, row)) << row;
    EXPECT_FALSE(f.visible<QCheckBox>(view, "Alpha To Coverage (MSAA)"));
    EXPECT_FALSE(f.visible<SliderRow>(view, "Clearcoat Roughness"));

    ASSERT_TRUE(f.press(view, "Transparent"));
    EXPECT_EQ(f.sent("renderMode"), (std::vector<float> {1.0f}));
    EXPECT_EQ(f.bridge.scalars.size(), 1u) << "nothing else is sent";
    f.settle();
    EXPECT_TRUE(f.visible<SliderRow>(view, "Transmission"));
    ASSERT_TRUE(f.press(view, "Cutout"));
    f.settle();
    // The rows follow the mode both ways: entering Cutout also has to take away the row that
    // Transparent brought.
    EXPECT_FALSE(f.visible<SliderRow>(view, "Transmission"));
    EXPECT_TRUE(f.visible<SliderRow>(view, "Alpha Cutoff"));
    EXPECT_TRUE(f.visible<QCheckBox>(view, "Alpha To Coverage (MSAA)"));

    f.slider(view, "Clearcoat")->setValue(1);
    EXPECT_TRUE(f.visible<SliderRow>(view, "Clearcoat Roughness")) << "shown at once, above 0.0001";
    // The read carries only the clearcoat, so the other fields keep their values. The row needs a
    // value strictly above the limit, and exactly 0.0001 is not enough.
    view.model().apply({{"material", {{"clearcoat", 0.0001}}}});
    f.settle();
    EXPECT_FALSE(f.visible<SliderRow>(view, "Clearcoat Roughness")) << "0.0001 itself keeps it hidden";
    f.slider(view, "Roughness")->setValue(0);
    // The slider reaches 0, but the value is lifted to 0.02 in the model and in what is sent, so
    // the two cannot drift apart.
    EXPECT_FLOAT_EQ(view.model().roughness, 0.02f);
    EXPECT_EQ(f.sent("roughness").back(), 0.02f);

    // Opacity writes "alpha" and the fourth albedo entry; tiling with an empty list shows 1 and still sends.
    f.slider(view, "Opacity")->setValue(50);
    // Opacity has no store of its own in the model: position 50 becomes 0.5 in the fourth albedo
    // entry and goes out under the name "alpha".
    EXPECT_FLOAT_EQ(view.model().albedo[3], 0.5f);
    EXPECT_FLOAT_EQ(f.sent("alpha").back(), 0.5f);
    view.model().tiling.clear();
    EXPECT_EQ(view.model().listComponent("tilingX"), 1.0f);
    view.model().setListComponent("tilingX", 2.0f);
    // Setting a component does not make up the missing entries. The list stays empty and only the
    // engine hears of the 2.
    EXPECT_TRUE(view.model().tiling.empty());
    EXPECT_EQ(f.sent("tilingX").back(), 2.0f);
}

// Each slider row wears its own tint; a row taking a neighbour's tint (Height Scale beside Opacity) is a fault.
TEST(MaterialInspector, TheSlidersWearTheirTints)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string a = f.cube("A");
    MaterialInspector view(*f.editor, a, {a});
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return !view.model().materialAssetName.empty(); }));
    f.settle();
    const QColor accent = EditorTheme::accent();
    for (const auto& [title, tint] : std::vector<std::pair<QString, QColor>> {{"Roughness", accent},
             {"Normal Strength", inspectorTintColor(InspectorTint::Purple)},
             {"Height Scale", inspectorTintColor(InspectorTint::Mint)},
             {"Emission Strength", inspectorTintColor(InspectorTint::Orange)},
             {"Opacity", inspectorTintColor(InspectorTint::Teal)}, {"IOR", inspectorTintColor(InspectorTint::Cyan)},
             {"Tiling X", inspectorTintColor(InspectorTint::Blue)}, {"Offset X", inspectorTintColor(InspectorTint::Gray)},
             {"Offset Y", inspectorTintColor(InspectorTint::Gray)}}) {
        // Names the row in any failure below, since all rows share the same checks.
        SCOPED_TRACE(title.toStdString());
        SliderRow* row = Testing::shownSliderRow(view, title);
        ASSERT_TRUE(row);
        // The tint is read from the palette's highlight colour, so no painting has to be examined.
        EXPECT_EQ(row->slider()->palette().color(QPalette::Highlight), tint);
    }
    // Were Mint and Teal the same colour, the checks on Height Scale and Opacity would pass even
    // with the two swapped.
    EXPECT_NE(inspectorTintColor(InspectorTint::Mint), inspectorTintColor(InspectorTint::Teal));
}

TEST(MaterialInspector, DroppedTexturesLoadIntoEveryTargetAndFailuresAreNamed)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    bool loader = false;
    // Loading needs a renderer that has a texture loader, and both pointers are tested on the
    // engine's side.
    f.engine.performSync([&] { loader = Engine::getInstance().getRenderer() && Engine::getInstance().getRenderer()->getTextureLoader(); });
    if (!loader)
        GTEST_SKIP() << "no texture loader here";
    const std::string a = f.cube("A");
    std::string bare;
    // An empty entity has no renderer to take a texture. As the second target it makes one half of
    // the drop fail while the primary succeeds.
    f.engine.performSync([&] { bare = SceneCommands::createEmpty(f.scene(), "Bare")->getUUIDString(); });
    MaterialInspector view(*f.editor, a, {a, bare});
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.visible<QWidget>(view, "Normal Map") != nullptr && !view.model().materialAssetName.empty(); }));
    f.settle();

    const fs::path upper = f.session.folder.path() / "Upper.PNG";
    fs::copy_file(kSampleCheckerPNG, upper);
    // Failures are read from standard output. Every capture has to be closed by GetCapturedStdout
    // before the next one starts, as gtest allows only one at a time.
    testing::internal::CaptureStdout();
    dropFiles(f.visible<QWidget>(view, "Normal Map"), {upper.string()});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(f.material(a, 0, [](Material& m) { return bool(m.normalTexture); })) << "PNG in capitals is taken";
    EXPECT_NE(out.find("Engine failed to load texture for entity " + bare), std::string::npos) << out;
    // There are two messages: one names a further entity that failed, the other names the path
    // when the primary failed. Only the first may appear here.
    EXPECT_EQ(out.find("Engine failed to load texture at path"), std::string::npos) << "the primary loaded";
    ASSERT_TRUE(f.settleUntil([&] { return view.model().pathOf(TextureSlot::Normal).find('/') != std::string::npos; }));
    f.settle();

    const fs::path webp = f.session.folder.path() / "leaf.webp";
    // The file exists, so it can only be turned away for its type, whereas gone.png has an
    // accepted type and no file. Each is reported with its own message.
    std::ofstream(webp) << "RIFF";
    const fs::path second = f.session.folder.path() / "Second.png";
    fs::copy_file(kSampleCheckerPNG, second);
    f.bridge.loads.clear();
    testing::internal::CaptureStdout();
    dropFiles(f.visible<QWidget>(view, "Normal Map"), {webp.string(), (f.session.folder.path() / "gone.png").string()});
    const std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_NE(refused.find("Unsupported texture type: leaf.webp"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Texture not found at path: " + (f.session.folder.path() / "gone.png").string()), std::string::npos);
    // Both files were refused before the bridge was asked, so no load was even tried.
    EXPECT_TRUE(f.bridge.loads.empty());

    // Two files: both load into the slot, in order; the last stays.
    f.settle();
    quietly([&] { dropFiles(f.visible<QWidget>(view, "Normal Map"), {upper.string(), second.string()}); });
    // The files form the outer loop and the targets the inner one: entries 0 and 1 are Upper for
    // both entities, 2 and 3 are Second. That is why the checks look at 0 and 2.
    ASSERT_EQ(f.bridge.loads.size(), 4u) << "two files for two targets";
    EXPECT_NE(f.bridge.loads[0].find("Upper"), std::string::npos) << f.bridge.loads[0];
    EXPECT_NE(f.bridge.loads[2].find("Second"), std::string::npos) << f.bridge.loads[2];
    ASSERT_TRUE(f.settleUntil([&] { return view.model().pathOf(TextureSlot::Normal).find("Second") != std::string::npos; }));
    f.settle();

    // A file that does not decode keeps the slot.
    const fs::path broken = f.session.folder.path() / "broken.png";
    // The name and the existence of this file pass the checks made before loading, so it reaches
    // the engine and fails only there. The slot must still hold the texture from the earlier drop.
    std::ofstream(broken) << "not a picture";
    testing::internal::CaptureStdout();
    dropFiles(f.visible<QWidget>(view, "Normal Map"), {broken.string()});
    const std::string failed = testing::internal::GetCapturedStdout();
    EXPECT_NE(failed.find("Engine failed to load texture at path: "), std::string::npos) << failed;
    EXPECT_TRUE(f.material(a, 0, [](Material& m) { return bool(m.normalTexture); }));
}

TEST(MaterialInspector, ASavedAssetGoesOntoTheEmptySlotChosenInThePicker)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    // Setting a null material at index 1 gives the cube a second, empty slot. The picker needs at
    // least two slots to appear at all.
    const std::string a = f.cube("A", [](Entity& e) { e.getComponent<MeshRenderer>()->setMaterial(1, nullptr); });
    const std::string b = f.cube("B");
    const std::string single = f.cube("Single");
    MaterialInspector view(*f.editor, a, {a, b});
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.visible<QComboBox>(view, "Material Slot") != nullptr; }));
    QComboBox* picker = f.visible<QComboBox>(view, "Material Slot");
    ASSERT_EQ(picker->count(), 2);
    // An entry is the slot's index, a middle dot and the material's name, or "Empty" when the slot
    // has none.
    EXPECT_EQ(picker->itemText(0).toStdString(), "0 \u00B7 A Material");
    EXPECT_EQ(picker->itemText(1).toStdString(), "1 \u00B7 Empty");

    // The asset block: a blank name is refused, a padded one saved trimmed, from the primary's slot only.
    view.model().materialAssetName = "   ";
    ASSERT_TRUE(f.press(view, "Save"));
    // The engine answers on its own queue: wait for the line, within the pump's bound.
    EXPECT_TRUE(f.settleUntil([&] { return f.logged(ConsoleLog::LogType::Error, "Material name is required."); }));
    // Turned on only for the save, to show that the wide scope does not change which material is
    // written.
    view.model().applyToAllMaterials = true;
    view.model().materialAssetName = "  Rock  ";
    ASSERT_TRUE(f.press(view, "Save"));
    EXPECT_TRUE(f.settleUntil([&] { return f.logged(ConsoleLog::LogType::Info, "Saved material asset: Rock"); }));
    const std::string rock = (f.session.folder.path() / "Game" / "Assets" / "Materials" / "Rock.smat").string();
    ASSERT_TRUE(fs::exists(rock)) << rock;
    // Trimming touches only the saved name: the file is Rock.smat while the text field keeps its
    // spaces.
    EXPECT_EQ(view.model().materialAssetName, "  Rock  ");
    view.model().applyToAllMaterials = false;

    // Slot 1: the revision rises by one, the name is cleared; a refused slot changes nothing.
    const uint64_t before = f.editor->materialSlotRevision();
    // The cube has slots 0 and 1, so 5 is out of range. The choice is answered later, so the test
    // waits for selecting to end before it reads the revision.
    view.slotSelector().model().choose(5);
    ASSERT_TRUE(f.settleUntil([&] { return !view.slotSelector().model().selecting; }));
    EXPECT_EQ(f.editor->materialSlotRevision(), before);
    f.settle();
    picker = f.visible<QComboBox>(view, "Material Slot");
    ASSERT_TRUE(picker);
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    ASSERT_TRUE(f.settleUntil([&] { return f.editor->materialSlotRevision() == before + 1; }));
    f.settle();
    // Looked at once more after settling, because a second rise would only show up later.
    EXPECT_EQ(f.editor->materialSlotRevision(), before + 1);
    EXPECT_EQ(view.slotSelector().model().selected, 1);

    f.dialogs.panelAnswers.push_back(rock);
    // With the scope off the asset goes to the first cube alone; the second one has no slot 1.
    view.model().applyToAllSelected = false;
    ASSERT_TRUE(f.press(view, "Apply"));
    EXPECT_TRUE(f.settleUntil([&] { return f.logged(ConsoleLog::LogType::Info, "Applied material asset: Rock.smat"); }));
    const std::string applied = f.material(a, 1, [](Material& m) { return m.name; });
    // The reader gives an empty string for an empty slot, so any name proves that the material
    // arrived.
    EXPECT_FALSE(applied.empty()) << "the empty slot holds the asset's material";
    // Raising the inspector's revision makes the picker read its labels anew; until then entry 1
    // may still say "Empty".
    f.editor->inspectorRevision.set(f.editor->inspectorRevision() + 1);
    ASSERT_TRUE(f.settleUntil([&] {
        QComboBox* p = f.visible<QComboBox>(view, "Material Slot");
        return p && p->itemText(1).toStdString() == "1 \u00B7 " + applied;
    }));

    // One slot: the picker draws nothing.
    MaterialSlotSelector lone(*f.editor, single);
    lone.show();
    f.settle();
    EXPECT_FALSE(f.visible<QComboBox>(lone, "Material Slot"));
}

TEST(MaterialInspector, FoliageStaticLightingAndTheTerrainBrush)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string a = f.cube("A");
    MaterialInspector view(*f.editor, a, {a});
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.visible<QWidget>(view, "Static Lighting") != nullptr; }));

    for (int i = 100; i <= 110; ++i)
        f.slider(view, "Wind Speed")->setValue(i);
    // Values have to be whole hundredths: 1.03 gives 103 and passes, 1.035 would give 103.5 and
    // miss by a half. The tolerance covers float error only.
    for (float v : f.sent("windSpeed"))
        EXPECT_NEAR(std::round(v * 100.0f), v * 100.0f, 1e-3) << v;

    // Scale in Lightmap: disabled unless static; then each step is its own one-key dictionary.
    if (view.model().staticGeometry) {
        f.visible<QCheckBox>(view, "Static Geometry")->click();
        f.settle();
    }
    EXPECT_FALSE(f.visible<SliderRow>(view, "Scale in Lightmap")->isEnabled());
    EXPECT_FALSE(f.visible<QCheckBox>(view, "Receive GI")->isEnabled());
    // Casting shadows does not depend on the geometry being static, unlike the two controls above.
    EXPECT_TRUE(f.visible<QCheckBox>(view, "Cast Mesh Shadows")->isEnabled());
    f.visible<QCheckBox>(view, "Static Geometry")->click();
    f.settle();
    EXPECT_TRUE(f.visible<SliderRow>(view, "Scale in Lightmap")->isEnabled());
    f.bridge.renderer.clear();
    for (int i = 4; i <= 7; ++i)
        f.slider(view, "Scale in Lightmap")->setValue(i);
    ASSERT_EQ(f.bridge.renderer.size(), 4u);
    for (const json& info : f.bridge.renderer) {
        EXPECT_EQ(info.size(), 1u);
        const float scale = info["lightmapScale"].get<float>();
        // The scale moves in quarters, so four times the value must be whole: 1.25 gives 5, while
        // 1.3 would give 5.2.
        EXPECT_FLOAT_EQ(std::round(scale * 4.0f), scale * 4.0f);
    }

    // Auto LOD for an entity without a mesh renderer resends the four distances it has.
    std::string bare;
    f.engine.performSync([&] { bare = SceneCommands::createEmpty(f.scene(), "Bare")->getUUIDString(); });
    MaterialInspectorModel lonely(*f.editor, bare, {bare});
    // An unusual start distance is set by hand, so that finding it again in the first call shows
    // that the model's own numbers were resent.
    lonely.lodFadeStart = 3.0f;
    f.bridge.scalars.clear();
    lonely.autoLod();
    ASSERT_EQ(f.bridge.scalars.size(), 4u);
    EXPECT_EQ(f.bridge.scalars[0].property, "lodFadeStart");
    EXPECT_EQ(f.bridge.scalars[0].value, 3.0f);
    EXPECT_EQ(f.bridge.scalars[3].property, "billboardEnd");

    // A skinned renderer has no static lighting.
    const std::string skinned = f.cube("Skin", [](Entity& e) { e.addComponent<SkinnedMeshRenderer>(); });
    MaterialInspector skin(*f.editor, skinned, {skinned});
    skin.show();
    // The absence of a row proves something only after a read has arrived; before that nothing is
    // shown at all.
    ASSERT_TRUE(f.settleUntil([&] { return !skin.model().materialAssetName.empty(); }));
    f.settle();
    EXPECT_FALSE(f.visible<QWidget>(skin, "Static Lighting"));

    // An engine plane: terrain layering and the brush.
    std::string plane;
    f.engine.performSync([&] { plane = SceneCommands::createPlane(f.scene(), "Ground")->getUUIDString(); });
    MaterialInspector ground(*f.editor, plane, {plane});
    ground.show();
    ASSERT_TRUE(f.settleUntil([&] { return f.visible<QCheckBox>(ground, "Enable Terrain Layering") != nullptr; }));
    f.settle();
    EXPECT_TRUE(f.visible<QWidget>(ground, "Terrain Control (Splat)"));
    // On a plane the terrain slots take the place of the usual texture slots, so the ordinary
    // albedo row must not show.
    EXPECT_FALSE(f.visible<QWidget>(ground, "Albedo / Base Color"));
    // Layering is first brought to on, whatever the plane starts with. The click that is measured
    // then has to send exactly one 0.
    if (!ground.model().terrainEnabled) {
        f.visible<QCheckBox>(ground, "Enable Terrain Layering")->click();
        f.settle();
    }
    f.bridge.scalars.clear();
    f.visible<QCheckBox>(ground, "Enable Terrain Layering")->click();
    ASSERT_EQ(f.bridge.scalars.size(), 1u);
    EXPECT_EQ(f.bridge.scalars[0].property, "terrainEnabled");
    EXPECT_EQ(f.bridge.scalars[0].value, 0.0f);
    f.settle();

    f.bridge.terrain.clear();
    f.visible<QCheckBox>(ground, "Terrain Brush Mode")->click();
    EXPECT_TRUE(f.editor->terrainPaintEnabled());
    EXPECT_TRUE(f.bridge.terrain.empty()) << "on calls nothing";
    f.settle();
    f.visible<QCheckBox>(ground, "Terrain Brush Mode")->click();
    // Turning the brush off runs the same two calls, in the same order, as a read that finds no
    // plane.
    EXPECT_EQ(f.bridge.terrain, (std::vector<std::string> {"endTerrainPaint", "clearTerrainBrushPreview"}));
    f.settle();

    QComboBox* mask = f.visible<QComboBox>(ground, "Brush Mask");
    ASSERT_TRUE(mask);
    mask->setCurrentIndex(4);
    emit mask->activated(4);
    f.settle();
    EXPECT_EQ(f.editor->terrainBrushMaskPreset(), 4);
    ASSERT_TRUE(f.visible<QLabel>(ground, "mask"));
    // Preset 4 is the one that uses a mask picture, so the label for it appears and says that none
    // has been chosen.
    EXPECT_EQ(f.visible<QLabel>(ground, "mask")->text().toStdString(), "No custom mask selected");
    EXPECT_TRUE(f.visible<QCheckBox>(ground, "Weight Normalize"));
    // The brush hints name the key that inverts a stroke here, Alt.
    const auto hint = [&] {
        QStringList texts;
        for (QLabel* label : ground.findChildren<QLabel*>())
            if (label->isVisibleTo(&ground) && label->text().startsWith("Viewport: "))
                texts << label->text();
        // The result is a list of all visible hints, so comparing it with a single entry also
        // checks that no second hint is left on screen.
        return texts;
    };
    EXPECT_EQ(hint(), QStringList {"Viewport: left-drag paints, Alt erases."});
    f.visible<QPushButton>(ground, "Sculpt")->click();
    f.settle();
    EXPECT_EQ(hint(), QStringList {"Viewport: left-drag sculpts, Alt lowers in Raise mode."});
    // Weight normalising belongs to painting and disappears when the brush sculpts.
    EXPECT_FALSE(f.visible<QCheckBox>(ground, "Weight Normalize"));
    EXPECT_TRUE(f.visible<QWidget>(ground, "Terrain Grid"));
}

TEST(MaterialInspector, TheProjectShaderPickerSelectsRejectsAndMarksAMissingShader)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const std::string a = f.cube("A");
    ProjectShaderInspector view(*f.editor, a);
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return view.model().info.contains("catalog"); }));
    f.settle();
    QComboBox* picker = f.visible<QComboBox>(view, "Shader");
    ASSERT_TRUE(picker);
    // With no catalog bound to the scene, only the built-in surface can be chosen and a notice
    // stands beside it.
    ASSERT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0).toStdString(), "Solvarin PBR");
    EXPECT_TRUE(f.visible<QLabel>(view, "catalogNotice"));

    // Stripes is the shader the cube accepts, with one parameter that should get a row. Glass asks
    // for transparent blending and is the choice that will be rejected.
    auto catalog = std::make_shared<MaterialShaderCatalog>();
    auto stripes = std::make_shared<MaterialShaderDefinition>();
    stripes->id = "SampleGame.Stripes";
    stripes->parameters = {{"speed", 1, 0, {2, 0, 0, 0}}};
    auto glass = std::make_shared<MaterialShaderDefinition>();
    glass->id = "SampleGame.Glass";
    glass->blendMode = MaterialShaderDefinition::kTransparent;
    (*catalog)[stripes->id] = stripes;
    (*catalog)[glass->id] = glass;
    // The catalog is bound to the scene's id, and the model sees it only after the refresh below.
    ModuleHost::bindMaterialShaders(f.sceneId, catalog);
    view.model().refresh();
    // Three entries: the built-in surface and the two project shaders.
    ASSERT_TRUE(f.settleUntil([&] { return view.model().pickerEntries().size() == 3; }));
    f.settle();

    picker = f.visible<QComboBox>(view, "Shader");
    const int at = picker->findText("SampleGame.Stripes");
    picker->setCurrentIndex(at);
    emit picker->activated(at);
    ASSERT_TRUE(f.settleUntil([&] { return view.model().selectedId() == "SampleGame.Stripes"; }));
    f.settle();
    EXPECT_EQ(f.visible<QComboBox>(view, "Shader")->currentText().toStdString(), "SampleGame.Stripes");
    EXPECT_TRUE(f.material(a, 0, [](Material& m) { return m.projectShader && m.projectShader->id == "SampleGame.Stripes"; }));
    // The field widget has no meta-object of its own: it is found by its name.
    EXPECT_TRUE(f.visible<QWidget>(view, "field:speed")) << "a row for \"speed\"";
    EXPECT_FALSE(f.visible<QLabel>(view, "catalogNotice"));

    picker = f.visible<QComboBox>(view, "Shader");
    // The index is searched by text because the order of the entries is not fixed by this test.
    const int bad = picker->findText("SampleGame.Glass");
    picker->setCurrentIndex(bad);
    emit picker->activated(bad);
    // Waiting for the error alone is not enough: the model must also have finished applying before
    // the labels are read.
    ASSERT_TRUE(f.settleUntil([&] { return view.model().error.has_value() && !view.model().applying; }));
    f.settle();
    ASSERT_TRUE(f.visible<QLabel>(view, "error"));
    EXPECT_EQ(f.visible<QLabel>(view, "error")->text().toStdString(),
        "Shader edit rejected. Check the shader, parameter type and material render mode.");
    // A rejected choice leaves nothing behind: the picker returns to the shader the material still
    // has.
    EXPECT_EQ(f.visible<QComboBox>(view, "Shader")->currentText().toStdString(), "SampleGame.Stripes");

    // An empty catalog replaces the full one while the material still names Stripes. The picker
    // keeps that choice and marks it, rather than showing the built-in surface as if it had been
    // selected.
    ModuleHost::bindMaterialShaders(f.sceneId, std::make_shared<MaterialShaderCatalog>());
    view.model().refresh();
    ASSERT_TRUE(f.settleUntil([&] { return !view.model().available(); }));
    f.settle();
    EXPECT_EQ(f.visible<QComboBox>(view, "Shader")->currentText().toStdString(), "SampleGame.Stripes (unavailable)");
    EXPECT_TRUE(f.visible<QLabel>(view, "unavailable"));

    // Back to the built-in surface: "select" with the two quote characters.
    view.model().select("");
    ASSERT_TRUE(f.settleUntil([&] { return view.model().selectedId().empty() && !view.model().applying; }));
    // The reader also gives false for an empty slot, but this cube's slot 0 has held a material
    // throughout.
    EXPECT_FALSE(f.material(a, 0, [](Material& m) { return bool(m.projectShader); }));
}

} // namespace

namespace {

TEST(MaterialInspector, ATextureWhoseFileIsGoneIsMarkedMissingWhereTheOtherSlotsAreNot)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    TempFolder folder;
    const std::string gone = folder / "Checker.png";
    const std::string kept = folder / "Kept.png";
    // Only this file is created; Checker.png is named but never written. The bytes are no picture,
    // so the check turns on the file being there and not on its decoding.
    std::ofstream(kept) << "bytes";
    const std::string uuid = f.cube("Crate", [&](Entity& entity) {
        auto material = entity.getComponent<MeshRenderer>()->getMaterial(0);
        for (auto [slot, path] : {std::pair {&Material::albedoTexture, gone}, {&Material::normalTexture, kept}}) {
            auto texture = std::make_shared<Texture2D>();
            // The texture gets a path and no pixels, which is enough, since the model learns of a
            // texture by its path.
            texture->setPath(path);
            (*material).*slot = texture;
        }
    });
    MaterialInspector view(*f.editor, uuid, {uuid});
    view.show();
    ASSERT_TRUE(f.settleUntil([&] { return !view.model().texturePaths.empty(); })) << "no material read";
    f.settle();
    EXPECT_EQ(view.model().missingTextures, std::set<std::string> {"albedo"});
    auto* map = f.visible<QLabel>(view, "Albedo Map");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->text(), "Missing file");
    // The full path leads the tooltip, so the user can tell which file to bring back.
    EXPECT_TRUE(map->toolTip().startsWith(QString::fromStdString(gone))) << map->toolTip().toStdString();
    int marked = 0;
    for (QLabel* label : view.findChildren<QLabel*>("missing"))
        marked += label->isVisibleTo(&view) ? 1 : 0;
    EXPECT_EQ(marked, 1) << "only the albedo slot row";
}

} // namespace

// The inspector keeps its section views while it is hidden: showing it again reads the material anew.
TEST(MaterialInspector, ShowingTheViewAgainReadsTheMaterialAgain)
{
    MaterialInspectorFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    // 0.25 and the later 0.75 are exact in binary, so the waits can compare floats with ==.
    const std::string a = f.cube("Box", [](Entity& e) { e.getComponent<MeshRenderer>()->getMaterial(0)->metallic = 0.25f; });
    // The owner of the view is declared after the fixture and so is destroyed first, together with
    // the view.
    QWidget inspector;
    auto* view = new MaterialInspector(*f.editor, a, {a}, &inspector);
    inspector.show();
    ASSERT_TRUE(f.settleUntil([&] { return view->model().metallic == 0.25f; })) << "the first read never came";

    inspector.hide();
    f.engine.performSync([&] {
        SceneCommands::getEntityByUUID(f.scene(), a)->getComponent<MeshRenderer>()->getMaterial(0)->metallic = 0.75f;
    });
    // This gives a read every chance to arrive, so the unchanged 0.25 below means that the hidden
    // view asked for none.
    f.settle();
    EXPECT_EQ(view->model().metallic, 0.25f) << "a hidden view does not read";
    inspector.show();
    EXPECT_TRUE(f.settleUntil([&] { return view->model().metallic == 0.75f; }))
        << "showing the view again did not read the material";
}
