/*
 * Drives terrain painting, sculpting, the brush preview and foliage through the editor bridge, and
 * checks what ends up in control map files, mesh heights, undo history and scene entities. The
 * bridge takes screen points, so the terrain fixture first measures how the screen maps to the
 * ground, and its helpers turn UVs or world points into cursor positions. A stroke is one begin
 * call, any number of updates and an end. Scene state is read inside performSync blocks, which
 * have finished when the call returns, so results can be handed out through captured locals. The
 * TerrainBrushTest cases call the brush functions directly, with no bridge or scene.
 */
#include "BridgeFixture.h"

#include "Assets/Images/ImageLimits.h"
#include "Assets/Images/PngWriter.h"
#include "Assets/Images/Rgba8Image.h"
#include "Bridge/TerrainBridgeState.h"
#include "Bridge/TerrainBrush.h"
#include "Core/Files/FileBytes.h"
#include "Support/CapturedLog.h"
#include "Support/RecordingComponent.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <cmath>
#include <filesystem>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Width and height of the view in pixels. The fixture measures its mapping with this size, so the
// strokes have to pass the same one.
constexpr float kView = 512.0f;
/// World radius of 10 texels on the 10 x 10 plane's 1024-texel map.
constexpr float kTenTexels = 10.0f * 10.0f / 1023.0f;

// Channels are held as int so that a failed comparison prints numbers and not characters.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

/// Plane terrains seen from straight above: the screen maps affinely onto the plane y = 0.
class TerrainBridgeTest : public BridgeEditingTest {
protected:
    void SetUp() override
    {
        BridgeEditingTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be checked here before the bridge is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        bridge.performSync([&] {
            Camera* camera = SceneManager::getInstance().getSceneCamera();
            ASSERT_TRUE(camera);
            Transform* transform = camera->getEntity()->getTransform();
            transform->setPosition(Math::Vector3(0.0f, 30.0f, 0.0f));
            // Minus a quarter turn about x makes the camera look straight down.
            transform->setRotation(Math::Quaternion::FromEulerAngles(Math::Vector3(-1.5707964f, 0.0f, 0.0f)));
            ASSERT_EQ(Camera::s_MainCamera, camera);
            // The world point on y = 0 under a screen point, at three points: the map is affine.
            auto ground = [&](float x, float y) {
                const Ray ray = SelectionSystem::screenPointToRay(
                    Math::Vector2(x, y), Math::Vector2(kView, kView), Camera::s_MainCamera);
                // Walks the ray to where its height is 0: from y = 30 with direction y = -1 the
                // parameter is 30. The camera looks down, so direction.y is not 0.
                return ray.pointAt(-ray.origin.y / ray.direction.y);
            };
            // origin is the ground under pixel (0, 0); the other two are the ground steps for one
            // pixel right and one pixel along y. screenAt() depends on all three.
            origin = ground(0, 0);
            alongX = ground(1, 0) - origin;
            alongY = ground(0, 1) - origin;
        });
    }

    /// The screen point above the world point (x, 0, z).
    Math::Vector2 screenAt(float x, float z) const
    {
        const float dx = x - origin.x;
        const float dz = z - origin.z;
        // Solves d = sx * alongX + sy * alongY by Cramer's rule. With steps of 0.1 along x and 0.1
        // along z, det is 0.01, and dx = 5 gives sx = 5 * 0.1 / 0.01 = 50 pixels. The camera must
        // not move after SetUp, or the answer no longer fits.
        const float det = alongX.x * alongY.z - alongX.z * alongY.x;
        return Math::Vector2((dx * alongY.z - dz * alongY.x) / det, (alongX.x * dz - alongX.z * dx) / det);
    }
    /// The screen point above terrain UV (u, v) of a 10 x 10 plane at the origin.
    Math::Vector2 screenAtUV(float u, float v) const { return screenAt(u * 10.0f - 5.0f, v * 10.0f - 5.0f); }

    // Hands back the UUID, which is what the bridge calls take, so no entity pointer is kept
    // between blocks.
    std::string plane(const std::string& name, float x = 0.0f)
    {
        std::string uuid;
        bridge.performSync([&] {
            Entity* entity = SceneCommands::createPlane(scene(), name);
            entity->getTransform()->setPosition(Math::Vector3(x, 0.0f, 0.0f));
            uuid = entity->getUUIDString();
        });
        return uuid;
    }

    // The defaults paint layer 1 with a hard brush of ten texels at full strength. Mode 0 paints
    // the control map and mode 1 moves the heights; resolution matters to the second.
    struct Brush {
        int32_t mode = 0;
        int32_t layer = 1;
        int32_t tool = 0;
        int32_t resolution = 16;
        float radius = kTenTexels;
        float hardness = 1.0f;
        float strength = 1.0f;
        float spacing = 0.25f;
        int32_t preset = 1;
        bool invert = false;
    };
    // The points are UVs of a plane at the origin; for a plane elsewhere use screenAt(). With end
    // false the stroke stays open, so a test can see what happens to unfinished work.
    void stroke(const std::string& uuid, const std::vector<Math::Vector2>& uvs, const Brush& b, bool end = true)
    {
        for (size_t i = 0; i < uvs.size(); ++i) {
            const Math::Vector2 p = screenAtUV(uvs[i].x, uvs[i].y);
            // Begin and update take the same arguments, so one member pointer can choose between
            // them: the first point begins the stroke and the others continue it.
            auto call = i == 0 ? &SolvarinEngineBridge::beginTerrainPaintForEntity
                               : &SolvarinEngineBridge::updateTerrainPaintForEntity;
            (bridge.*call)(uuid, p.x, p.y, kView, kView, b.mode, b.layer, b.tool, b.resolution, b.radius, b.hardness,
                b.strength, b.spacing, b.preset, std::nullopt, true, b.invert);
        }
        if (end)
            bridge.endTerrainPaint();
        // The empty block has no work of its own. The call is made for its wait, before the caller
        // reads results.
        bridge.performSync([] {});
    }

