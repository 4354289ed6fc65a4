// The main scene pass on 1,000 cubes with 10 materials. Encode: the CPU time of the renderer's main pass
// beside a minimal forward loop written directly against GL on a context of the benchmark's own thread,
// drawing the same cube with the same main-pass programs and uploading the same per-draw blocks. Binding:
// encoder calls per draw of the shared per-draw binding, through the binding cache and with the cache
// emptied before every draw (no cache).
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include "Core/Log.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/MainPassDraw.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Camera.h"
#include "Scene/Components/Light.h"
#include "Scene/Components/MeshRenderer.h"
#include "Scene/Components/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 360;
constexpr int kCubes = 1000, kMaterials = 10;
const char* LibraryPath = SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib";

/// A renderer drawing a scene of 1,000 cubes in a 40 x 25 grid, 100 cubes per material in scene order.
struct PassSetup {
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<RenderSurfaceLayer> layer;
    Camera* camera = nullptr;
    std::shared_ptr<Mesh> cube;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<Math::Matrix4x4> worlds;

    static PassSetup& get()
    {
        static PassSetup s = [] {
            PassSetup p;
            LogCapture quiet;
            p.renderer = std::make_unique<Renderer>();
            if (!p.renderer->initialize(LibraryPath))
                return p;
            p.scene = std::make_unique<Scene>("MainPassBench");
            p.cube = Mesh::CreateCube(0.8f);
            for (int m = 0; m < kMaterials; ++m) {
                auto material = Material::CreatePlastic({0.2f + 0.07f * float(m), 0.5f, 0.8f - 0.05f * float(m)}, 0.5f);
                material->name = "Paint " + std::to_string(m);
                p.materials.push_back(material);
            }
            for (int i = 0; i < kCubes; ++i) {
                Entity* entity = p.scene->createEntity("Cube");
                // Editor primitives: each is drawn on its own, never folded into an instanced batch.
                entity->addComponent<PrimitiveMesh>();
                auto* meshRenderer = entity->addComponent<MeshRenderer>();
                meshRenderer->setMesh(p.cube);
                meshRenderer->setMaterial(p.materials[size_t(i / (kCubes / kMaterials))]);
                entity->getTransform()->setLocalPosition({float(i % 40) - 19.5f, 0.0f, -float(i / 40) * 1.2f});
                p.worlds.push_back(entity->getTransform()->getWorldMatrix());
            }
            Entity* cameraEntity = p.scene->createEntity("Main Camera");
            p.camera = cameraEntity->addComponent<Camera>();
            cameraEntity->getTransform()->setLocalPosition({0.0f, 14.0f, 16.0f});
            cameraEntity->getTransform()->lookAt({0.0f, 0.0f, -14.0f});
            Entity* sun = p.scene->createEntity("Sun");
            sun->addComponent<Light>()->intensity = 3.0f;
            sun->getTransform()->lookAt({0.3f, -1.0f, -0.4f});
            p.layer = std::make_shared<RenderSurfaceLayer>();
            p.layer->setDrawableSize(kWidth, kHeight);
            p.renderer->renderTargets().setCurrent(Renderer::RenderTargetPool::Scene);
            p.renderer->setMetalLayer(p.layer.get(), false);
            p.renderer->setViewportSize(float(kWidth), float(kHeight), true);
            // Builds the pipelines and uploads the mesh before anything is timed.
            p.frame();
            return p;
        }();
        return s;
    }

    /// One scene-view frame, waited for; returns the main pass's CPU time in milliseconds.
    double frame()
    {
        renderer->renderScene(scene.get(), camera, RenderOptions::forSceneView(), nullptr);
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            if (GPU::CommandBuffer* inFlight = renderer->frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
        return renderer->frameDriver().getFrameStatistics().mainPassCpuMs;
    }
};

/// A GL 4.5 core context current on the benchmark thread with the main-pass programs linked by hand.
struct DirectGL {
    bool ok = false;
    GLuint program = 0, vao = 0, vbo = 0, ibo = 0, fbo = 0, colour = 0, depth = 0;
    GLuint frameUbo = 0, sunUbo = 0, environmentUbo = 0, objectUbo = 0, materialUbo = 0, staticUbo = 0, zeroUbo = 0;
    GLsizei indexCount = 0;

