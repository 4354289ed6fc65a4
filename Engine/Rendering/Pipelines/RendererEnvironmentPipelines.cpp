/*
 * Builds the skybox render pipeline with its depth state, and the four atmosphere compute
 * pipelines, storing them all in the environment's pipeline block. Both builders return at once
 * without a device and a shader library. They may run again: the old pipelines are released before
 * new ones are made, and failures go to the log, so a pipeline can be null afterwards.
 */
#include "Rendering/Renderer.h"

#include "Core/Log.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"

#include <algorithm>
#include <string>

namespace Solvarin {

void Renderer::buildEnvironmentPipeline()
{
    if (!m_device || !m_shaderLibrary)
        return;
    EnvironmentPipelines& p = m_environment.pipelines();
    // Made once; pipeline rebuilds for a new format or sample count keep the same state object.
    if (!p.skyboxDepthState) {
        GPU::DepthStencilDescriptor depth;
        // LessEqual lets sky fragments pass where their depth equals the stored value; writes stay
        // off so the sky leaves the depth buffer as it was.
        depth.depthCompareFunction = GPU::CompareFunction::LessEqual;
        depth.depthWriteEnabled = false;
        depth.label = "Skybox Depth";
        p.skyboxDepthState = m_device->newDepthStencilState(depth);
    }
    auto vertex = m_shaderLibrary->newFunction("skybox_vertex");
    auto fragment = m_shaderLibrary->newFunction("skybox_fragment");
    // Checked before anything is released, so a missing function keeps the previous pipeline and
    // variants.
    if (!vertex || !fragment) {
        Log::write(LogLevel::Error, "Skybox shaders not found in library!");
        return;
    }
    // Variants go with the base pipeline because they belong to the old target setup; clearing the
    // failure flags as well drops the record of earlier failures.
    p.skyboxPipeline.reset();
    p.skyboxVariants = {};
    p.skyboxVariantFailed = {};
    GPU::RenderPipelineDescriptor desc;
    desc.label = "Skybox";
    desc.vertexFunction = vertex;
    desc.fragmentFunction = fragment;
    desc.rasterSampleCount = std::max(m_targets.sampleCount(), 1u);
    desc.colorAttachments[0].pixelFormat = static_cast<GPU::PixelFormat>(m_targets.colorPixelFormat());
    desc.depthAttachmentPixelFormat = GPU::PixelFormat::Depth32Float;
    std::string error;
    p.skyboxPipeline = m_device->newRenderPipelineState(desc, &error);
    if (!p.skyboxPipeline)
        Log::write(LogLevel::Error, "Failed to create skybox pipeline: " + error);
}

void Renderer::buildAtmospherePipelines()
{
    if (!m_device || !m_shaderLibrary)
        return;
    EnvironmentPipelines& p = m_environment.pipelines();
    const std::pair<const char*, std::shared_ptr<GPU::ComputePipelineState>*> kernels[] = {
        {"atmosphere_transmittance_lut", &p.atmosphereTransmittancePipeline},
        {"atmosphere_multi_scattering_lut", &p.atmosphereMultiScatteringPipeline},
        {"atmosphere_sky_view_lut", &p.atmosphereSkyViewPipeline},
        {"atmosphere_aerial_perspective_lut", &p.atmosphereAerialPerspectivePipeline},
    };
    for (const auto& [name, pipeline] : kernels) {
        // Released before the lookup, so a kernel that is missing or fails ends up null, while the
        // loop still builds the others.
        pipeline->reset();
        auto function = m_shaderLibrary->newFunction(name);
        if (!function) {
            Log::write(LogLevel::Error, std::string("Missing atmosphere shader function: ") + name);
            continue;
        }
        std::string error;
        *pipeline = m_device->newComputePipelineState(function, &error);
        if (!*pipeline) {
            Log::write(LogLevel::Error, std::string("Failed to create atmosphere pipeline: ") + name);
            if (!error.empty())
                Log::write(LogLevel::Error, "Error: " + error);
        }
    }
}

} // namespace Solvarin
