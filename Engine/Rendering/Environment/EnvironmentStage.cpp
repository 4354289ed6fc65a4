/*
 * Sets up and resets the state behind the sky and the image-based lighting, borrowing the device,
 * command queue and shader library from the renderer on each call. Start-up must run once those
 * exist: it seeds the lighting with the default sky, starts the IBL generator and builds the
 * atmosphere kernels. The sky background pipeline is built separately because it depends on the
 * render targets' colour format and sample count. Pipelines are stored in the lighting object's
 * pipeline set, not in the stage itself.
 */
#include "Rendering/Environment/EnvironmentStage.h"

#include "Core/Log.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/Renderer.h"

#include <algorithm>
#include <string>

namespace Solvarin {

// Only binds the reference, so construction touches no GPU object. The renderer must outlive the
// stage.
EnvironmentStage::EnvironmentStage(Renderer& renderer)
    : m_renderer(renderer)
{
}

EnvironmentStage::~EnvironmentStage() = default;

void EnvironmentStage::initialize()
{
    Renderer& r = m_renderer;
    m_lighting.setTexture(r.m_defaults.defaultSkyTexture());
    m_lighting.initializeIBL(r.m_device.get(), r.m_commandQueue.get(), r.m_shaderLibrary);
    buildAtmospherePipelines();
}

void EnvironmentStage::reset()
{
    m_lighting.reset(m_renderer.m_defaults.defaultSkyTexture(), m_renderer.m_defaults.whiteTexture());
}

void EnvironmentStage::resetColorGrading()
{
    // The table and its path change together: `setColorGradingLUT` skips a reload when the path
    // matches, so a path left behind would stop that file from loading again.
    m_colorGradingLut = m_renderer.m_defaults.neutralLut();
    m_colorGradingLutPath.clear();
}

void EnvironmentStage::buildEnvironmentPipeline()
{
    const auto& device = m_renderer.m_device;
    const auto& library = m_renderer.m_shaderLibrary;
    if (!device || !library)
        return;
    EnvironmentPipelines& p = m_lighting.pipelines();
    // Made once; pipeline rebuilds for a new format or sample count keep the same state object.
    if (!p.skyboxDepthState) {
        GPU::DepthStencilDescriptor depth;
        depth.depthCompareFunction = GPU::CompareFunction::LessEqual;
        depth.depthWriteEnabled = false;
        depth.label = "Skybox Depth";
        p.skyboxDepthState = device->newDepthStencilState(depth);
    }
    auto vertex = library->newFunction("skybox_vertex");
    auto fragment = library->newFunction("skybox_fragment");
    // This check comes before the resets below, so a library without the sky functions leaves the
    // earlier pipeline and its variants in use.
    if (!vertex || !fragment) {
        Log::write(LogLevel::Error, "Skybox shaders not found in library!");
        return;
    }
    p.skyboxPipeline.reset();
    // Variants follow the same target format and sample count as the full pipeline, so they are
    // dropped with it. Clearing the failure marks lets each be tried again.
    p.skyboxVariants = {};
    p.skyboxVariantFailed = {};
    GPU::RenderPipelineDescriptor desc;
    desc.label = "Skybox";
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    const RenderTargetPools& targets = m_renderer.m_targets;
    // A sample count of 0 becomes 1, which means no multisampling.
    desc.rasterSampleCount = std::max(targets.sampleCount(), 1u);
    desc.colorAttachments[0].pixelFormat = static_cast<GPU::PixelFormat>(targets.colorPixelFormat());
    desc.depthAttachmentPixelFormat = GPU::PixelFormat::Depth32Float;
    std::string error;
    p.skyboxPipeline = device->newRenderPipelineState(desc, &error);
    if (!p.skyboxPipeline)
        Log::write(LogLevel::Error, "Failed to create skybox pipeline: " + error);
}

void EnvironmentStage::buildAtmospherePipelines()
{
    const auto& device = m_renderer.m_device;
    const auto& library = m_renderer.m_shaderLibrary;
    if (!device || !library)
        return;
    EnvironmentPipelines& p = m_lighting.pipelines();
    // Each entry points at the pipeline slot itself, so the loop fills the lighting's own fields
    // through it.
    const std::pair<const char*, std::shared_ptr<GPU::ComputePipelineState>*> kernels[] = {
        {"atmosphere_transmittance_lut", &p.atmosphereTransmittancePipeline},
        {"atmosphere_multi_scattering_lut", &p.atmosphereMultiScatteringPipeline},
        {"atmosphere_sky_view_lut", &p.atmosphereSkyViewPipeline},
        {"atmosphere_aerial_perspective_lut", &p.atmosphereAerialPerspectivePipeline},
    };
    for (const auto& [name, pipeline] : kernels) {
        // Emptied before the lookup, so a kernel that fails now cannot leave an older pipeline in
        // its slot.
        pipeline->reset();
        auto function = library->newFunction(name);
        if (!function) {
            Log::write(LogLevel::Error, std::string("Missing atmosphere shader function: ") + name);
            continue;
        }
        std::string error;
        *pipeline = device->newComputePipelineState(function, &error);
        if (!*pipeline) {
            Log::write(LogLevel::Error, std::string("Failed to create atmosphere pipeline: ") + name);
            if (!error.empty())
                Log::write(LogLevel::Error, "Error: " + error);
        }
    }
}

} // namespace Solvarin