    // Also called from inside another performSync block (see storePath), so the blocks have to
    // nest. Slot 0 is the one the terrain strokes paint.
    std::shared_ptr<Material> materialOf(const std::string& uuid)
    {
        std::shared_ptr<Material> material;
        bridge.performSync([&] {
            material = SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<MeshRenderer>()->getMaterial(0);
        });
        return material;
    }
    // Heights are in the mesh's own space and in vertex order, so two results can be compared
    // entry by entry.
    std::vector<float> heights(const std::string& uuid)
    {
        std::vector<float> out;
        bridge.performSync([&] {
            for (const Vertex& v : SceneCommands::getEntityByUUID(scene(), uuid)->getComponent<MeshRenderer>()->getMesh()->vertices)
                out.push_back(v.position.y);
        });
        return out;
    }
    // Builds the path where a generated map is expected: the cleaned entity name, the first eight
    // characters of the UUID, then "_control.png". The caller gives the name already cleaned. The
    // path is normalised because the tests compare it as text.
    std::string controlPath(const std::string& uuid, const std::string& fileStem)
    {
        const std::string assets = bridge.getProjectInfo()["assetsPath"].get<std::string>();
        return (fs::path(assets) / "Generated/TerrainControl" / (fileStem + "_" + uuid.substr(0, 8) + "_control.png"))
            .lexically_normal()
            .string();
    }
    // Reads from disk and not from the texture in memory, so it shows what was really saved. A
    // missing file and one that does not decode both give a failed result.
    static Result<Rgba8Image> decoded(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        if (ReadDiskFileBytes(path, bytes) != FileReadStatus::Read)
            return Result<Rgba8Image>::failure("unreadable");
        return Rgba8Image::decode(bytes, false, ImageLimits {});
    }
    // Rows follow each other with four bytes a texel: (511, 511) of a 1024-wide map starts at byte
    // (511 * 1024 + 511) * 4 = 2095100. There is no range check, so x and y must lie inside the
    // image.
    static Rgba texel(const Rgba8Image& image, uint32_t x, uint32_t y)
    {
        const uint8_t* p = image.pixels() + (size_t(y) * image.width() + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Counts instead of finding, so that a second entity of the same name shows up as 2.
    size_t named(const std::string& name)
    {
        size_t count = 0;
        bridge.performSync([&] {
            for (const auto& entity : scene()->getEntities())
                count += entity && entity->getName() == name;
        });
        return count;
    }

    Math::Vector3 origin, alongX, alongY;
};

TEST_F(TerrainBridgeTest, TerrainPaintWritesTheGeneratedMapAndPaintsTheLayer)
{
    const std::string hill = plane("Hill #2");
    std::string other;
    bridge.performSync([&] {
        Entity* cube = SceneCommands::createCube(scene(), "Other");
        cube->getTransform()->setPosition(Math::Vector3(100.0f, 0.0f, 0.0f));
        // The cube starts out sharing the hill's material. The stroke must give the hill one of
        // its own, or the cube would turn into painted terrain too; this is checked further down.
        cube->getComponent<MeshRenderer>()->setMaterial(
            SceneCommands::getEntityByUUID(scene(), hill)->getComponent<MeshRenderer>()->getMaterial(0));
        other = cube->getUUIDString();
    });
    // The space and the '#' of the entity name each become an underscore.
    const std::string path = controlPath(hill, "Hill__2");
    // Off every plane terrain (or at a cursor that is not a number) a stroke changes nothing: no map, no history.
    stroke(hill, {{3.0f, 3.0f}}, Brush {});
    bridge.beginTerrainPaintForEntity(hill, NAN, NAN, kView, kView, 0, 1, 0, 16, 1.0f, 1.0f, 1.0f, 0.25f, 1,
        std::nullopt, true, false);
    bridge.endTerrainPaint();
    bridge.performSync([] {});
    // This has to be checked before the first stroke that hits, which writes the file.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(bridge.undoTerrainStrokeForEntity(hill, 0));

    stroke(hill, {{0.5f, 0.5f}}, Brush {});
    const Result<Rgba8Image> image = decoded(path);
    ASSERT_TRUE(image) << path;
    EXPECT_EQ(image->width(), 1024u);
    EXPECT_EQ(image->height(), 1024u);
    // The brush centre is at 0.5 * 1023 = 511.5, so texel 511 is inside. Row 530 is 18.5 texels
    // away, beyond the radius of 10, and like the corner it keeps the full layer 0 a new map
    // starts with.
    EXPECT_EQ(texel(*image, 511, 511), (Rgba {0, 255, 0, 255}));
    EXPECT_EQ(texel(*image, 0, 0), (Rgba {255, 0, 0, 255}));
    EXPECT_EQ(texel(*image, 511, 530), (Rgba {255, 0, 0, 255}));
    const auto material = materialOf(hill);
    EXPECT_TRUE(material->terrainEnabled);
    ASSERT_TRUE(material->terrainControlTexture);
    EXPECT_EQ(material->terrainControlTexture->path, path);
    EXPECT_TRUE(material->terrainControlTexture->isEditableRGBA8());
    EXPECT_NE(materialOf(other), material);
    EXPECT_FALSE(materialOf(other)->terrainControlTexture);

    // A soft drag in layer 2 and a noisy one in layer 1, for the picture left in test-output.
    Brush soft;
    soft.layer = 2;
    soft.preset = 0;
    soft.hardness = 0.3f;
    soft.radius = 1.2f;
    stroke(hill, {{0.15f, 0.2f}, {0.5f, 0.3f}, {0.85f, 0.2f}}, soft);
    soft.layer = 1;
    soft.preset = 2;
    soft.strength = 0.7f;
    stroke(hill, {{0.2f, 0.8f}, {0.8f, 0.75f}}, soft);
    const Result<Rgba8Image> painted = decoded(path);
    ASSERT_TRUE(painted);
    // The soft radius of 1.2 units is 0.12 in UV. The layer 2 drag passes the centre at v = 0.3,
    // which is 0.2 away, so the green dab is untouched.
    EXPECT_EQ(texel(*painted, 511, 511), (Rgba {0, 255, 0, 255}));
    // Map rows run against v: a stroke at v = 0.3 lands in row 0.7 * 1023 = 716.
    const Rgba blue = texel(*painted, 511, uint32_t((1.0f - 0.3f) * 1023.0f));
    EXPECT_GT(blue.b, 200);
    // The three channels are rounded separately, so their sum may miss 255 by a little.
    EXPECT_LE(std::abs(blue.r + blue.g + blue.b - 255), 2) << "normalised weights sum to one";

    const fs::path out = fs::path(SOLVARIN_BINARY_DIR) / "test-output" / "terrain";
    // With an error code these calls do not throw, so a failed copy loses the picture but does not
    // fail the test.
    std::error_code error;
    fs::create_directories(out, error);
    fs::copy_file(path, out / "painted_control.png", fs::copy_options::overwrite_existing, error);
}

TEST_F(TerrainBridgeTest, TerrainPaintConfinesStoredMapsAndKeepsUndecodableOnes)
{
    const std::string ground = plane("Ground");
    const std::string outside = folder / "elsewhere.png";
    const std::string broken = bridge.getProjectInfo()["assetsPath"].get<std::string>() + "/Textures/broken.png";
    writeFile(broken, "not a png");
    auto storePath = [&](const std::string& stored) {
        bridge.performSync([&] {
            // The texture has a path and no pixels, so the stroke has the path to go by.
            auto texture = std::make_shared<Texture2D>();
            texture->path = stored;
            materialOf(ground)->terrainControlTexture = texture;
        });
    };
    // A scene could name any file: outside the assets folder the stroke paints the generated map instead.
    storePath(outside);
    EXPECT_FALSE(materialOf(ground)->terrainControlTexture->isEditableRGBA8()) << "no GPU texture yet";
    stroke(ground, {{0.5f, 0.5f}}, Brush {});
    EXPECT_TRUE(materialOf(ground)->terrainControlTexture->isEditableRGBA8());
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(decoded(controlPath(ground, "Ground")));

    const std::string second = plane("Second", 20.0f);
    bridge.performSync([&] {
        auto texture = std::make_shared<Texture2D>();
        texture->path = broken;
        SceneCommands::getEntityByUUID(scene(), second)->getComponent<MeshRenderer>()->getMaterial(0)
            ->terrainControlTexture = texture;
    });
    CapturedLog::beginErrors();
    bridge.performSync([&] {
        // This plane spans x = 15 to 25, clear of the first one, and stroke() maps UVs to the
        // plane at the origin, so the cursor is worked out from world coordinates.
        const Math::Vector2 p = screenAt(20.0f, 0.0f);
        bridge.beginTerrainPaintForEntity(
            second, p.x, p.y, kView, kView, 0, 1, 0, 16, 1.0f, 1.0f, 1.0f, 0.25f, 1, std::nullopt, true, false);
    });
    bridge.endTerrainPaint();
    bridge.performSync([] {});
    const std::string log = CapturedLog::endErrors();
    EXPECT_EQ(readFile(broken), "not a png");
    EXPECT_NE(log.find("[Terrain]"), std::string::npos) << log;
    EXPECT_NE(log.find(broken), std::string::npos) << log;
    // Unlike the path outside the assets folder, a broken map inside it is not replaced by a
    // generated one: the stroke is refused, the file keeps its bytes and the log names it.
    EXPECT_FALSE(fs::exists(controlPath(second, "Second")));
}

TEST(TerrainBrushTest, DragsPaintOneDabPerSpacingStep)
{
    // 1025 texels: a texel is 1/1024 of the UV range, exactly.
    TerrainPaintStrokeState state;
    state.width = state.height = 1025;
    state.lastU = state.lastV = 0.5f;
    const Math::Vector2 radius(10.0f / 1024.0f, 10.0f / 1024.0f);
    const float u = 0.5f + 100.0f / 1024.0f;
    // The drag is 100 texels and the radius 10. Spacing 0.25 is a step of 2.5 texels, so 40 dabs;
    // spacing 0.05 is half a texel, so 200. Spacing 0.01 gives 200 as well, because the step goes
    // no lower.
    const struct {
        float spacing;
        int dabs;
    } cases[] = {{0.25f, 40}, {1.0f, 10}, {0.05f, 200}, {0.01f, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spacing);
        EXPECT_EQ(TerrainPaintStrokeDabs(state, radius, u, 0.5f, c.spacing), c.dabs);
    }
    // A cursor that has not moved still gives one dab, so a click without a drag paints.
    EXPECT_EQ(TerrainPaintStrokeDabs(state, radius, 0.5f, 0.5f, 0.25f), 1);
}

TEST(TerrainBrushTest, FoliageSeedsSaturateAndTheGeneratorIsXorshift)
{
    EXPECT_EQ(Fnv1a32(""), 2166136261u);
    EXPECT_EQ(Fnv1a32("a"), 0xe40c292cu);
    uint32_t state = 1;
    // The draw advances the state it is given. From 1, the shift left by 13 gives 8193, the shift
    // right by 17 changes nothing, and the shift left by 5 gives 270369. The result is scaled by
    // 2^24, about 0.016.
    EXPECT_FLOAT_EQ(FoliageRandomDraw(state), 270369.0f / 16777216.0f);
    EXPECT_EQ(state, 270369u);
    // Far beyond 32 bits the cursor term saturates instead of wrapping (or being undefined).
    const uint32_t model = Fnv1a32("m");
    EXPECT_EQ(FoliageStrokeSeed(std::nullopt, "m", 1e30f, 0.0f), model ^ 0xFFFFFFFFu);
    EXPECT_EQ(FoliageStrokeSeed(std::nullopt, "m", -1e30f, 1e30f), model ^ 0xFFFFFFFFu);
    // The seed is the surface hash, the model hash and a cursor term, joined by xor. At cursor (1,
    // 1) that term is 4093 + 8191 = 12284, and without a surface its hash drops out.
    EXPECT_EQ(FoliageStrokeSeed(std::nullopt, "m", 1.0f, 1.0f), model ^ (4093u + 8191u));
    EXPECT_EQ(FoliageStrokeSeed(std::string("s"), "m", 1.0f, 1.0f), Fnv1a32("s") ^ model ^ (4093u + 8191u));
    // A zero seed becomes the default one.
    EXPECT_EQ(FoliageStrokeSeed(std::string("m"), "m", 0.0f, 0.0f), kFoliageDefaultSeed);
}

TEST(TerrainBrushTest, DabsBlendTheLayerAndNormaliseTheRest)
{
    // The dab has full weight at the centre, so the painted layer goes straight to 255, or to 0
    // when inverted. In the fifth case green drops to 0 and the remaining 40 of red is scaled up
    // to 255. In the last, layer 7 acts as layer 2, and with nothing left to scale the other two
    // share 255, rounded to 128 each. Alpha ends at 255 whatever it was.
    const struct {
        Rgba start;
        int32_t layer;
        bool invert;
        bool normalise;
        Rgba expected;
    } cases[] = {
        {{255, 0, 0, 255}, 1, false, true, {0, 255, 0, 255}},
        {{0, 0, 0, 255}, 0, false, false, {255, 0, 0, 255}},
        {{0, 0, 0, 17}, 2, false, true, {0, 0, 255, 255}},
        {{255, 0, 0, 255}, 0, true, false, {0, 0, 0, 255}},
        {{40, 80, 0, 255}, 1, true, true, {255, 0, 0, 255}},
        {{0, 0, 0, 255}, 7, true, true, {128, 128, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " layer " << c.layer);
        TerrainPaintStrokeState state;
        // On 9 texels, UV 0.5 is exactly texel 4 and the radius of 0.25 is two texels, so the
        // centre is fully covered and the corner is well outside.
        state.width = state.height = 9;
        state.pixels.resize(9 * 9 * 4);
        for (size_t i = 0; i < state.pixels.size(); i += 4) {
            state.pixels[i] = uint8_t(c.start.r);
            state.pixels[i + 1] = uint8_t(c.start.g);
            state.pixels[i + 2] = uint8_t(c.start.b);
            state.pixels[i + 3] = uint8_t(c.start.a);
        }
        const TerrainBrushParams params
            = MakeTerrainBrushParams(c.layer, 1.0f, 1.0f, 1.0f, 0.25f, 1, std::nullopt, c.normalise, c.invert);
        TerrainBrushMaskCache cache;
        TerrainBrushMaskSampler sampler;
        ConfigureTerrainBrushMaskSampler(sampler, params, cache);
        ApplyBrushSample(state, Math::Vector2(0.25f, 0.25f), 0.5f, 0.5f, params, sampler);
        const uint8_t* centre = state.pixels.data() + (4 * 9 + 4) * 4;
        EXPECT_EQ((Rgba {centre[0], centre[1], centre[2], centre[3]}), c.expected);
        EXPECT_TRUE(state.dirty);
        // The case that starts with alpha 17 shows that texels outside the brush are not
        // rewritten: at the centre it becomes 255, here it stays 17.
        EXPECT_EQ(state.pixels[3], c.start.a) << "the corner lies outside the brush";
    }
}

TEST(TerrainBrushTest, MaskPresetsAndImagesSampleAsTheirKinds)
{
    TempFolder folder;
    const std::string grey = folder / "grey.png";
    // With a single texel the sample is 128 / 255 wherever it is taken, so the expected value does
    // not depend on filtering.
    const uint8_t one[4] = {128, 128, 128, 255};
    ASSERT_TRUE(WriteRGBA8PNG(grey, one, 1, 1));
    const std::string junk = folder / "junk.png";
    writeFile(junk, "junk");

    TerrainBrushMaskCache cache;
    // The samplers share one cache, so a load that fails in one case is remembered by later ones.
    auto sampler = [&](int32_t preset, const std::optional<std::string>& path) {
        TerrainBrushMaskSampler s;
        ConfigureTerrainBrushMaskSampler(
            s, MakeTerrainBrushParams(0, 1, 0.3f, 1, 0.25f, preset, path, true, false), cache);
        return s;
    };
    const TerrainBrushMaskSampler soft = sampler(0, std::nullopt);
    // Presets are held to 0 to 4: -3 acts as 0 and 9 as 4. Preset 4 takes an image and is square;
    // without a readable one it is round and samples like the soft preset. Preset 3 is square and
    // ignores the path.
    const struct {
        int32_t preset;
        std::optional<std::string> path;
        int32_t kind;
        bool square;
        bool image;
    } cases[] = {
        {-3, std::nullopt, 0, false, false},
        {9, std::nullopt, 4, false, false},
        {4, junk, 4, false, false},
        {4, folder / "absent.png", 4, false, false},
        {3, grey, 3, true, false},
        {9, grey, 4, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << " " << c.path.value_or("nil"));
        const TerrainBrushMaskSampler s = sampler(c.preset, c.path);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.square, c.square);
        EXPECT_EQ(s.image != nullptr, c.image);
        if (c.image) {
            // An image mask ignores distance and hardness, so the value holds from edge to edge.
            // The offset d runs from -1 to 1 and d * 0.5 + 0.5 turns it into an image coordinate
            // from 0 to 1.
            for (float d : {-1.0f, -0.4f, 0.0f, 0.9f, 1.0f})
                EXPECT_FLOAT_EQ(SampleTerrainBrushMask(s, d * 0.5f + 0.5f, 0.3f, d, 0.0f, 0.3f), 128.0f / 255.0f);
        } else if (c.kind != 3) {
            for (float d : {0.0f, 0.5f, 0.8f, 0.99f})
                EXPECT_FLOAT_EQ(SampleTerrainBrushMask(s, 0.5f, 0.5f, d, 0.0f, 0.3f),
                    SampleTerrainBrushMask(soft, 0.5f, 0.5f, d, 0.0f, 0.3f));
            // The offset (0.9, 0.9) is about 1.27 from the centre: inside the square, outside the
            // circle.
            EXPECT_FALSE(TerrainBrushFootprint(s, 0.9f, 0.9f));
        }
    }
    // A file that failed once stays failed, even when it becomes readable.
    ASSERT_TRUE(WriteRGBA8PNG(junk, one, 1, 1));
    EXPECT_EQ(sampler(4, junk).image, nullptr);

    // The splat's speckle is one value per 1/63 cell and the same for every dab.
    const TerrainBrushMaskSampler noisy = sampler(2, std::nullopt);
    // Times 63 the points are about (18.96, 44.23) and (18.99, 44.26), so they share a cell.
    EXPECT_EQ(TerrainBrushNoise(0.301f, 0.702f), TerrainBrushNoise(0.3015f, 0.7025f));
    EXPECT_EQ(SampleTerrainBrushMask(noisy, 0.3f, 0.7f, 0.1f, 0.2f, 0.3f),
        SampleTerrainBrushMask(noisy, 0.3f, 0.7f, 0.1f, 0.2f, 0.3f));
    EXPECT_NE(TerrainBrushNoise(0.1f, 0.1f), TerrainBrushNoise(0.9f, 0.1f));

    // Hardness 1: a hard edge in both the soft curve and the falloff.
    EXPECT_FLOAT_EQ(SampleTerrainBrushMask(soft, 0.5f, 0.5f, 0.999f, 0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(SampleTerrainBrushMask(soft, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(TerrainBrushFalloff(0.999f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(TerrainBrushFalloff(1.0f, 1.0f), 0.0f);
    // Weight is full out to the hardness fraction of the radius and starts to fall just past it.
    EXPECT_FLOAT_EQ(TerrainBrushFalloff(0.5f, 0.5f), 1.0f);
    EXPECT_LT(TerrainBrushFalloff(0.51f, 0.5f), 1.0f);
}

TEST_F(TerrainBridgeTest, SculptingBuildsAGridAndKeepsItsOwnHistory)
{
    // A grid of n cells a side has (n + 1) squared vertices. Resolution 4 is raised to 8 cells,
    // giving 81; 1000 is lowered to 256, giving 257 * 257; 16 is used as it is, giving 289.
    const struct {
        int32_t resolution;
        size_t vertices;
    } grids[] = {{4, 81}, {1000, 257 * 257}, {16, 289}};
    for (const auto& g : grids) {
        SCOPED_TRACE(g.resolution);
        const std::string uuid = plane("Grid");
        Brush raise;
        raise.mode = 1;
        raise.resolution = g.resolution;
        raise.radius = 2.0f;
        raise.hardness = 0.5f;
        stroke(uuid, {{0.5f, 0.5f}}, raise);
        const std::vector<float> h = heights(uuid);
        ASSERT_EQ(h.size(), g.vertices);
        EXPECT_GT(*std::max_element(h.begin(), h.end()), 0.0f);
        // The first vertex is a corner, about 7 units from the brush centre, and the radius is 2.
        EXPECT_FLOAT_EQ(h.front(), 0.0f);
        // Each plane stands at the origin, so it is removed before the next one takes its place
        // under the cursor.
        bridge.performSync([&] { scene()->destroyEntity(SceneCommands::getEntityByUUID(scene(), uuid)); });
    }

    const std::string hill = plane("Hill");
    Brush raise;
    raise.mode = 1;
    raise.radius = 3.0f;
    raise.hardness = 0.2f;
    const std::vector<float> flat = heights(hill);
    // The heights are saved with the scene: a stroke dirties it, though the terrain's own history undoes it.
    bridge.performSync([] { Engine::getInstance().markEditorSceneSaved(); });
    const std::string steps = history("undoLabel");
    stroke(hill, {{0.5f, 0.5f}}, raise);
    EXPECT_EQ(history("dirty"), "true");
    EXPECT_EQ(history("undoLabel"), steps);
    const std::vector<float> raised = heights(hill);
    // Flatten holds the height under its first dab: a stroke starting on the flat corner lowers the hill.
    Brush flatten = raise;
    flatten.tool = 2;
    flatten.radius = 6.0f;
    stroke(hill, {{0.0f, 0.0f}, {0.25f, 0.25f}, {0.5f, 0.5f}}, flatten);
    const std::vector<float> flattened = heights(hill);
    // In the 17 by 17 grid, 289 / 2 = 144 is row 8, column 8, the vertex in the middle.
    const size_t centre = flattened.size() / 2;
    EXPECT_LT(flattened[centre], raised[centre]);
    EXPECT_GE(*std::min_element(flattened.begin(), flattened.end()), 0.0f);

    // Marked saved again, so that the next dirty flag can be put down to the undo alone.
    bridge.performSync([] { Engine::getInstance().markEditorSceneSaved(); });
    EXPECT_TRUE(bridge.undoTerrainStrokeForEntity(hill, 1));
    EXPECT_EQ(history("dirty"), "true");
    // The heights match exactly, without a tolerance, so undo has to put back the old values and
    // not work them out again.
    EXPECT_EQ(heights(hill), raised);
    EXPECT_TRUE(bridge.redoTerrainStrokeForEntity(hill, 1));
    EXPECT_EQ(heights(hill), flattened);
    EXPECT_TRUE(bridge.undoTerrainStrokeForEntity(hill, 1));
    stroke(hill, {{0.2f, 0.2f}}, raise);
    EXPECT_FALSE(bridge.redoTerrainStrokeForEntity(hill, 1)) << "a new stroke empties redo";

    // Game view and play mode refuse strokes; undo still answers outside play mode.
    const std::vector<float> before = heights(hill);
    bridge.setViewMode(1);
    stroke(hill, {{0.7f, 0.7f}}, raise);
    EXPECT_EQ(heights(hill), before);
    // This takes back the stroke at (0.2, 0.2), as the one made in Game view was refused and left
    // no step. The redo below brings it back before play mode starts.
    EXPECT_TRUE(bridge.undoTerrainStrokeForEntity(hill, 1));
    bridge.setViewMode(0);
    bridge.performSync([] {});
    EXPECT_TRUE(bridge.redoTerrainStrokeForEntity(hill, 1));
    bridge.enterPlayMode();
    ASSERT_TRUE(bridge.isPlaying());
    EXPECT_FALSE(bridge.undoTerrainStrokeForEntity(hill, 1));
    bridge.exitPlayMode();
    ASSERT_FALSE(bridge.isPlaying());
    // The redo restored these heights, so a match here means that neither the undo refused in play
    // mode nor the return from play changed them.
    EXPECT_EQ(heights(hill), before);
    (void)flat;
}

TEST_F(TerrainBridgeTest, TerrainPaintUndoKeepsTwentyFourStrokesAndRestoresTheFile)
{
    const std::string ground = plane("Ground");
    const std::string path = controlPath(ground, "Ground");
    Brush brush;
    brush.radius = 0.2f;
    // The centres run from u = 0.02 to 0.98, 0.4 units apart with a radius of 0.2, so the dabs do
    // not paint over each other and each can be checked alone.
    for (int i = 0; i < 25; ++i)
        stroke(ground, {{0.04f * float(i) + 0.02f, 0.5f}}, brush);
    const std::string painted = readFile(path);
    int undone = 0;
    while (bridge.undoTerrainStrokeForEntity(ground, 0))
        ++undone;
    // One stroke more than the history holds: the first is dropped from it and can no longer be
    // undone, so its dab at texel 20 stays while the next one, at texel 61, is gone.
    EXPECT_EQ(undone, 24);
    const Result<Rgba8Image> oldest = decoded(path);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(texel(*oldest, uint32_t(0.02f * 1023.0f), 511), (Rgba {0, 255, 0, 255})) << "the first stroke stays";
    EXPECT_EQ(texel(*oldest, uint32_t(0.06f * 1023.0f), 511), (Rgba {255, 0, 0, 255}));
    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE(bridge.redoTerrainStrokeForEntity(ground, 0));
    EXPECT_FALSE(bridge.redoTerrainStrokeForEntity(ground, 0));
    // Compares the files byte for byte, so the redo has to save the same map in the same encoding.
    EXPECT_EQ(readFile(path), painted);

    // No entity named, and an id that no entity has: both answer false.
    EXPECT_FALSE(bridge.undoTerrainStrokeForEntity(std::nullopt, 0));
    EXPECT_FALSE(bridge.undoTerrainStrokeForEntity(std::string("0123456789abcdef"), 0));
}

TEST_F(TerrainBridgeTest, SceneFilesCommitTheOpenStrokeAndLeaveThePreviewOut)
{
    const std::string ground = plane("Ground");
    const std::string path = controlPath(ground, "Ground");
    const Math::Vector2 centre = screenAtUV(0.5f, 0.5f);
    bridge.updateTerrainBrushPreviewForEntity(ground, centre.x, centre.y, kView, kView, 0, 1, 0, 1.0f, 0.5f, 0, std::nullopt);
    stroke(ground, {{0.5f, 0.5f}}, Brush {}, false);
    EXPECT_EQ(named("Terrain Brush Preview"), 1u);

    // Leaving play mode only removes the preview: the stroke stays open and its pixels unsaved.
    bridge.exitPlayMode();
    EXPECT_EQ(named("Terrain Brush Preview"), 0u);
    ASSERT_TRUE(decoded(path));
    // The stroke's map is already on disk, but while the stroke is open the file holds the
    // unpainted one.
    EXPECT_EQ(texel(*decoded(path), 511, 511), (Rgba {255, 0, 0, 255}));

    // Leaving play mode took the preview out, so it is shown again to give the save something to
    // leave out.
    bridge.updateTerrainBrushPreviewForEntity(ground, centre.x, centre.y, kView, kView, 0, 1, 0, 1.0f, 0.5f, 0, std::nullopt);
    const std::string scenePath = folder / "Game/Scenes/terrain.scene";
    ASSERT_TRUE(bridge.saveSceneAtPath(scenePath));
    // Saving the scene commits the open stroke, so the file now holds the dab although
    // endTerrainPaint() was not called.
    EXPECT_EQ(texel(*decoded(path), 511, 511), (Rgba {0, 255, 0, 255}));
    const std::string saved = readFile(scenePath);
    EXPECT_EQ(saved.find("Terrain Brush Preview"), std::string::npos);
    EXPECT_NE(saved.find("Ground_"), std::string::npos) << "the scene names the control map";

    bridge.updateTerrainBrushPreviewForEntity(ground, centre.x, centre.y, kView, kView, 0, 1, 0, 1.0f, 0.5f, 0, std::nullopt);
    bridge.enterPlayMode();
    ASSERT_TRUE(bridge.isPlaying());
    EXPECT_EQ(named("Terrain Brush Preview"), 0u);
    bridge.exitPlayMode();
}

TEST_F(TerrainBridgeTest, ANewSceneLeavesPlayBeforeItTakesThePreviewOut)
{
    const std::string ground = plane("Ground");
    const Math::Vector2 centre = screenAtUV(0.5f, 0.5f);
    bridge.updateTerrainBrushPreviewForEntity(ground, centre.x, centre.y, kView, kView, 0, 1, 0, 1.0f, 0.5f, 0, std::nullopt);
    ASSERT_EQ(named("Terrain Brush Preview"), 1u);
    // Play begins behind the bridge, so the edited scene still shows the preview when the new scene comes.
    std::optional<bool> removedFromTheEditedScene;
    bridge.performSync([&] {
        // The recorder sits on the preview entity itself, so its OnDestroy runs at the moment the
        // preview is taken out and can look at the play state then.
        auto* recorder = scene()->findEntityByName("Terrain Brush Preview")->addComponent<SolvarinTest::RecorderA>();
        recorder->actOn = "OnDestroy";
        recorder->action = [&](SolvarinTest::RecorderA&) {
            const SceneManager& manager = SceneManager::getInstance();
            removedFromTheEditedScene = !manager.isPlaying() && manager.getActiveScene() != nullptr;
        };
        SceneManager::getInstance().enterPlayMode();
    });
    ASSERT_TRUE(bridge.isPlaying());
    ASSERT_TRUE(bridge.newSceneNamed(std::string("Next")));
    ASSERT_TRUE(removedFromTheEditedScene.has_value()) << "the edited scene's preview was never destroyed";
    EXPECT_TRUE(*removedFromTheEditedScene) << "play mode ends first, then the preview is taken out";
    EXPECT_FALSE(bridge.isPlaying());
    EXPECT_EQ(named("Terrain Brush Preview"), 0u);
}

TEST_F(TerrainBridgeTest, PreviewRebuildsOnlyForANewLook)
{
    const std::string ground = plane("Ground");
    // Shows the preview and hands back its decal texture, or null when there is no preview entity.
    // Comparing these pointers tells a moved decal from a rebuilt one.
    auto preview = [&](float u, float radius, float hardness, int32_t layer = 2, int32_t preset = 1) {
        const Math::Vector2 p = screenAtUV(u, 0.5f);
        bridge.updateTerrainBrushPreviewForEntity(
            ground, p.x, p.y, kView, kView, 0, layer, 0, radius, hardness, preset, std::nullopt);
        std::shared_ptr<Texture2D> texture;
        bridge.performSync([&] {
            if (Entity* entity = scene()->findEntityByName("Terrain Brush Preview")) {
                EXPECT_TRUE(entity->isEditorOnly());
                texture = entity->getComponent<Decal>()->albedoTexture;
            }
        });
        return texture;
    };
    // Holding the pointer keeps this texture alive, so a later one cannot reuse its address and
    // look the same.
    const auto first = preview(0.5f, 1.0f, 0.333f);
    ASSERT_TRUE(first);
    // The path carries the look: layer 2, hardness in thousandths, preset 1. Hardness 0.33305
    // still comes to 333 and keeps the texture, while 0.334 comes to 334 and needs another.
    // Position and radius are not part of it.
    EXPECT_EQ(first->path.rfind("builtin://terrain/brush_preview/2_333_1_", 0), 0u) << first->path;
    EXPECT_EQ(preview(0.6f, 2.0f, 0.333f), first);
    EXPECT_EQ(preview(0.6f, 2.0f, 0.33305f), first);
    const auto changed = preview(0.6f, 2.0f, 0.334f);
    EXPECT_NE(changed, first);
    EXPECT_NE(preview(0.6f, 2.0f, 0.334f, 1), changed);
    EXPECT_EQ(named("Terrain Brush Preview"), 1u);

    EXPECT_EQ(preview(3.0f, 2.0f, 0.334f), nullptr) << "off the terrain the preview goes";
    EXPECT_EQ(named("Terrain Brush Preview"), 0u);
}

struct Placed {
    Math::Vector3 position;
    Math::Quaternion rotation;
    Math::Vector3 scale;
    // The rotation is compared by component without a tolerance, so a replay has to repeat the
    // same draws. A quaternion and its negative count as different.
    bool operator==(const Placed& o) const
    {
        return position == o.position && rotation.x == o.rotation.x && rotation.y == o.rotation.y
            && rotation.z == o.rotation.z && rotation.w == o.rotation.w && scale == o.scale;
    }
};

// A separate copy of the hash, so that the expected container name does not lean on the code under
// test. Bytes are read as unsigned, or those above 127 would be sign-extended and change the
// result.
uint32_t fnv1a(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (const unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

/// Foliage strokes of a one-triangle tree over the fixture's terrain.
class FoliageBridgeTest : public TerrainBridgeTest {
protected:
    void SetUp() override
    {
        TerrainBridgeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ground = plane("Ground");
        model = bridge.getProjectInfo()["assetsPath"].get<std::string>() + "/Models/tree.obj";
        // One triangle, one unit wide and two high, standing on y = 0. OBJ faces count vertices
        // from 1.
        writeFile(model, "v -0.5 0 0\nv 0.5 0 0\nv 0 2 0\nf 1 2 3\n");
        char hex[16];
        // %x writes no leading zeros, so the hash may be shorter than eight digits. The path is
        // normalised first, since another spelling of it would hash differently.
        std::snprintf(hex, sizeof(hex), "%x", fnv1a(fs::path(model).lexically_normal().string()));
        container = std::string("Foliage - tree - ") + hex;
    }

    // The points are world x and z, not UVs as in stroke(). With begin false the first point goes
    // in as an update, which has to start the stroke by itself.
    void foliage(const std::vector<Math::Vector2>& points, float radius, int32_t count, bool erase = false,
        float spacing = 1.0f, bool begin = true)
    {
        for (size_t i = 0; i < points.size(); ++i) {
            const Math::Vector2 p = screenAt(points[i].x, points[i].y);
            auto call = i == 0 && begin ? &SolvarinEngineBridge::beginFoliagePaintForSurface
                                        : &SolvarinEngineBridge::updateFoliagePaintForSurface;
            (bridge.*call)(ground, model, p.x, p.y, kView, kView, radius, count, spacing, 0.5f, 2.0f, 0.0f, true,
                false, erase);
        }
        bridge.endFoliagePaint();
        bridge.performSync([] {});
    }

    // Lists the placed instances in child order, so comparing two lists compares the order too. A
    // container that does not exist gives an empty list, as it may after an undo. Fillers are
    // exempt from the name check.
    std::vector<Placed> instances()
    {
        std::vector<Placed> out;
        bridge.performSync([&] {
            Entity* folder = scene()->findEntityByName(container);
            if (!folder)
                return;
            for (Transform* child : folder->getTransform()->getChildren()) {
                if (child->getEntity()->getName() != "Filler") {
                    EXPECT_EQ(child->getEntity()->getName().rfind("tree [Foliage]", 0), 0u);
                }
                EXPECT_FALSE(child->getEntity()->isEditorOnly());
                out.push_back({child->getPosition(), child->getRotation(), child->getLocalScale()});
            }
        });
        return out;
    }

    std::string ground;
    std::string model;
    std::string container;
};

TEST_F(FoliageBridgeTest, OneStrokeIsOneStepAndReplaysTheSameInstances)
{
    foliage({{9.0f, 9.0f}}, 2.0f, 8);
    EXPECT_EQ(history("undoLabel"), "\"\"") << "a stroke off the terrain records nothing";

    foliage({{0.0f, 0.0f}, {0.5f, 0.0f}, {3.0f, 0.0f}}, 2.0f, 8);
    const std::vector<Placed> first = instances();
    // A stamp places at most 8. More than 8 shows that the third point stamped as well as the
    // first.
    EXPECT_GT(first.size(), 8u);
    EXPECT_LE(first.size(), 16u) << "the second point lies within the spacing";
    EXPECT_EQ(history("undoLabel"), "\"Paint Foliage\"");
    for (const Placed& p : first) {
        EXPECT_FLOAT_EQ(p.position.y, 0.0f);
        EXPECT_GE(p.scale.x, 0.5f);
        EXPECT_LE(p.scale.x, 2.0f);
    }
    bridge.performSync([&] {
        Entity* templateRoot = scene()->findEntityByName("__FoliageTemplate__tree");
        ASSERT_TRUE(templateRoot);
        EXPECT_TRUE(templateRoot->isEditorOnly());
        // The template that the instances come from is kept far above the scene and is
        // editor-only.
        EXPECT_FLOAT_EQ(templateRoot->getTransform()->getPosition().y, 100000.0f);
    });

    // One undo clears the whole drag. The scene is then as before, so the same points give the
    // same seed and the same instances.
    ASSERT_TRUE(bridge.undoEditorTransform());
    EXPECT_TRUE(instances().empty());
    foliage({{0.0f, 0.0f}, {0.5f, 0.0f}, {3.0f, 0.0f}}, 2.0f, 8);
    EXPECT_EQ(instances(), first);

    // Started by an update, the stroke is seeded without the surface and scatters differently.
    ASSERT_TRUE(bridge.undoEditorTransform());
    foliage({{0.0f, 0.0f}, {0.5f, 0.0f}, {3.0f, 0.0f}}, 2.0f, 8, false, 1.0f, false);
    EXPECT_NE(instances(), first);
}

TEST_F(FoliageBridgeTest, EraseRemovesInstancesNearTheNormalLine)
{
    foliage({{0.0f, 0.0f}}, 4.0f, 32);
    const size_t placed = instances().size();
    ASSERT_GT(placed, 10u);
    // The count of 1 does not limit the erase, which clears the instances within the radius.
    foliage({{0.0f, 0.0f}}, 1.5f, 1, true);
    const std::vector<Placed> left = instances();
    EXPECT_LT(left.size(), placed);
    // The brush centre comes from a ray hit, a hair off the origin: an instance on the rim may stay.
    for (const Placed& p : left)
        EXPECT_GT(std::hypot(p.position.x, p.position.z), 1.5f - 0.01f);
    EXPECT_EQ(history("undoLabel"), "\"Erase Foliage\"");
}

TEST_F(FoliageBridgeTest, StampsStopAtFiveThousandChildren)
{
    foliage({{0.0f, 0.0f}}, 1.0f, 1);
    bridge.performSync([&] {
        Entity* folder = scene()->findEntityByName(container);
        ASSERT_TRUE(folder);
        // Fillers bring the container close to the limit without thousands of strokes. They count
        // like instances, because the limit is on children: from 4990 there is room for 10 of the
        // 32 asked for below.
        while (folder->getTransform()->getChildren().size() < 4990)
            SceneCommands::createEmpty(scene(), "Filler")->getTransform()->setParent(folder->getTransform(), true);
    });
    foliage({{0.0f, 0.0f}}, 1.0f, 32);
    bridge.performSync([&] {
        EXPECT_EQ(scene()->findEntityByName(container)->getTransform()->getChildren().size(), 5000u);
    });
}

} // namespace