    static DirectGL& get()
    {
        static DirectGL g = [] {
            DirectGL d;
            EGLDisplay display
                = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)
                || !eglBindAPI(EGL_OPENGL_API))
                return d;
            const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
            EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
            if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
                return d;
            glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
            std::string error;
            auto library = GPU::Library::loadFromFile(LibraryPath, &error);
            if (!library)
                return d;
            d.program = glCreateProgram();
            for (auto [name, stage] :
                {std::pair {"vertex_main", GL_VERTEX_SHADER}, {"fragment_main", GL_FRAGMENT_SHADER}}) {
                // The key of an opaque static draw into an 8-bit target: function constant 19 (bounded) set.
                std::string source = library->newFunction(name)->source();
                source.insert(source.find('\n') + 1, "#define SV_FC_19 1\n");
                const char* text = source.c_str();
                GLuint shader = glCreateShader(stage);
                glShaderSource(shader, 1, &text, nullptr);
                glCompileShader(shader);
                glAttachShader(d.program, shader);
            }
            glLinkProgram(d.program);
            GLint linked = 0;
            glGetProgramiv(d.program, GL_LINK_STATUS, &linked);
            if (!linked)
                return d;
            // Each stage names its slots from 0; give every block a binding point of its own.
            GLuint point = 0;
            for (const char* block : {"FrameUniforms", "ObjectTransform", "StaticLightingDraw", "FragmentFrameUniforms",
                     "MaterialUniforms", "SunUniforms", "EnvironmentUniforms", "LightCount", "ClusterParams",
                     "ProbeAmbientCube"}) {
                const GLuint index = glGetUniformBlockIndex(d.program, block);
                if (index != GL_INVALID_INDEX)
                    glUniformBlockBinding(d.program, index, point);
                ++point;
            }

            const auto cube = Mesh::CreateCube(0.8f);
            d.indexCount = GLsizei(cube->indices.size());
            glCreateBuffers(1, &d.vbo);
            glNamedBufferStorage(d.vbo, GLsizeiptr(cube->vertices.size() * sizeof(Vertex)), cube->vertices.data(), 0);
            glCreateBuffers(1, &d.ibo);
            glNamedBufferStorage(d.ibo, GLsizeiptr(cube->indices.size() * 4), cube->indices.data(), 0);
            glCreateVertexArrays(1, &d.vao);
            glVertexArrayVertexBuffer(d.vao, 0, d.vbo, 0, sizeof(Vertex));
            glVertexArrayElementBuffer(d.vao, d.ibo);
            const std::array<std::array<GLuint, 3>, 7> layout {{{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {6, 2, 32},
                {3, 3, 40}, {4, 3, 52}, {5, 4, 64}}};
            for (const auto& [location, size, offset] : layout) {
                glEnableVertexArrayAttrib(d.vao, location);
                glVertexArrayAttribFormat(d.vao, location, GLint(size), GL_FLOAT, GL_FALSE, offset);
                glVertexArrayAttribBinding(d.vao, location, 0);
            }

            glCreateTextures(GL_TEXTURE_2D, 1, &d.colour);
            glTextureStorage2D(d.colour, 1, GL_RGBA8, kWidth, kHeight);
            glCreateTextures(GL_TEXTURE_2D, 1, &d.depth);
            glTextureStorage2D(d.depth, 1, GL_DEPTH_COMPONENT32F, kWidth, kHeight);
            glCreateFramebuffers(1, &d.fbo);
            glNamedFramebufferTexture(d.fbo, GL_COLOR_ATTACHMENT0, d.colour, 0);
            glNamedFramebufferTexture(d.fbo, GL_DEPTH_ATTACHMENT, d.depth, 0);
            const std::vector<uint8_t> zeros(1024, 0);
            for (GLuint* ubo : {&d.frameUbo, &d.sunUbo, &d.environmentUbo, &d.objectUbo, &d.materialUbo, &d.staticUbo,
                     &d.zeroUbo}) {
                glCreateBuffers(1, ubo);
                glNamedBufferData(*ubo, 1024, zeros.data(), GL_DYNAMIC_DRAW);
            }
            d.ok = true;
            return d;
        }();
        return g;
    }

