// A module's own material shader drawn from its shader library, and the image and pipeline tables that
// reach the renderer's GPU objects.
#include "Rendering/Resources/ModuleMaterialPipelines.h"

#include "Core/Log.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleMaterialShaders.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Services/Rendering/RenderResourceFixture.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/PresentedPicture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
namespace Resources = Solvarin::ModuleRenderResources;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Side of the square view in pixels. The drawable, the viewport and the offsets into the read-back
// picture all use it, so they have to change together.
constexpr uint32_t kPipelineViewSize = 64;

// The renderer source installed in SetUp is a lambda without captures, so it reaches the fixture's
// renderer through this pointer. It is set only between SetUp and TearDown.
Renderer* s_pipelinesRenderer = nullptr;

/// A started renderer drawing a 64 x 64 game view of one camera, with the ShaderFixture module
/// (tests/fixtures/modules/ShaderModule.c and its shader library) loaded as the project's.
class ModuleMaterialPipelinesTest : public testing::Test {
protected:
    // Builds the whole chain in order: renderer, renderer source, project module, scene, view. A
    // skip or a failed assertion here keeps the test body from running, but TearDown still runs
    // and has to cope with the steps that were never reached.
    void SetUp() override
    {
        {
            LogCapture quiet;
            if (!renderer.initialize(nullptr))
                GTEST_SKIP() << "no GPU device";
        }
        s_pipelinesRenderer = &renderer;
        ModuleMaterialPipelines::installRendererSource([] { return s_pipelinesRenderer; });

        // The built shader project sits beside the other module fixtures. Its library is copied
        // into the temporary project because the manifest path given to loadProject is relative to
        // the project folder.
        const fs::path built = SolvarinTest::moduleFixture("Fixture").parent_path().parent_path() / "ShaderProject";
        fs::copy(built / "Library", project.path() / "Library", fs::copy_options::recursive);
        std::string error;
        {
            LogCapture quiet;
            GameModules::loadProject(project.path().string(),
                json::array({{{"id", "ShaderFixture"}, {"artifactManifest", "Library/Modules/ShaderFixture.json"}}}),
                error);
        }
        // An empty error string is the sign that the module loaded. Stopping here keeps later
        // tests from failing for reasons unrelated to materials.
        ASSERT_EQ(error, "");

        scene = std::make_unique<Scene>("Painted");
        cameraEntity = scene->createEntity("Main Camera");
        camera = cameraEntity->addComponent<Camera>();
        // Matches the square 64 x 64 view.
        camera->setAspectRatio(1.0f);
        cameraEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 2.0f});
        owner = scene->createEntity("Painter");
        // Scales the 1 m quad of showQuad to 4 m on each side, large enough to cover the centre
        // pixel that the tests read.
        owner->getTransform()->setLocalScale({4.0f, 4.0f, 1.0f});
        handle = handleFor(owner);
        layer = std::make_shared<RenderSurfaceLayer>();
        layer->setDrawableSize(kPipelineViewSize, kPipelineViewSize);
        // The renderer gets a raw pointer, and the fixture keeps ownership. TearDown shuts the
        // renderer down while the layer is still alive.
        renderer.setMetalLayer(layer.get());
        renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
        renderer.setViewportSize(float(kPipelineViewSize), float(kPipelineViewSize), true);
    }

    void TearDown() override
    {
        // The source goes first, so nothing can ask for the renderer while the rest is taken
        // apart. The host then forgets the scene while its pointer is still valid, the scene is
        // destroyed, the modules are cleared, and the renderer shuts down last.
        ModuleMaterialPipelines::installRendererSource(nullptr);
        s_pipelinesRenderer = nullptr;
        // The scene is still null when SetUp skipped for want of a GPU device or stopped on a load
        // error.
        if (scene)
            ModuleHost::forgetScene(scene.get());
        scene.reset();
        GameModules::clear();
        LogCapture quiet;
        renderer.shutdown();
    }

    /// A material resource of the owner with surface values every project shader of the module accepts.
    uint64_t material()
    {
        SVMaterialProperties p = RenderResourceFixture::properties();
        // The one value that differs from the shared fixture properties.
        p.heightScale = 0.0f;
        return resources.createMaterial(handle, &p);
    }

    /// Puts a 1 m quad with `material` on the owner.
    void showQuad(uint64_t material)
    {
        const auto quad = RenderResourceFixture::quad();
        const SVMeshDescription description = quad.description();
        const uint64_t mesh = resources.createMesh(handle, &description);
        // A failed assertion only leaves this helper, not the calling test, which then goes on
        // without a visible quad.
        ASSERT_EQ(resources.addMeshRenderer(handle, mesh, material), 1);
    }

    /// The centre pixel (B, G, R, A) after two frames.
    std::array<int, 4> centre()
    {
        for (int i = 0; i < 2; ++i)
            renderer.renderScene(scene.get(), camera, RenderOptions::forGameView(false), nullptr);
        const std::vector<uint8_t> bgra = SolvarinTest::presentedPicture(renderer, *layer, kPipelineViewSize);
        // Four bytes per pixel, rows stored one after another: (32 * 64 + 32) * 4 = 8320 is the
        // first byte of the centre pixel.
        const size_t at = (size_t(kPipelineViewSize / 2) * kPipelineViewSize + kPipelineViewSize / 2) * 4;
        return {bgra[at], bgra[at + 1], bgra[at + 2], bgra[at + 3]};
    }

    /// A texture resource of the owner on the renderer's device.
    uint64_t gpuTexture(bool srgb, bool published)
    {
        // The colour space is recorded in the pixel format, the texture's srgb field and the
        // record's flags. All three come from the same argument, so they cannot disagree.
        auto desc = GPU::TextureDescriptor::texture2D(
            srgb ? GPU::PixelFormat::RGBA8Unorm_sRGB : GPU::PixelFormat::RGBA8Unorm, 4, 4, false);
        Resources::Resource record;
        record.texture = std::make_shared<Texture2D>();
        record.texture->handle = renderer.getDevice()->newTexture(desc);
        record.texture->srgb = srgb ? 1 : 0;
        record.textureFlags = srgb ? 1 : 0;
        record.published = published;
        // Stores the record directly under the owner entity rather than through a service, which
        // lets a test choose the published state itself. The returned id is used with the owner's
        // handle like any other resource id.
        return Resources::store(owner, std::move(record));
    }

    // Dereferences without checking, so the id must name a live material of the owner.
    Material& materialOf(uint64_t id) { return *Resources::resource(owner, id)->material; }

    // Declared first, so the scope is entered before the other members are built and left after
    // they are destroyed.
    ModuleHost::ExecutionScope onSceneThread;
    Renderer renderer;
    TempFolder project;
    std::unique_ptr<Scene> scene;
    // The entity and camera pointers here are borrowed from the scene and are not valid once
    // TearDown resets it.
    Entity* cameraEntity = nullptr;
    Camera* camera = nullptr;
    Entity* owner = nullptr;
    // The services take this handle for the owner, while the resource store's own functions take
    // the entity pointer.
    uint64_t handle = 0;
    std::shared_ptr<RenderSurfaceLayer> layer;
    // The service references are looked up while the fixture is constructed, before SetUp loads
    // the module.
    const SVRenderResourcesService& resources
        = SlotFrame::service<SVRenderResourcesService>("Solvarin.RenderResources", 1);
    const SVMaterialShadersService& shaders
        = SlotFrame::service<SVMaterialShadersService>("Solvarin.MaterialShaders", 1);
    const SVMaterialImagesService& images = SlotFrame::service<SVMaterialImagesService>("Solvarin.MaterialImages", 1);
    const SVMaterialPipelinesService& pipelines
        = SlotFrame::service<SVMaterialPipelinesService>("Solvarin.MaterialPipelines", 1);
};

