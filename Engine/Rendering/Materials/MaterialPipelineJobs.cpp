#include "Rendering/Materials/MaterialPipelineJobs.h"

#include "Core/JobSystem.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelineCacheState.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {
namespace {

std::atomic<SceneMaterialShadersHook> s_sceneMaterialShaders {nullptr};

/// The definition the material's binding names in the scene's catalog, when the material may use it.
std::shared_ptr<const MaterialShaderDefinition> projectDefinition(Scene* scene, const Material& material)
{
    const SceneMaterialShadersHook hook = s_sceneMaterialShaders.load();
    const auto catalog = hook ? hook(scene) : nullptr;
    if (!catalog)
        return nullptr;
    const auto it = catalog->find(material.projectShader->id);
    if (it == catalog->end() || !it->second)
        return nullptr;
    if (!MaterialShaders::compatible(material, *it->second)
        || !MaterialShaders::resolve(material.projectShader, it->second))
        return nullptr;
    return it->second;
}

/// The normalised project key of a mesh kind and target.
PipelineStateKey projectKey(const Material& material,
    const std::shared_ptr<const MaterialShaderDefinition>& definition, bool skinned, bool instanced, bool hdr,
    uint32_t sampleCount)
{
    PipelineStateKey key;
    key.baseFlags[0] = key.baseFlags[1] = key.baseFlags[2] = 1;
    key.transparent = definition->blendMode == MaterialShaderDefinition::kTransparent ? 1 : 0;
    key.skinned = skinned ? 1 : 0;
    key.instanced = instanced ? 1 : 0;
    key.hdrTarget = hdr ? 1 : 0;
    key.sampleCount = static_cast<uint8_t>(sampleCount);
    key.featureBits = material.effectFlag0 ? 0x40 : 0;
    if (!skinned)
        key.vertexEffects = static_cast<uint8_t>((material.windEnabled ? 1 : 0)
            | (material.billboardEnabled ? 2 : 0) | (material.lodFadeEnabled ? 4 : 0));
    key.definition = definition;
    return key;
}

bool sameRenderer(const MaterialPipelineJob& job, uint64_t generation, const GPU::Device* device)
{
    return !job.cancelled.load(std::memory_order_acquire) && job.generation == generation
        && job.device == device;
}

} // namespace

void setSceneMaterialShadersHook(SceneMaterialShadersHook hook)
{
    s_sceneMaterialShaders.store(hook);
}

SceneMaterialShadersHook sceneMaterialShadersHook()
{
    return s_sceneMaterialShaders.load();
}

void pipelineText(char* buffer, size_t size, std::string_view text)
{
    if (size == 0)
        return;
    size_t length = std::min(text.size(), size - 1);
    if (length < text.size()) {
        while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0u) == 0x80u)
            --length;
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void finishPipelineVariant(
    MaterialPipelineJob& job, const PipelineStateKey& key, MaterialPipelineBuild&& build)
{
    std::lock_guard lock(job.mutex);
    SVMaterialPipelineInfo& info = job.info;
    if (build.status != MaterialPipelineBuild::kBuilt) {
        ++info.failedCount;
        if (info.firstError == 0) {
            info.firstError = build.status;
            pipelineText(info.firstErrorMessage, sizeof(info.firstErrorMessage), build.message);
        }
    }
    job.variants.push_back({key, std::move(build)});
    if (++info.completedCount == info.variantCount)
        info.state = info.failedCount != 0 ? 2 : 1;
}

void MaterialPipelineWorkItem::run() const
{
    MaterialPipelineJob& target = *job;
    try {
        for (const PipelineStateKey& key : keys) {
            if (target.cancelled.load(std::memory_order_acquire))
                return;
            MaterialPipelineBuild result = build(*device, *library, key);
            // A cancelled job never publishes, so a build that finished meanwhile is dropped.
            if (target.cancelled.load(std::memory_order_acquire))
                return;
            finishPipelineVariant(target, key, std::move(result));
        }
    } catch (...) {
        std::lock_guard lock(target.mutex);
        SVMaterialPipelineInfo& info = target.info;
        info.failedCount += info.variantCount - info.completedCount;
        info.completedCount = info.variantCount;
        info.state = 2;
        info.firstError = MaterialPipelineBuild::kCompilerFailed;
        pipelineText(info.firstErrorMessage, sizeof(info.firstErrorMessage),
            "Host shader compiler failed unexpectedly.");
    }
}