    /// Copies the renderer's frame, sun and environment blocks of its last frame.
    void takeFrameBlocks(Renderer& renderer)
    {
        const std::pair<GPU::Buffer*, GLuint> blocks[] = {{renderer.getCameraUniformBuffer(), frameUbo},
            {renderer.getLightUniformBuffer(), sunUbo}, {renderer.getEnvironmentUniformBuffer(), environmentUbo}};
        for (const auto& [buffer, ubo] : blocks) {
            if (buffer && buffer->contents())
                glNamedBufferSubData(ubo, 0, GLsizeiptr(std::min<size_t>(buffer->length(), 1024)), buffer->contents());
        }
    }

    /// The forward loop: per cube the transform, static-lighting and material blocks uploaded and one
    /// indexed draw.
    void drawAll(const std::vector<Math::Matrix4x4>& worlds, const std::vector<MaterialUniformsGPU>& blocks)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, frameUbo);
        glBindBufferBase(GL_UNIFORM_BUFFER, 3, frameUbo);
        glBindBufferBase(GL_UNIFORM_BUFFER, 5, sunUbo);
        glBindBufferBase(GL_UNIFORM_BUFFER, 6, environmentUbo);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, objectUbo);
        glBindBufferBase(GL_UNIFORM_BUFFER, 4, materialUbo);
        glBindBufferBase(GL_UNIFORM_BUFFER, 2, staticUbo);
        for (GLuint point : {7u, 8u, 9u})
            glBindBufferBase(GL_UNIFORM_BUFFER, point, zeroUbo);
        const StaticLightingDrawGPU staticLighting;
        for (size_t i = 0; i < worlds.size(); ++i) {
            const std::optional<ObjectTransformGPU> object = MakeObjectTransformGPU(worlds[i]);
            glNamedBufferSubData(objectUbo, 0, sizeof(ObjectTransformGPU), &*object);
            glNamedBufferSubData(staticUbo, 0, sizeof(staticLighting), &staticLighting);
            glNamedBufferSubData(materialUbo, 0, sizeof(MaterialUniformsGPU), &blocks[i]);
            glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
        }
    }
};