TEST_F(ModuleMaterialPipelinesTest, TheModuleShaderPaintsItsParameter)
{
    const uint64_t paint = material();
    ASSERT_EQ(shaders.setMaterialShader(handle, paint, "ShaderFixture.Paint"), 1);
    showQuad(paint);
    const auto green = centre();
    EXPECT_GT(green[1], 150) << "the default tint is green";
    EXPECT_LT(green[0], 40);
    EXPECT_LT(green[2], 40);

    // The parameter is in R, G, B, A order but the picture is B, G, R, A, so red is expected at
    // index 2. The quad is not added again: the change has to reach the material already on show.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(shaders.setShaderParameter(handle, paint, "tint", red), 1);
    const auto painted = centre();
    EXPECT_GT(painted[2], 150);
    EXPECT_LT(painted[1], 40);
    EXPECT_LT(painted[0], 40);
}

// The warm-up resolves the module's shader into the key the draw asks for, so the first frame that shows the
// painted quad builds no pipeline while it draws.
TEST_F(ModuleMaterialPipelinesTest, TheWarmupBuildsTheModuleShadersPipelineBeforeTheDraw)
{
    const uint64_t paint = material();
    ASSERT_EQ(shaders.setMaterialShader(handle, paint, "ShaderFixture.Paint"), 1);
    showQuad(paint);
    // Capture starts before the frame, since the warm-up writes its log line during that frame.
    LogCapture log;
    // Exactly one frame, so the statistics below describe the first one that shows the quad. The
    // centre helper draws two and would hide a build made in the first.
    renderer.renderScene(scene.get(), camera, RenderOptions::forGameView(false), nullptr);
    EXPECT_NE(log.info().find("[PSOWarmup] "), std::string::npos);
    const FrameStatistics& statistics = renderer.frameDriver().getFrameStatistics();
    EXPECT_EQ(statistics.categories.opaque.drawCalls, 1u) << "the painted quad is drawn";
    EXPECT_EQ(statistics.drawPipelineBuilds, 0u) << "the draw built the module shader's pipeline";
    size_t projectPipelines = 0;
    // No builds during the draw could also mean that no pipeline exists, so the cache is searched
    // too. Keys may carry no definition, and an entry with a null pipeline does not count.
    for (const auto& [key, pipeline] : renderer.materialPipelines().pipelineCache())
        projectPipelines += key.definition && key.definition->id == "ShaderFixture.Paint" && pipeline ? 1 : 0;
    EXPECT_GT(projectPipelines, 0u);
    const auto painted = SolvarinTest::presentedPicture(renderer, *layer, kPipelineViewSize);
    const size_t at = (size_t(kPipelineViewSize / 2) * kPipelineViewSize + kPipelineViewSize / 2) * 4;
    EXPECT_GT(painted[at + 1], 150) << "the quad shows the shader's green";
}

