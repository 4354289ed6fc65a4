/*
 * Finds, builds and caches material pipelines, and can compile project shader variants ahead of
 * use on a background worker. A project key is looked up among the cached pipelines and failures,
 * then in the live jobs' finished variants, and is built on the calling thread only when all of
 * these miss. `request` fills a job from the caches and queues the remaining keys; the worker
 * appends results to the job, and `publish` copies them into the caches. The caches are therefore
 * never touched by the worker, and the job mutex covers the handover. Cancellation, generation and
 * device decide whether a job still counts.
 */
#include "Rendering/Materials/MaterialPipelines.h"

#include "Core/JobSystem.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialPipelineJobs.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"

#include <cstring>

namespace Solvarin {
namespace {

/// The definition the material's binding names in the scene's catalog, when the material may use it.
std::shared_ptr<const MaterialShaderDefinition> projectDefinition(Scene* scene, const Material& material)
{
    // The hook is read once into a local, so the pointer tested is the one called even if another
    // is installed meanwhile. The code below reads `material.projectShader` without a check;
    // callers must have ruled out null.
    const SceneMaterialShadersHook hook = sceneMaterialShadersHook();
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
    // The base flags are 1 whatever the material holds, so they never split project pipelines into
    // extra variants.
    key.baseFlags[0] = key.baseFlags[1] = key.baseFlags[2] = 1;
    // Opaque and masked definitions both give 0 here and share the non-transparent form of the
    // key.
    key.transparent = definition->blendMode == MaterialShaderDefinition::kTransparent ? 1 : 0;
    key.skinned = skinned ? 1 : 0;
    key.instanced = instanced ? 1 : 0;
    key.hdrTarget = hdr ? 1 : 0;
    key.sampleCount = static_cast<uint8_t>(sampleCount);
    key.featureBits = material.effectFlag0 ? 0x40 : 0;
    // One bit per effect: wind with LOD fade gives 1 + 4 = 5. Skinned keys keep the field's
    // default, so these material settings do not cause separate skinned pipelines.
    if (!skinned)
        key.vertexEffects = static_cast<uint8_t>((material.windEnabled ? 1 : 0)
            | (material.billboardEnabled ? 2 : 0) | (material.lodFadeEnabled ? 4 : 0));
    key.definition = definition;
    return key;
}

// The acquire load pairs with the release stores in `cancel` and `stopJobs`. The device is
// compared by address only and never dereferenced; the generation tells jobs from before a
// `stopJobs` apart even if the address is the same.
bool sameRenderer(const MaterialPipelineJob& job, uint64_t generation, const GPU::Device* device)
{
    return !job.cancelled.load(std::memory_order_acquire) && job.generation == generation
        && job.device == device;
}

} // namespace

MaterialPipelines::MaterialPipelines(Renderer& renderer)
    : m_renderer(renderer)
{
}

// Defined here because the header only forward-declares `JobSystem`, and destroying the
// `unique_ptr` needs the complete type.
MaterialPipelines::~MaterialPipelines() = default;

// Cache -----------------------------------------------------------------------------

GPU::RenderPipelineState* MaterialPipelines::getPipelineState(const PipelineStateKey& requested)
{
    return getPipelineStateRef(requested).get();
}

const GPU::Ref<GPU::RenderPipelineState>& MaterialPipelines::getPipelineStateRef(
    const PipelineStateKey& requested)
{
    // The function returns a reference, so the empty result needs an object that outlives the
    // call.
    static const GPU::Ref<GPU::RenderPipelineState> none;
    // Built-in keys are used as given: the frame's hot path looks them up without copying.
    if (!requested.definition) {
        if (const auto it = m_pipelineCache.find(requested); it != m_pipelineCache.end())
            return it->second;
    }
    // A built-in key that missed as given gets a second lookup in normalised form, which is also
    // the form it is stored under.
    PipelineStateKey key = requested;
    key.normalize();
    // Only project keys leave failure records. Stopping here keeps a broken project shader from
    // being compiled again at each lookup.
    if (key.definition && m_pipelineFailures.count(key))
        return none;
    if (const auto it = m_pipelineCache.find(key); it != m_pipelineCache.end())
        return it->second;
    GPU::Device* device = m_renderer.getDevice();
    GPU::Library* library = m_renderer.getShaderLibrary();
    if (!device || !library)
        return none;

    if (key.definition) {
        // A job may have finished this key since the last `publish`, or may still hold a pipeline
        // that the cache has evicted. Taking its result avoids a compile on this thread. A failed
        // variant is recorded as a failure, so the lookup after it misses and `none` is returned.
        if (std::optional<MaterialPipelineBuild> finished = takeFinishedJobVariant(key)) {
            cachePipeline(key, finished->pipeline, finished->status, finished->message);
            const auto it = m_pipelineCache.find(key);
            return it != m_pipelineCache.end() ? it->second : none;
        }
        // Counted before the build, so failed compiles are included.
        ++m_synchronousProjectCompiles;
    }
    ++m_builtPipelines;
    MaterialPipelineBuild build = buildMaterialPipeline(*device, *library, key);
    cachePipeline(key, build.pipeline, build.status, build.message);
    const auto it = m_pipelineCache.find(key);
    return it != m_pipelineCache.end() ? it->second : none;
}

const GPU::Ref<GPU::RenderPipelineState>& MaterialPipelines::getMainPassPipelineRef(
    const PipelineStateKey& key, uint32_t variant)
{
    if (variant == 0 || key.definition)
        return getPipelineStateRef(key);
    const SurfaceVariantKey entry {key, variant};
    auto it = m_surfaceVariantPipelines.find(entry);
    if (it == m_surfaceVariantPipelines.end()) {
        GPU::Device* device = m_renderer.getDevice();
        GPU::Library* library = m_renderer.getShaderLibrary();
        // Nothing is stored in this case, so a later call can still build the variant once device
        // and library exist.
        if (!device || !library)
            return getPipelineStateRef(key);
        ++m_builtPipelines;
        MaterialPipelineBuild build = buildMaterialPipelineVariant(*device, *library, key, variant);
        // The entry is stored even when the build gave no pipeline. The empty reference marks the
        // variant as tried, so it is not built again until `clearPipelineCache`.
        it = m_surfaceVariantPipelines.emplace(entry, std::move(build.pipeline)).first;
    }
    // A variant that failed falls back on the full function, which draws the same.
    return it->second ? it->second : getPipelineStateRef(key);
}

void MaterialPipelines::cachePipeline(const PipelineStateKey& key,
    const GPU::Ref<GPU::RenderPipelineState>& pipeline, uint32_t status, const std::string& message)
{
    // The first result for a key wins. The same variant can arrive both through `publish` and
    // through a direct lookup in a job, and a late failure must not be recorded against a key that
    // has a working pipeline.
    if (m_pipelineCache.count(key))
        return;
    if (pipeline) {
        if (key.definition) {
            m_pipelineFailures.erase(key);
            // Only project entries count towards the limit and only they are evicted; built-in
            // pipelines stay. The entry dropped is the first in the map's iteration order, not the
            // least recently used. With the limit already reached, one goes out and one comes in,
            // so the number stays the same.
            size_t projectEntries = 0;
            auto firstProject = m_pipelineCache.end();
            for (auto it = m_pipelineCache.begin(); it != m_pipelineCache.end(); ++it) {
                if (!it->first.definition)
                    continue;
                if (projectEntries++ == 0)
                    firstProject = it;
            }
            // An encoded frame keeps its own reference to the pipeline it bound, so dropping ours is safe.
            if (projectEntries >= kMaxProjectPipelines)
                m_pipelineCache.erase(firstProject);
        }
        GPU::Ref<GPU::RenderPipelineState> shared = pipeline;
        m_pipelineCache.emplace(key, sharePipeline(shared, true));
        return;
    }
    if (!key.definition)
        return;
    // Room is made only for a new key. Overwriting an existing record does not grow the map, so it
    // evicts nothing.
    if (m_pipelineFailures.size() >= kMaxProjectPipelineFailures && !m_pipelineFailures.count(key))
        m_pipelineFailures.erase(m_pipelineFailures.begin());
    m_pipelineFailures[key] = {status, message};
}

void MaterialPipelines::clearPipelineCache()
{
    // Frames already encoded hold their own references to what they bound; see `cachePipeline`.
    m_pipelineCache.clear();
    m_surfaceVariantPipelines.clear();
    // Live jobs keep their variants and their `publishedCount`, so `publish` does not put already
    // published results back. A later project lookup can still take such a result from a job.
    m_pipelineFailures.clear();
    m_renderer.pipelines().clearPrepassPipelines();
    m_warmupSignature = {};
}

// Background jobs -------------------------------------------------------------------

std::shared_ptr<MaterialPipelineJob> MaterialPipelines::request(
    Scene* scene, const std::shared_ptr<Material>& material, const SVMaterialPipelineRequest& request)
{
    GPU::Device* device = m_renderer.getDevice();
    if (!m_renderer.isInitialized() || !device || !scene || !m_renderer.getShaderLibrary() || !material
        || !material->projectShader)
        return nullptr;
    // The three fields are bit masks: 3 bits of mesh kinds, 2 of targets and 4 of sample counts.
    // Requiring at least 1 in each guarantees at least one key; a job with none would never reach
    // its last variant and never finish.
    if (request.structSize != sizeof(SVMaterialPipelineRequest) || request.meshKinds < 1
        || request.meshKinds > 7 || request.targets < 1 || request.targets > 3 || request.sampleCounts < 1
        || request.sampleCounts > 15)
        return nullptr;
    static constexpr uint32_t kSampleCounts[4] = {1, 2, 4, 8};
    // Bit 2 stands for 4 samples. A single unsupported count refuses the whole request; the
    // supported ones are not compiled on their own.
    for (uint32_t bit = 0; bit < 4; ++bit)
        if ((request.sampleCounts >> bit & 1u) && !device->supportsTextureSampleCount(kSampleCounts[bit]))
            return nullptr;

    const auto definition = projectDefinition(scene, *material);
    if (!definition)
        return nullptr;
    // Must come before the limit check, because it removes destroyed jobs from the list. It also
    // moves finished variants into the caches, where the split below can find them. Jobs that are
    // finished or cancelled but still held keep their place in the limit.
    publish();
    if (m_jobList.size() >= kMaxMaterialPipelineJobs)
        return nullptr;

    auto job = std::make_shared<MaterialPipelineJob>();
    job->generation = m_generation;
    job->device = device;
    job->info.shaderVersion = definition->version;
    pipelineText(job->info.shaderId, sizeof(job->info.shaderId), definition->id);

    // One key per combination of set bits. `meshKinds` 5 (neither skinned nor instanced, and
    // instanced), `targets` 3 and `sampleCounts` 5 (1 and 4 samples) give 2 x 2 x 2 = 8 keys; full
    // masks give 24.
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
    // Set before any variant is finished, since `finishPipelineVariant` compares against it to
    // detect the last one.
    job->info.variantCount = static_cast<uint32_t>(keys.size());

    std::vector<PipelineStateKey> pending;
    // These lookups use the keys directly, so `projectKey` has to produce them in the normalised
    // form the caches use.
    for (const PipelineStateKey& key : keys) {
        if (const auto it = m_pipelineCache.find(key); it != m_pipelineCache.end()) {
            GPU::Ref<GPU::RenderPipelineState> cached = it->second;
            // Known results go into the job as if just compiled, so progress covers all requested
            // variants. If every key is known, the job is finished before it is returned and no
            // worker is needed. `publish` will visit these variants too, but `cachePipeline`
            // ignores keys already cached.
            finishPipelineVariant(
                *job, key, {sharePipeline(cached, true), MaterialPipelineBuild::kBuilt, {}});
        } else if (const auto failed = m_pipelineFailures.find(key); failed != m_pipelineFailures.end()) {
            finishPipelineVariant(*job, key, {nullptr, failed->second.status, failed->second.message});
        } else {
            pending.push_back(key);
        }
    }

    if (!pending.empty()) {
        // Created on demand, also after `stopJobs` has reset it, so a request after a shutdown
        // gets a fresh worker.
        if (!m_jobs) {
            m_jobs = std::make_unique<JobSystem>();
            m_jobs->start(1);
        }
        auto item = std::make_shared<MaterialPipelineWorkItem>();
        // The work item owns a share of the job, so the caller may drop its handle while the
        // worker is still writing to it. The submitted lambda in turn keeps the item alive.
        item->job = job;
        item->device = m_renderer.getDeviceRef();
        item->library = m_renderer.getShaderLibraryRef();
        item->keys = std::move(pending);
        m_jobs->submit([item] { item->run(); });
    }
    // The list stores a weak pointer; only the caller and the work item keep the job alive.
    m_jobList.push_back(job);
    return job;
}

void MaterialPipelines::publish()
{
    for (auto it = m_jobList.begin(); it != m_jobList.end();) {
        // The strong reference is declared before the lock below, so the mutex is released before
        // the job could be destroyed.
        const std::shared_ptr<MaterialPipelineJob> job = it->lock();
        if (!job) {
            it = m_jobList.erase(it);
            continue;
        }
        // Advanced before the checks, so the `continue` for a stale job cannot loop on the same
        // entry.
        ++it;
        if (!sameRenderer(*job, m_generation, m_renderer.getDevice()))
            continue;
        std::lock_guard lock(job->mutex);
        // `publishedCount` is where the last call stopped: with 3 finished variants and 2
        // published, only index 2 is handled. Variants are only ever appended, which keeps this
        // index valid.
        for (; job->publishedCount < job->variants.size(); ++job->publishedCount) {
            const MaterialPipelineJob::Variant& variant = job->variants[job->publishedCount];
            cachePipeline(variant.key, variant.build.pipeline, variant.build.status, variant.build.message);
        }
    }
}

bool MaterialPipelines::poll(const std::shared_ptr<MaterialPipelineJob>& job, SVMaterialPipelineInfo* info)
{
    if (info)
        std::memset(info, 0, sizeof(*info));
    if (!m_renderer.isInitialized() || !job || !sameRenderer(*job, m_generation, m_renderer.getDevice()))
        return false;
    // Has to run before the lock below, because it takes the same non-recursive mutex. The worker
    // may finish another variant between the two locks, so `info` can count one that is not cached
    // yet; a lookup finds it through `takeFinishedJobVariant`.
    publish();
    if (info) {
        std::lock_guard lock(job->mutex);
        *info = job->info;
    }
    return true;
}

void MaterialPipelines::cancel(const std::shared_ptr<MaterialPipelineJob>& job)
{
    // Only the flag changes here. Variants published earlier stay cached, and the job stays in the
    // list until its last owner lets go.
    if (job)
        job->cancelled.store(true, std::memory_order_release);
}

std::optional<MaterialPipelineBuild> MaterialPipelines::takeFinishedJobVariant(const PipelineStateKey& key)
{
    for (const auto& weak : m_jobList) {
        const std::shared_ptr<MaterialPipelineJob> job = weak.lock();
        if (!job || !sameRenderer(*job, m_generation, m_renderer.getDevice()))
            continue;
        // The match is returned as a copy made under the lock, because the worker's next
        // `push_back` may move the vector's elements. Failed variants are returned as well, with
        // their status and message.
        std::lock_guard lock(job->mutex);
        for (const MaterialPipelineJob::Variant& variant : job->variants)
            if (variant.key == key)
                return variant.build;
    }
    return std::nullopt;
}

void MaterialPipelines::stopJobs()
{
    for (const auto& weak : m_jobList)
        if (const auto job = weak.lock())
            job->cancelled.store(true, std::memory_order_release);
    // Callers may still hold job handles after this; the old generation makes `poll` refuse them.
    ++m_generation;
    // Queued work items see the cancel flag and return at once; the join waits only for a build in progress.
    m_jobs.reset();
    m_jobList.clear();
}

void MaterialPipelines::release()
{
    m_projectCoverageSampler.reset();
    m_projectImageSamplers = {};
    clearPipelineCache();
}

// Project materials -----------------------------------------------------------------

bool MaterialPipelines::prepareProjectMaterial(
    Scene* scene, const std::shared_ptr<Material>& material, bool skinned, bool instanced)
{
    if (!m_renderer.isInitialized() || !m_renderer.getDevice() || !m_renderer.getShaderLibrary() || !scene
        || !material || !material->projectShader)
        return false;
    // Publishing first lets the lookup below use what the worker has finished instead of compiling
    // it here.
    publish();
    const auto definition = projectDefinition(scene, *material);
    if (!definition)
        return false;
    // Tests the non-HDR target with 1 sample only. Success does not mean that the HDR or
    // multisampled pipelines are built.
    return getPipelineState(projectKey(*material, definition, skinned, instanced, false, 1)) != nullptr;
}

GPU::SamplerState* MaterialPipelines::projectCoverageSampler()
{
    GPU::Device* device = m_renderer.getDevice();
    // Without a device the member stays empty, so a later call tries again.
    if (!m_projectCoverageSampler && device) {
        GPU::SamplerDescriptor desc;
        desc.minFilter = GPU::SamplerMinMagFilter::Linear;
        desc.magFilter = GPU::SamplerMinMagFilter::Linear;
        desc.mipFilter = GPU::SamplerMipFilter::Linear;
        desc.sAddressMode = GPU::SamplerAddressMode::ClampToEdge;
        desc.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
        m_projectCoverageSampler = device->newSamplerState(desc);
    }
    return m_projectCoverageSampler.get();
}

const std::shared_ptr<GPU::SamplerState>& MaterialPipelines::projectCoverageSamplerRef()
{
    // Called for its side effect of filling the member returned below.
    projectCoverageSampler();
    return m_projectCoverageSampler;
}

const std::shared_ptr<GPU::SamplerState>& MaterialPipelines::projectImageSampler(uint32_t kind)
{
    static const std::shared_ptr<GPU::SamplerState> none;
    if (kind >= m_projectImageSamplers.size())
        return none;
    // A reference into the array, so the assignment below fills the kept slot and the returned
    // reference outlives the call. A slot left empty is tried again on the next call.
    std::shared_ptr<GPU::SamplerState>& sampler = m_projectImageSamplers[kind];
    GPU::Device* device = m_renderer.getDevice();
    if (!sampler && device) {
        GPU::SamplerDescriptor desc;
        const auto filter = kind < 2 ? GPU::SamplerMinMagFilter::Linear : GPU::SamplerMinMagFilter::Nearest;
        desc.minFilter = filter;
        desc.magFilter = filter;
        desc.mipFilter = GPU::SamplerMipFilter::Linear;
        const auto address
            = kind % 2 ? GPU::SamplerAddressMode::Repeat : GPU::SamplerAddressMode::ClampToEdge;
        desc.sAddressMode = address;
        desc.tAddressMode = address;
        sampler = device->newSamplerState(desc);
    }
    return sampler;
}

bool MaterialPipelines::bindProjectCoverage(
    GPU::RenderCommandEncoder& encoder, const std::shared_ptr<Material>& material, uint32_t textureIndex)
{
    const bool coverage = material && material->projectShader && material->renderMode == Material::kCutout;
    // The order is tiling, offset, albedo alpha, cutoff, texture flag and coverage flag. Tiling 2,
    // 2 without offset, alpha 1, cutoff 0.5 and no texture give 2, 2, 0, 0, 1, 0.5, 0, 1. Any
    // other material, or none, sends eight zeros.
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
    // Eight 4-byte floats make 32 bytes; adding or retyping a field stops the build here.
    static_assert(sizeof(block) == 32);
    encoder.setFragmentBytes(block, sizeof(block), 28);

    const std::shared_ptr<Texture2D>& white = m_renderer.defaults().whiteTexture();
    const Texture2D* chosen
        = coverage && material->albedoTexture ? material->albedoTexture.get() : white.get();
    // A texture object can lack a GPU handle, in which case white takes its place. The texture
    // flag in the block then stays 1, as it depends only on `albedoTexture` being set.
    GPU::Ref<GPU::Texture> texture = chosen ? chosen->handle : nullptr;
    if (!texture && white)
        texture = white->handle;
    encoder.setFragmentTexture(texture, textureIndex);

    // Without coverage no sampler is requested, so a failure to create one cannot affect ordinary
    // materials. The bytes and texture have been bound by this point in either case.
    if (!coverage)
        return true;
    if (!projectCoverageSampler())
        return false;
    encoder.setFragmentSamplerState(m_projectCoverageSampler, 0);
    return true;
}

} // namespace Solvarin
