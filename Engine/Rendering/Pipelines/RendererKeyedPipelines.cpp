// Pipeline families made on demand and cached by a few flags: the depth prepass variants and the water
// pipelines.

#include "Rendering/Pipelines/RendererPipelineBuilders.h"

#include "Rendering/Renderer.h"

#include "Core/Log.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/Pipelines/RendererPipelineDescriptors.h"

namespace Solvarin {

using namespace PipelineDescriptors;
using GPU::PixelFormat;

namespace {

void logErr(const std::string& text)
{
    Log::write(LogLevel::Error, text);
}

constexpr uint8_t kVertexEffectsUnset = 255;
// Fragment constant: the draw never discards.
constexpr uint32_t kSolidPrepassConstant = 23;

} // namespace

std::shared_ptr<GPU::RenderPipelineState> RendererPipelineBuilders::createPrepassPipeline(Renderer& renderer,
    const std::string& vertexFunctionName, bool skinned, bool reflections, bool foliage, bool depthOnly,
    bool alphaTested, uint8_t vertexEffects, bool spatial, bool solid)
{
    if (!renderer.m_device || !renderer.m_shaderLibrary)
        return nullptr;
    const bool needsFragment = alphaTested || !depthOnly || spatial;
    const char* fragmentName = spatial && depthOnly ? "fragment_prepass_depth_spatial"
        : spatial                                   ? "fragment_prepass_spatial"
        : depthOnly                                 ? "fragment_prepass_depth_only"
                                                    : "fragment_prepass";

    GPU::FunctionConstantValues constants;
    constants.setConstantValue(reflections, 1);
    constants.setConstantValue(foliage, 3);
    if (vertexEffects != kVertexEffectsUnset) {
        constants.setConstantValue((vertexEffects & 1u) != 0, 16);
        constants.setConstantValue((vertexEffects & 2u) != 0, 17);
        constants.setConstantValue((vertexEffects & 4u) != 0, 18);
    }

    std::string error;
    auto vertex = renderer.m_shaderLibrary->newFunction(vertexFunctionName, constants, &error);
    GPU::Ref<GPU::Function> fragment;
    if (vertex && needsFragment) {
        GPU::FunctionConstantValues fragmentConstants = constants;
        fragmentConstants.setConstantValue(solid, kSolidPrepassConstant);
        fragment = renderer.m_shaderLibrary->newFunction(fragmentName, fragmentConstants, &error);
    }
    if (!vertex || (needsFragment && !fragment)) {
        logErr("Missing prepass shader functions: " + vertexFunctionName + " / fragment_prepass");
        if (!error.empty())
            logErr("Error: " + errorText(error));
        return nullptr;
    }

    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    desc.vertexDescriptor = vertexFunctionName == "vertex_prepass_instanced" ? instancedMeshVertexLayout()
                                                                              : meshVertexLayout(skinned, true);
    if (!depthOnly)
        desc.colorAttachments[0].pixelFormat = PixelFormat::RGBA8Unorm;
    if (spatial)
        desc.colorAttachments[depthOnly ? 0 : 1].pixelFormat = PixelFormat::RGBA32Uint;
    desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;

    auto state = renderer.m_device->newRenderPipelineState(desc, &error);
    if (!state) {
        logErr("Failed to create prepass pipeline state");
        if (!error.empty())
            logErr("Error: " + errorText(error));
    }
    return state;
}

GPU::RenderPipelineState* Renderer::getPrepassPipeline(bool skinned, bool instanced, bool reflections,
    bool foliage, bool depthOnly, bool alphaTested, uint8_t vertexEffects, bool spatial)
{
    return RendererPipelineBuilders::getPrepassPipelineRef(
        *this, skinned, instanced, reflections, foliage, depthOnly, alphaTested, vertexEffects, spatial)
        .get();
}

const GPU::Ref<GPU::RenderPipelineState>& RendererPipelineBuilders::getPrepassPipelineRef(Renderer& renderer,
    bool skinned, bool instanced, bool reflections, bool foliage, bool depthOnly, bool alphaTested,
    uint8_t vertexEffects, bool spatial)
{
    if (skinned)
        vertexEffects = 0;
    reflections = reflections && !depthOnly;
    // Normals for a draw that cannot discard: a fragment function without the coverage test, whose depth
    // test runs before shading.
    const bool solid = !alphaTested && !depthOnly && !spatial;
    alphaTested = alphaTested && depthOnly && !spatial;

    const uint32_t key = (skinned ? 1u : 0u) | (instanced ? 2u : 0u) | (reflections ? 4u : 0u)
        | (foliage ? 8u : 0u) | (depthOnly ? 16u : 0u) | (alphaTested ? 32u : 0u)
        | (static_cast<uint32_t>(vertexEffects) << 6) | (spatial ? 1u << 14 : 0u) | (solid ? 1u << 15 : 0u);
    if (auto it = renderer.m_prepassPipelines.find(key); it != renderer.m_prepassPipelines.end())
        return it->second;

    const char* vertexName = instanced ? "vertex_prepass_instanced"
        : skinned                      ? "vertex_prepass_skinned"
                                       : "vertex_prepass";
    // A failed variant is stored as null so it is not tried again every frame.
    auto state = createPrepassPipeline(renderer, vertexName, skinned, reflections, foliage, depthOnly,
        alphaTested, vertexEffects, spatial, solid);
    return renderer.m_prepassPipelines.emplace(key, std::move(state)).first->second;
}

void Renderer::clearPrepassPipelines()
{
    m_prepassPipelines.clear();
}

GPU::RenderPipelineState* Renderer::getWaterPipelineState(bool hdrTarget, bool oceanSurface, bool velocity)
{
    auto& slot = velocity
        ? m_builtinPipelines.waterVelocityPipelineState
        : m_builtinPipelines.waterPipelineStates[(hdrTarget ? 1 : 0) + (oceanSurface ? 2 : 0)];
    if (slot)
        return slot.get();
    if (!m_shaderLibrary || !m_device)
        return nullptr;

    GPU::FunctionConstantValues constants;
    constants.setConstantValue(oceanSurface, 40);
    std::string error;
    auto vertex = m_shaderLibrary->newFunction("water_vertex", constants, &error);
    if (!error.empty()) {
        logErr("[Water] " + errorText(error));
        error.clear();
    }
    auto fragment = m_shaderLibrary->newFunction(
        velocity ? "water_velocity_fragment" : "water_fragment", constants, &error);
    if (!error.empty()) {
        logErr("[Water] " + errorText(error));
        error.clear();
    }
    if (!vertex || !fragment) {
        // Not cached: the next request tries again.
        logErr("[Water] Missing optical shader functions");
        return nullptr;
    }

    GPU::RenderPipelineDescriptor desc;
    desc.label = velocity ? "Ocean surface motion" : "Water optical composite";
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    GPU::VertexDescriptor layout;
    layout.attributes[0] = {GPU::VertexFormat::Float3, 0, 0};
    layout.attributes[1] = {GPU::VertexFormat::Float4, 64, 0};
    layout.layouts[0] = {80, GPU::VertexStepFunction::PerVertex, 1};
    desc.vertexDescriptor = layout;
    desc.colorAttachments[0].pixelFormat = velocity ? PixelFormat::RG16Float
        : hdrTarget                                 ? PixelFormat::RGBA16Float
                                                    : PixelFormat::BGRA8Unorm;
    desc.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    slot = m_device->newRenderPipelineState(desc, &error);
    if (!slot && !error.empty())
        logErr("[Water] " + errorText(error));
    return slot.get();
}

} // namespace Solvarin
