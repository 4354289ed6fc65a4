/*
 * Starts background pipeline builds for modules and tracks them in one process-wide table keyed by
 * id. A request passes the material to the renderer's pipeline builder and files the returned job
 * under the caller's handle. Poll and release then accept that id from the same owner alone.
 * Release, or the owner being forgotten, sets the job's cancel flag and drops the entry. Both
 * material service tables are installed during static initialisation.
 */
#include "Rendering/Resources/ModuleMaterialPipelines.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/MaterialPipelineJobs.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Scene/Entity.h"

#include <atomic>
#include <memory>
#include <unordered_map>

namespace Solvarin::ModuleMaterialPipelines {

namespace {

using Modules::Host::run;

// Counts entries of all owners together. Polling does not remove an entry, so a finished build
// holds its place until it is released or its owner is forgotten.
constexpr size_t kMaxLivePipelines = 64;

std::atomic<RendererSource> s_rendererSource {nullptr};

struct Pipeline {
    uint64_t owner = 0;
    std::shared_ptr<MaterialPipelineJob> job;
};

struct Pipelines {
    // Ids start at 1 because 0 reports failure. Should the counter ever wrap to 0, requests are
    // refused from then on, so no id is handed out twice.
    uint64_t next = 1;
    std::unordered_map<uint64_t, Pipeline> live;
};

// Declared early because registry() installs it as a callback while its own body needs registry().
void forgetOwner(uint64_t owner);

} // namespace

Renderer* renderer();

namespace {

// Made on first use and never destroyed; jobs left at exit are dropped without a cancel.
Pipelines& registry()
{
    // The forget step is installed in the same initialiser that creates the table, so no entry can
    // exist before its owner's cleanup is hooked up.
    static Pipelines* p = [] {
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::MaterialPipelines, &forgetOwner);
        return new Pipelines();
    }();
    return *p;
}

// The worker and the publishing step read the flag; it is set before the entry goes.
void cancel(Pipeline& pipeline)
{
    if (pipeline.job)
        pipeline.job->cancelled.store(true, std::memory_order_release);
}

void forgetOwner(uint64_t owner)
{
    auto& live = registry().live;
    for (auto it = live.begin(); it != live.end();) {
        if (it->second.owner == owner) {
            cancel(it->second);
            it = live.erase(it);
        } else {
            ++it;
        }
    }
}

uint64_t requestMaterialPipeline(uint64_t owner, uint64_t materialId, const SVMaterialPipelineRequest* request)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        const ModuleRenderResources::Resource* found = ModuleRenderResources::resource(entity, materialId);
        Renderer* target = renderer();
        Pipelines& p = registry();
        if (!found || found->kind() != SV_RESOURCE_MATERIAL || !request || !target
            || p.live.size() >= kMaxLivePipelines || p.next == 0)
            return 0;
        auto job = target->materialPipelines().request(entity->getScene(), found->material, *request);
        if (!job)
            return 0;
        // The id is taken after the job was accepted, so a refused request spends none.
        const uint64_t id = p.next++;
        p.live.emplace(id, Pipeline {handleFor(entity), std::move(job)});
        return id;
    });
}

int32_t pollMaterialPipeline(uint64_t owner, uint64_t pipeline, SVMaterialPipelineInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            Entity* entity = ModuleHost::resolveWritable(owner);
            auto& live = registry().live;
            const auto found = live.find(pipeline);
            Renderer* target = renderer();
            // An unknown id and an id of another owner give the same 0.
            if (!entity || !info || found == live.end() || found->second.owner != handleFor(entity) || !target)
                return 0;
            return target->materialPipelines().poll(found->second.job, info) ? 1 : 0;
        },
        info);
}

int64_t releaseMaterialPipeline(uint64_t owner, uint64_t pipeline)
{
    return run<int64_t>(0, [&]() -> int64_t {
        Entity* entity = ModuleHost::resolveWritable(owner);
        auto& live = registry().live;
        const auto found = live.find(pipeline);
        if (!entity || found == live.end() || found->second.owner != handleFor(entity))
            return 0;
        cancel(found->second);
        live.erase(found);
        return 1;
    });
}

// Both tables are function-local statics built on first call, so this works whichever source file
// is initialised first.
[[maybe_unused]] const bool s_materialPipelineServicesInstalled = [] {
    ModuleHost::installService("Solvarin.MaterialPipelines", 1, pipelines());
    ModuleHost::installService("Solvarin.MaterialImages", 1, images());
    return true;
}();

} // namespace

void installRendererSource(RendererSource source)
{
    s_rendererSource.store(source);
}

Renderer* renderer()
{
    // Loaded once, so the null test and the call use the same pointer even if the source is
    // replaced in between.
    const RendererSource source = s_rendererSource.load();
    return source ? source() : RendererQuality::engineRenderer();
}

size_t liveCount()
{
    return registry().live.size();
}

const SVMaterialPipelinesService* pipelines()
{
    static const SVMaterialPipelinesService table {sizeof(SVMaterialPipelinesService), 1, requestMaterialPipeline,
        pollMaterialPipeline, releaseMaterialPipeline};
    return &table;
}

} // namespace Solvarin::ModuleMaterialPipelines