// Renderer ------------------------------------------------------------------------

std::shared_ptr<MaterialPipelineJob> Renderer::requestMaterialPipelines(
    Scene* scene, const std::shared_ptr<Material>& material, const SVMaterialPipelineRequest& request)
{
    if (!m_initialized || !m_device || !scene || !m_shaderLibrary || !material || !material->projectShader)
        return nullptr;
    if (request.structSize != sizeof(SVMaterialPipelineRequest) || request.meshKinds < 1
        || request.meshKinds > 7 || request.targets < 1 || request.targets > 3 || request.sampleCounts < 1
        || request.sampleCounts > 15)
        return nullptr;
    static constexpr uint32_t kSampleCounts[4] = {1, 2, 4, 8};
    for (uint32_t bit = 0; bit < 4; ++bit)
        if ((request.sampleCounts >> bit & 1u) && !m_device->supportsTextureSampleCount(kSampleCounts[bit]))
            return nullptr;

    const auto definition = projectDefinition(scene, *material);
    if (!definition)
        return nullptr;
    publishMaterialPipelines();
    if (m_materialPipelines->jobList.size() >= kMaxMaterialPipelineJobs)
        return nullptr;

    auto job = std::make_shared<MaterialPipelineJob>();
    job->generation = m_pipelineGeneration;
    job->device = m_device.get();
    job->info.shaderVersion = definition->version;
    pipelineText(job->info.shaderId, sizeof(job->info.shaderId), definition->id);

    std::vector<PipelineStateKey> keys;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        if (!(request.meshKinds >> kind & 1u))
            continue;
        for (uint32_t target = 0; target < 2; ++target) {
            if (!(request.targets >> target & 1u))
                continue;
            for (uint32_t bit = 0; bit < 4; ++bit)
                if (request.sampleCounts >> bit & 1u)
                    keys.push_back(projectKey(
                        *material, definition, kind == 1, kind == 2, target == 1, kSampleCounts[bit]));
        }
    }
    job->info.variantCount = static_cast<uint32_t>(keys.size());

    std::vector<PipelineStateKey> pending;
    for (const PipelineStateKey& key : keys) {
        if (const auto it = m_materialPipelines->pipelineCache.find(key);
            it != m_materialPipelines->pipelineCache.end()) {
            GPU::Ref<GPU::RenderPipelineState> cached = it->second;
            finishPipelineVariant(
                *job, key, {sharePipeline(cached, true), MaterialPipelineBuild::kBuilt, {}});
        } else if (const auto failed = m_materialPipelines->pipelineFailures.find(key);
                   failed != m_materialPipelines->pipelineFailures.end()) {
            finishPipelineVariant(*job, key, {nullptr, failed->second.status, failed->second.message});
        } else {
            pending.push_back(key);
        }
    }

    if (!pending.empty()) {
        if (!m_materialPipelines->jobs) {
            m_materialPipelines->jobs = std::make_unique<JobSystem>();
            m_materialPipelines->jobs->start(1);
        }
        auto item = std::make_shared<MaterialPipelineWorkItem>();
        item->job = job;
        item->device = m_device;
        item->library = m_shaderLibrary;
        item->keys = std::move(pending);
        m_materialPipelines->jobs->submit([item] { item->run(); });
    }
    m_materialPipelines->jobList.push_back(job);
    return job;
}

void Renderer::publishMaterialPipelines()
{
    for (auto it = m_materialPipelines->jobList.begin(); it != m_materialPipelines->jobList.end();) {
        const std::shared_ptr<MaterialPipelineJob> job = it->lock();
        if (!job) {
            it = m_materialPipelines->jobList.erase(it);
            continue;
        }
        ++it;
        if (!sameRenderer(*job, m_pipelineGeneration, m_device.get()))
            continue;
        std::lock_guard lock(job->mutex);
        for (; job->publishedCount < job->variants.size(); ++job->publishedCount) {
            const MaterialPipelineJob::Variant& variant = job->variants[job->publishedCount];
            cacheMaterialPipeline(
                variant.key, variant.build.pipeline, variant.build.status, variant.build.message);
        }
    }
}