TEST_F(ModuleMaterialPipelinesTest, AShaderOutsideTheMaterialContractIsNotDrawn)
{
    const uint64_t stray = material();
    // Choosing the shader succeeds even though it is never drawn, so a result of 1 here does not
    // mean that it fits the contract.
    ASSERT_EQ(shaders.setMaterialShader(handle, stray, "ShaderFixture.Stray"), 1);
    showQuad(stray);
    const auto pixel = centre();
    // Magenta means high blue and red with low green. A pixel of (255, 0, 255) fails the check,
    // while any other colour, such as a black background, passes.
    EXPECT_FALSE(pixel[2] > 200 && pixel[0] > 200 && pixel[1] < 60) << "its magenta never reaches the image";

    // The background build of the same shader reports the refusal.
    const SVMaterialPipelineRequest request {sizeof(SVMaterialPipelineRequest), 1, 1, 1};
    // A non-zero id means only that the request was accepted, not that the shader can be built.
    const uint64_t id = pipelines.requestMaterialPipeline(handle, stray, &request);
    ASSERT_NE(id, 0u);
    SVMaterialPipelineInfo info {};
    ASSERT_EQ(pipelines.pollMaterialPipeline(handle, id, &info), 1);
    // One geometry variant, one pass family and one sample count multiply to a single variant.
    EXPECT_EQ(info.variantCount, 1u);
    EXPECT_STREQ(info.shaderId, "ShaderFixture.Stray");
    EXPECT_EQ(pipelines.releaseMaterialPipeline(handle, id), 1);
}