void BM_MainPass_Encode1000Cubes(benchmark::State& state)
{
    PassSetup& p = PassSetup::get();
    if (!p.renderer || !p.renderer->isInitialized()) {
        state.SkipWithError("no GPU device");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(p.frame() / 1000.0);
    state.counters["draws"] = double(p.renderer->frameDriver().getFrameStatistics().drawCalls);
}
BENCHMARK(BM_MainPass_Encode1000Cubes)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DirectGL_Forward1000Cubes(benchmark::State& state)
{
    PassSetup& p = PassSetup::get();
    DirectGL& g = DirectGL::get();
    if (!p.renderer || !g.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<MaterialUniformsGPU> blocks(p.worlds.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        FillMaterialUniforms(blocks[i], p.materials[i / (kCubes / kMaterials)], MaterialDrawInputs {}, false);
    g.takeFrameBlocks(*p.renderer);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g.drawAll(p.worlds, blocks);
        const auto end = std::chrono::steady_clock::now();
        glFinish();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_DirectGL_Forward1000Cubes)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Counts the encoder calls the binding cache lets through; records nothing.
struct CountingEncoder {
    uint64_t calls = 0;
    void setRenderPipelineState(const GPU::Ref<GPU::RenderPipelineState>&) { ++calls; }
    void setDepthStencilState(const GPU::Ref<GPU::DepthStencilState>&) { ++calls; }
    void setCullMode(GPU::CullMode) { ++calls; }
    void setDepthBias(float, float, float) { ++calls; }
    void setVertexBuffer(const GPU::Ref<GPU::Buffer>&, size_t, uint32_t) { ++calls; }
    void setFragmentBuffer(const GPU::Ref<GPU::Buffer>&, size_t, uint32_t) { ++calls; }
    void setVertexBytes(const void*, size_t, uint32_t) { ++calls; }
    void setFragmentBytes(const void*, size_t, uint32_t) { ++calls; }
    void setFragmentTexture(const GPU::Ref<GPU::Texture>&, uint32_t) { ++calls; }
    void setFragmentSamplerState(const GPU::Ref<GPU::SamplerState>&, uint32_t) { ++calls; }
};

/// Encoder calls of 1,000 draws (100 in a row per material) through the shared per-draw binding plus each
/// draw's mesh, transform and frame-uniform bindings; argument 1 runs with the cache, 0 empties it first.
void BM_MainPass_EncoderCallsPerDraw(benchmark::State& state)
{
    PassSetup& p = PassSetup::get();
    if (!p.renderer || !p.renderer->isInitialized()) {
        state.SkipWithError("no GPU device");
        return;
    }
    const bool cached = state.range(0) == 1;
    Renderer& renderer = *p.renderer;
    MainPassDrawFrame frame;
    frame.renderer = &renderer;
    frame.scene = p.scene.get();
    frame.key.sampleCount = 1;
    frame.material = MakeMaterialFrameBindings(renderer, nullptr);
    frame.lessEqualWrite = renderer.defaults().depthStateLessEqualWriteRef();
    frame.lessEqualRead = renderer.defaults().depthStateLessEqualReadRef();
    frame.equalRead = renderer.defaults().depthStateEqualReadRef();
    const FrameLightBuffers& lights = renderer.getFrameLightBuffers();
    frame.lightRecords = lights.current(FrameLightBuffers::Kind::LightRecords);
    frame.clusterParams = lights.current(FrameLightBuffers::Kind::ClusterParamsMain);
    frame.lightCount = lights.current(FrameLightBuffers::Kind::LightCount);
    frame.clusterHeaders = lights.clusterHeaders;
    frame.clusterIndices = lights.clusterLightIndices;
    frame.probeBuffer = renderer.defaults().probeVolumeFallbackBufferRef();
    ProjectMaterialFrame project;
    project.renderer = &renderer;
    frame.project = &project;
    uint64_t draws = 0;
    CountingEncoder encoder;
    for (auto _ : state) {
        RenderBindingCache<CountingEncoder> cache(&encoder);
        encoder.calls = 0;
        for (size_t i = 0; i < p.worlds.size(); ++i) {
            if (!cached)
                cache.invalidateAll();
            MainPassDraw draw;
            draw.mesh = p.cube.get();
            draw.material = p.materials[i / (kCubes / kMaterials)];
            if (!BindMainPassDraw(cache, frame, draw))
                continue;
            const std::optional<ObjectTransformGPU> object = MakeObjectTransformGPU(p.worlds[i]);
            cache.setVertexBuffer(p.cube->vertexBuffer, 0, 0);
            cache.setVertexBytes(&*object, sizeof(ObjectTransformGPU), 1);
            ++draws;
        }
        benchmark::DoNotOptimize(encoder.calls);
    }
    state.counters["calls_per_draw"] = double(encoder.calls) / double(p.worlds.size());
    state.counters["draws"] = double(draws) / double(state.iterations());
}
BENCHMARK(BM_MainPass_EncoderCallsPerDraw)->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