bool Renderer::pollMaterialPipelines(
    const std::shared_ptr<MaterialPipelineJob>& job, SVMaterialPipelineInfo* info)
{
    if (info)
        std::memset(info, 0, sizeof(*info));
    if (!m_initialized || !job || !sameRenderer(*job, m_pipelineGeneration, m_device.get()))
        return false;
    publishMaterialPipelines();
    if (info) {
        std::lock_guard lock(job->mutex);
        *info = job->info;
    }
    return true;
}

void Renderer::cancelMaterialPipelines(const std::shared_ptr<MaterialPipelineJob>& job)
{
    if (job)
        job->cancelled.store(true, std::memory_order_release);
}

std::optional<MaterialPipelineBuild> Renderer::takeFinishedJobVariant(const PipelineStateKey& key)
{
    for (const auto& weak : m_materialPipelines->jobList) {
        const std::shared_ptr<MaterialPipelineJob> job = weak.lock();
        if (!job || !sameRenderer(*job, m_pipelineGeneration, m_device.get()))
            continue;
        std::lock_guard lock(job->mutex);
        for (const MaterialPipelineJob::Variant& variant : job->variants)
            if (variant.key == key)
                return variant.build;
    }
    return std::nullopt;
}

void Renderer::stopMaterialPipelineJobs()
{
    for (const auto& weak : m_materialPipelines->jobList)
        if (const auto job = weak.lock())
            job->cancelled.store(true, std::memory_order_release);
    ++m_pipelineGeneration;
    // Queued work items see the cancel flag and return at once; the join waits only for a build in progress.
    m_materialPipelines->jobs.reset();
    m_materialPipelines->jobList.clear();
}

// Project materials -----------------------------------------------------------------

bool Renderer::prepareProjectMaterial(
    Scene* scene, const std::shared_ptr<Material>& material, bool skinned, bool instanced)
{
    if (!m_initialized || !m_device || !m_shaderLibrary || !scene || !material || !material->projectShader)
        return false;
    publishMaterialPipelines();
    const auto definition = projectDefinition(scene, *material);
    if (!definition)
        return false;
    return getPipelineState(projectKey(*material, definition, skinned, instanced, false, 1)) != nullptr;
}

GPU::SamplerState* Renderer::projectCoverageSampler()
{
    if (!m_materialPipelines->projectCoverageSampler && m_device) {
        GPU::SamplerDescriptor desc;
        desc.minFilter = GPU::SamplerMinMagFilter::Linear;
        desc.magFilter = GPU::SamplerMinMagFilter::Linear;
        desc.mipFilter = GPU::SamplerMipFilter::Linear;
        desc.sAddressMode = GPU::SamplerAddressMode::ClampToEdge;
        desc.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
        m_materialPipelines->projectCoverageSampler = m_device->newSamplerState(desc);
    }
    return m_materialPipelines->projectCoverageSampler.get();
}

bool Renderer::bindProjectCoverage(
    GPU::RenderCommandEncoder& encoder, const std::shared_ptr<Material>& material, uint32_t textureIndex)
{
    const bool coverage = material && material->projectShader && material->renderMode == Material::kCutout;
    float block[8] = {};
    if (coverage) {
        block[0] = material->uvTiling.x;
        block[1] = material->uvTiling.y;
        block[2] = material->uvOffset.x;
        block[3] = material->uvOffset.y;
        block[4] = material->albedo.w;
        block[5] = material->alphaCutoff;
        block[6] = material->albedoTexture ? 1.0f : 0.0f;
        block[7] = 1.0f;
    }
    static_assert(sizeof(block) == 32);
    encoder.setFragmentBytes(block, sizeof(block), 28);

    const std::shared_ptr<Texture2D>& white = m_defaults.whiteTexture();
    const Texture2D* chosen
        = coverage && material->albedoTexture ? material->albedoTexture.get() : white.get();
    GPU::Ref<GPU::Texture> texture = chosen ? chosen->handle : nullptr;
    if (!texture && white)
        texture = white->handle;
    encoder.setFragmentTexture(texture, textureIndex);

    if (!coverage)
        return true;
    if (!projectCoverageSampler())
        return false;
    encoder.setFragmentSamplerState(m_materialPipelines->projectCoverageSampler, 0);
    return true;
}

size_t Renderer::materialPipelineJobCount() const
{
    return m_materialPipelines->jobList.size();
}

const std::shared_ptr<GPU::SamplerState>& Renderer::projectCoverageSamplerRef()
{
    projectCoverageSampler();
    return m_materialPipelines->projectCoverageSampler;
}

} // namespace Solvarin