TEST_F(ModuleMaterialPipelinesTest, PipelineRequestsBelongToTheirRequester)
{
    const uint64_t paint = material();
    ASSERT_EQ(shaders.setMaterialShader(handle, paint, "ShaderFixture.Paint"), 1);
    struct Case {
        const char* name;
        SVMaterialPipelineRequest request;
        bool accepted;
    };
    // Each refused row changes one field of the accepted first row. Geometry variants and pass
    // families are bit sets: 7 and 3 are accepted below, so 8 and 4 are the first bits outside
    // them.
    const std::vector<Case> cases = {
        {"one of each", {16, 1, 1, 1}, true},
        {"size 15", {15, 1, 1, 1}, false},
        {"sample counts 0", {16, 1, 1, 0}, false},
        {"sample counts 16", {16, 1, 1, 16}, false},
        {"geometry variants 0", {16, 0, 1, 1}, false},
        {"geometry variants 8", {16, 8, 1, 1}, false},
        {"pass families 0", {16, 1, 0, 1}, false},
        {"pass families 4", {16, 1, 4, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t id = pipelines.requestMaterialPipeline(handle, paint, &c.request);
        EXPECT_EQ(id != 0, c.accepted);
        if (id) {
            // Releasing accepted requests leaves none of them behind for the live count at the end
            // of the test.
            EXPECT_EQ(pipelines.releaseMaterialPipeline(handle, id), 1);
        }
    }
    // Three geometry bits, two pass family bits and one sample count give 3 * 2 * 1 = 6 variants,
    // the count the poll must report.
    const SVMaterialPipelineRequest all {16, 7, 3, 1};
    EXPECT_EQ(pipelines.requestMaterialPipeline(handle, paint, nullptr), 0u);
    EXPECT_EQ(pipelines.requestMaterialPipeline(handle, material(), &all), 0u) << "no project shader";

    const uint64_t id = pipelines.requestMaterialPipeline(handle, paint, &all);
    ASSERT_NE(id, 0u);
    const uint64_t other = handleFor(scene->createEntity("Neighbour"));
    SVMaterialPipelineInfo info;
    // Filled with a non-zero pattern so that a zero afterwards proves the refused poll wrote to
    // the structure.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(pipelines.pollMaterialPipeline(other, id, &info), 0);
    EXPECT_EQ(info.variantCount, 0u) << "a refused poll leaves zeros";
    EXPECT_EQ(pipelines.releaseMaterialPipeline(other, id), 0);
    // Polling as the real requester after the neighbour's refused release shows that the request
    // is still alive.
    ASSERT_EQ(pipelines.pollMaterialPipeline(handle, id, &info), 1);
    EXPECT_EQ(info.variantCount, 6u);
    EXPECT_EQ(info.shaderVersion, 2u);

    // Forgetting the owner cancels and drops its builds.
    const size_t live = ModuleMaterialPipelines::liveCount();
    GameModules::forgetEntity(owner);
    // The count drops by exactly one, for the single request the owner still holds.
    EXPECT_EQ(ModuleMaterialPipelines::liveCount(), live - 1);
}

TEST_F(ModuleMaterialPipelinesTest, ImagesBindOnlyPublishedTexturesOfTheInputsColourSpace)
{
    const uint64_t paint = material();
    ASSERT_EQ(shaders.setMaterialShader(handle, paint, "ShaderFixture.Paint"), 1);
    const std::string longName(65, 'd');
    struct Case {
        const char* name;
        std::string input;
        uint64_t texture;
        int64_t result;
    };
    // The textures and materials are created while this table is built, so all of them exist
    // before the first row runs. A texture of 0 asks for the input to be cleared.
    const std::vector<Case> cases = {
        {"published sRGB on the sRGB input", "detail", gpuTexture(true, true), 1},
        {"published linear on the sRGB input", "detail", gpuTexture(false, true), 0},
        {"an uploaded texture", "detail", gpuTexture(true, false), 0},
        {"a material for a texture", "detail", material(), 0},
        {"an undeclared input", "albedo", gpuTexture(true, true), 0},
        {"a 65-byte input name", longName, gpuTexture(true, true), 0},
        {"clearing an unbound input", "detail", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the input first, so the image count checked below does not depend on the row
        // before.
        ASSERT_EQ(images.setMaterialImage(handle, paint, "detail", 0), 1);
        const auto before = materialOf(paint).projectShader;
        EXPECT_EQ(images.setMaterialImage(handle, paint, c.input.c_str(), c.texture), c.result);
        const auto after = materialOf(paint).projectShader;
        // Compares which copy is installed, not its content: the clearing row starts and ends with
        // no image, yet must still install a new copy. A refusal must leave the old one in place.
        EXPECT_EQ(after != before, c.result == 1) << "clearing too installs a new copy";
        // Success alone does not imply an image, since clearing returns 1 and leaves none.
        EXPECT_EQ(after->renderImages.size(), c.result == 1 && c.texture ? 1u : 0u);
    }

    const uint64_t published = gpuTexture(true, true);
    ASSERT_EQ(images.setMaterialImage(handle, paint, "detail", published), 1);
    const uint64_t first = images.materialImage(handle, paint, "detail");
    const uint64_t second = images.materialImage(handle, paint, "detail");
    ASSERT_NE(first, 0u);
    // Each read makes a new resource id, but the ids share the bound texture. The new record is
    // published as well, which lets it pass the check when it is bound again.
    EXPECT_NE(first, second);
    EXPECT_EQ(Resources::resource(owner, first)->texture, Resources::resource(owner, published)->texture);
    EXPECT_TRUE(Resources::resource(owner, first)->published);
    EXPECT_EQ(images.setMaterialImage(handle, paint, "detail", first), 1) << "a read-back id binds again";
    EXPECT_EQ(images.materialImage(handle, paint, longName.c_str()), 0u);
    EXPECT_EQ(images.materialImage(handle, paint, "gloss"), 0u);

    // A normal-map input takes no image at all.
    auto catalog = std::make_shared<MaterialShaderCatalog>();
    auto normals = std::make_shared<MaterialShaderDefinition>();
    normals->id = "ShaderFixture.Normals";
    normals->textures.push_back({"normal", 0, 4, 0});
    (*catalog)[normals->id] = normals;
    // The hand-made catalogue is bound to the scene so that the shader id can be resolved without
    // a library behind it.
    ModuleHost::bindMaterialShaders(scene->getUUID().value(), catalog);
    const uint64_t bumpy = material();
    ASSERT_EQ(shaders.setMaterialShader(handle, bumpy, "ShaderFixture.Normals"), 1);
    // Both colour spaces are tried, so the refusal cannot be put down to a mismatch like the one
    // in the table above.
    EXPECT_EQ(images.setMaterialImage(handle, bumpy, "normal", gpuTexture(true, true)), 0);
    EXPECT_EQ(images.setMaterialImage(handle, bumpy, "normal", gpuTexture(false, true)), 0);
    // Takes the temporary catalogue off the scene again before the test ends.
    ModuleHost::bindMaterialShaders(scene->getUUID().value(), nullptr);
}

} // namespace
