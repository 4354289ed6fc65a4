/*
 * Compiles the variants of one job in order and records each result in the shared job under its
 * mutex. The builds themselves run unlocked, so a thread that reads progress waits only for short
 * updates. The hook is a separate atomic pointer, replaced and read whole.
 */
#include "Rendering/Materials/MaterialPipelineJobs.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {
namespace {

std::atomic<SceneMaterialShadersHook> s_sceneMaterialShaders {nullptr};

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
        // `text[length]` is the first byte left out; while it is a continuation byte, the cut lies
        // inside a character. For bytes 61 C3 A9 and size 3, length goes from 2 to 1 and only "a"
        // is copied.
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
    // `variantCount` must be set before the first call, or this equality could miss the end.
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
        // With 6 variants, 2 completed and 1 of those failed, this gives 1 + 4 = 5 failures. No
        // `variants` entries are added for the rest.
        info.failedCount += info.variantCount - info.completedCount;
        info.completedCount = info.variantCount;
        info.state = 2;
        info.firstError = MaterialPipelineBuild::kCompilerFailed;
        pipelineText(info.firstErrorMessage, sizeof(info.firstErrorMessage),
            "Host shader compiler failed unexpectedly.");
    }
}

} // namespace Solvarin
