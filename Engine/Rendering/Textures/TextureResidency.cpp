/*
 * Decides which quality each used texture should have and which textures give up their GPU memory.
 * A device sample yields a budget and a pressure level, and that level shortens the timers that
 * delay downgrades. A pass runs from beginPass through the add calls to finishPass, which sends
 * requests to the loader and detaches what may go. Uses of one texture merge into one request at
 * the highest quality, and a single use that needs the texture outweighs those that would let it
 * go. Last-required times and downgrade states survive between passes.
 */
#include "Rendering/Textures/TextureResidency.h"

#include "Core/Log.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureResidencyDiagnostics.h"

#include <algorithm>

namespace Solvarin {

namespace {

constexpr uint64_t kGiB = uint64_t {1} << 30;
constexpr uint64_t kMiB = uint64_t {1} << 20;
constexpr uint32_t kPressureCheckInterval = 30;
// Lies below -2, the lowest quality named by the decisions here, so it cannot be mistaken for a
// real one. It equals the defaults in DowngradeState.
constexpr int kUnset = -3;

uint64_t scaled(uint64_t bytes, double factor)
{
    return static_cast<uint64_t>(static_cast<double>(bytes) * factor);
}

} // namespace

// A recommendation of 8 GiB gives a target of 2.2 GiB and a hard limit of about 2.6 GiB. With 16
// GiB the 4.4 GiB share is cut to 3.25 GiB.
TextureMemoryBudget ComputeTextureMemoryBudget(uint64_t recommended)
{
    TextureMemoryBudget budget;
    if (recommended == 0) {
        budget.targetBytes = kGiB + kGiB / 2;
        budget.hardBytes = scaled(budget.targetBytes, 1.18);
        return budget;
    }
    budget.targetBytes = std::max(scaled(recommended, 0.275), kGiB);
    // Has to follow the 1 GiB floor: with a recommendation of 512 MiB the floor would otherwise
    // win, whereas now target and hard limit both end at 512 MiB.
    budget.targetBytes = std::min(budget.targetBytes, recommended);
    budget.targetBytes = std::min(budget.targetBytes, 3 * kGiB + kGiB / 4);
    budget.hardBytes = std::min(scaled(budget.targetBytes, 1.18), recommended);
    return budget;
}

// Rises at once but falls in steps, so a size hovering near a limit does not flip the level. With
// a target of 1000 MiB and a hard limit of 1180, a sample of 1200 gives 2, 1100 keeps 2, 1040
// gives 1, 900 keeps 1 and 790 gives 0.
uint8_t NextTexturePressureLevel(uint8_t level, uint64_t allocated, const TextureMemoryBudget& budget)
{
    const double target = static_cast<double>(budget.targetBytes);
    const double bytes = static_cast<double>(allocated);
    if (allocated > budget.hardBytes)
        return 2;
    // Level 2 falls to 1 at most, however low the sample is; reaching 0 takes another sample.
    if (level >= 2)
        return bytes > target * 1.05 ? 2 : 1;
    if (allocated > budget.targetBytes)
        return 1;
    if (bytes < target * 0.8)
        return 0;
    // Between 80% and 100% of the target the level stays as it was, 0 or 1.
    return level;
}

int ComputeVisibleTextureQuality(
    int qualityCap, uint32_t viewWidth, uint32_t viewHeight, uint64_t targetBytes, bool pressureActive)
{
    int level = 1;
    // The longer side counts, so a portrait view is treated like a landscape one. A 2 GiB target
    // takes a recommendation of about 7.3 GiB.
    if (std::max(viewWidth, viewHeight) >= 2561)
        level = targetBytes >= 2 * kGiB ? 2 : 1;
    // A target of 0 is the state before the first sample and must not count as a small budget.
    if (pressureActive && targetBytes != 0 && targetBytes < kGiB + kGiB / 2)
        level = 0;
    return std::min(level, qualityCap);
}

float TextureEvictionDelay(float unloadDelaySeconds, uint8_t pressureLevel)
{
    // The pressure level only shortens the delay: a setting of 1 second stays 1 at level 1 and
    // becomes 0.65 at level 2.
    const float cap = pressureLevel == 0 ? 4.0f : pressureLevel == 1 ? 1.75f : 0.65f;
    return std::min(unloadDelaySeconds, cap);
}

float TextureDowngradeGrace(uint8_t pressureLevel)
{
    return pressureLevel == 0 ? 4.0f : pressureLevel == 1 ? 1.75f : 0.75f;
}

TextureUseDecision DecideTextureUse(const TextureUseInputs& in, int visibleQuality, int qualityCap)
{
    if (in.explicitPrewarm)
        return {visibleQuality, false, "explicit_prewarm"};
    // An inactive use still holds its texture, at quality -2, rather than offering it for
    // unloading.
    if (!(in.enabled && in.active))
        return {-2, false, "inactive_256_tail"};
    if (in.firstPersonVisible)
        return {qualityCap, false, "first_person_visible"};
    if (in.streamingDisabled)
        return {qualityCap, false, "cell_streaming_disabled"};
    // The one rule that lets a texture go. It stands after the first-person and streaming-disabled
    // rules so that those uses keep theirs.
    if (in.evictionCandidate)
        return {-2, true, "outside_preload_ring"};
    if (in.hiddenOrTail && in.streamingManaged)
        return {std::min(in.hiddenTargetQuality, qualityCap), false, "hidden_mip_tail"};
    if (in.streamingManaged)
        return {visibleQuality, false, "visible_or_visibility_grace"};
    if (in.visible)
        return {qualityCap, false, "unmanaged_visible"};
    return {-2, false, "unmanaged_offscreen_256_tail"};
}

bool TextureResidency::beginPressureCheck()
{
    // The old count is tested, so calls 0, 30 and 60 return true.
    return checkCounter++ % kPressureCheckInterval == 0;
}

void TextureResidency::applyPressureSample(uint64_t allocated, uint64_t recommended)
{
    const TextureMemoryBudget budget = ComputeTextureMemoryBudget(recommended);
    allocatedBytes = allocated;
    targetBytes = budget.targetBytes;
    hardBytes = budget.hardBytes;
    const uint8_t previous = pressureLevel;
    pressureLevel = NextTexturePressureLevel(previous, allocated, budget);
    pressureActive = pressureLevel != 0;
    // Only a change is logged; a steady level would otherwise write a line at every sample.
    if (pressureLevel != previous)
        Log::error("TextureResidency",
            "pressure=" + std::to_string(pressureLevel) + " allocatedMiB=" + std::to_string(allocated / kMiB)
                + " targetMiB=" + std::to_string(targetBytes / kMiB) + " hardMiB=" + std::to_string(hardBytes / kMiB));
    // Entries of dead textures cost memory only; they are swept with the device sample.
    pruneDeadEntries();
}

// Only the address is compared; the scene is not read. The budget and the pressure level are kept,
// since they describe the device rather than the scene.
void TextureResidency::setScene(const void* scene)
{
    if (scene == m_scene)
        return;
    m_scene = scene;
    m_lastRequired.clear();
    m_downgrades.clear();
    visibilityGrace.clear();
}

void TextureResidency::pruneDeadEntries()
{
    // finishPass trims the downgrade map but not this one, so this sweep is what removes entries
    // of dead textures between scene changes.
    std::erase_if(m_lastRequired, [](const auto& entry) { return entry.second.owner.expired(); });
    std::erase_if(m_downgrades, [](const auto& entry) { return entry.second.owner.expired(); });
}

// Also called at the end of finishPass, to drop the shared pointers held by requests and
// candidates. The timers that span passes are left alone.
void TextureResidency::beginPass(float now)
{
    m_now = now;
    m_requests.clear();
    m_requestIndex.clear();
    m_unloadCandidates.clear();
    m_unloadOrder.clear();
    m_kept.clear();
    m_seen.clear();
}

float TextureResidency::lastRequiredTime(const Texture2D* texture) const
{
    const auto it = m_lastRequired.find(texture);
    // An expired owner counts as unknown, because a new texture may already live at the same
    // address.
    return it == m_lastRequired.end() || it->second.owner.expired() ? -1.0f : it->second.time;
}

size_t TextureResidency::trackedTextureCount() const
{
    // A texture can be in both maps, so a set is needed to count it once.
    std::unordered_set<const Texture2D*> live;
    for (const auto& [key, entry] : m_lastRequired)
        if (!entry.owner.expired())
            live.insert(key);
    for (const auto& [key, entry] : m_downgrades)
        if (!entry.owner.expired())
            live.insert(key);
    return live.size();
}

RequestedTextureResidency& TextureResidency::requestFor(const std::shared_ptr<Texture2D>& texture, bool& created)
{
    // The index stores a position, not a pointer, because the vector moves its elements as it
    // grows. For the same reason the returned reference holds only until the next new texture is
    // added.
    const auto [it, added] = m_requestIndex.try_emplace(texture.get(), m_requests.size());
    created = added;
    if (added)
        m_requests.emplace_back();
    return m_requests[it->second];
}

void TextureResidency::markRequired(const std::shared_ptr<Texture2D>& texture)
{
    // Membership here is what blocks eviction in finishPass, whichever order the uses arrive in.
    m_kept.insert(texture.get());
    LastRequired& entry = m_lastRequired[texture.get()];
    entry.owner = texture;
    entry.time = m_now;
}

const RequestedTextureResidency* TextureResidency::addMaterialUse(const std::shared_ptr<Texture2D>& texture,
    bool srgb, bool loadFlag, bool normalMap, const TextureUseDecision& decision, float evictionDelay)
{
    m_seen.insert(texture.get());
    // A use that may unload leaves the last-required time untouched, so the retention timer keeps
    // running.
    if (decision.mayUnload) {
        auto [it, added] = m_unloadCandidates.try_emplace(texture.get(), UnloadCandidate {texture, evictionDelay});
        if (added)
            m_unloadOrder.push_back(texture.get());
        else
            it->second.delay = std::max(it->second.delay, evictionDelay);
        // When several uses would let the texture go, the longest delay has won by now: 0.65 and
        // 1.75 seconds give 1.75.
        return nullptr;
    }
    markRequired(texture);
    bool created = false;
    RequestedTextureResidency& request = requestFor(texture, created);
    if (created) {
        request = {texture, srgb, loadFlag, normalMap, false, decision.quality};
    } else if (request.quality < decision.quality) {
        // The colour space and the normal map flag follow the use with the higher quality; on a
        // tie the first use keeps its own. The lighting priority is not touched, so a lightmap use
        // is not demoted by a later material use.
        request.quality = decision.quality;
        request.srgb = srgb;
        request.normalMap = normalMap;
    }
    return &request;
}

void TextureResidency::addLightmapUse(const std::shared_ptr<Texture2D>& texture, int quality)
{
    m_seen.insert(texture.get());
    markRequired(texture);
    bool created = false;
    RequestedTextureResidency& request = requestFor(texture, created);
    if (created) {
        request = {texture, false, false, false, true, quality};
        return;
    }
    if (request.quality < quality) {
        request.quality = quality;
        request.srgb = false;
        request.loadFlag = false;
        request.normalMap = false;
    }
    // Set even when the existing request already has a higher quality and so keeps its flags.
    request.lightingPriority = true;
}

TextureResidency::DowngradeState& TextureResidency::downgradeState(const std::shared_ptr<Texture2D>& texture)
{
    // A new entry has an empty owner, which also differs from the texture below and is therefore
    // initialised there. The comparison goes by shared ownership, so it works on expired owners
    // too.
    DowngradeState& state = m_downgrades[texture.get()];
    // A dead owner means another object now lives at this address.
    if (state.owner.owner_before(texture) || texture.owner_before(state.owner))
        state = DowngradeState {texture, kUnset, kUnset, 0.0f};
    return state;
}

TextureResidencyOutcome TextureResidency::finishPass(TextureLoader* loader, int qualityCap,
    std::vector<std::shared_ptr<GPU::Texture>>& deferred, TextureResidencyDiagnostics* diagnostics)
{
    TextureResidencyOutcome outcome;
    std::vector<const RequestedTextureResidency*> order;
    order.reserve(m_requests.size());
    for (const RequestedTextureResidency& request : m_requests)
        order.push_back(&request);
    // Lightmaps go first, then textures with nothing on the GPU, then higher qualities. The stable
    // sort keeps first-use order among equals.
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        if (a->lightingPriority != b->lightingPriority)
            return a->lightingPriority;
        const bool aResident = a->texture->handle != nullptr, bResident = b->texture->handle != nullptr;
        if (aResident != bResident)
            return !aResident;
        return a->quality > b->quality;
    });

    for (const RequestedTextureResidency* request : order) {
        Texture2D& texture = *request->texture;
        const int requested = request->quality;
        nlohmann::json* policy = diagnostics ? &diagnostics->policy(&texture) : nullptr;
        if (policy) {
            (*policy)["requested_quality_union"] = requested;
            (*policy)["actual_quality_before_request"] = texture.residentQuality;
            (*policy)["lighting_priority"] = request->lightingPriority;
            (*policy)["residency_request_attempted"] = false;
        }
        // A texture without a path gets no loader request and no downgrade state.
        if (texture.path.empty())
            continue;
        if (requested < qualityCap)
            ++outcome.requestsBelowCap;
        DowngradeState& state = downgradeState(request->texture);
        if (state.baselineQuality == kUnset)
            state.baselineQuality = texture.residentQuality;
        const bool resident = texture.handle != nullptr;
        int effective = requested;
        // A drop waits out the grace while a rise passes at once. With baseline 2, a request for 0
        // at time 10 and no pressure, quality 2 is held until 14 and then 0 is sent. If 2 is
        // requested again at 12, the pending drop is forgotten.
        if (resident && requested < state.baselineQuality) {
            // The deadline is set only when the wanted quality changes; renewing it on each pass
            // would put the downgrade off for ever.
            if (state.pendingQuality != requested) {
                state.pendingQuality = requested;
                state.graceDeadline = m_now + TextureDowngradeGrace(pressureLevel);
            }
            if (m_now < state.graceDeadline)
                effective = state.baselineQuality;
        } else {
            state.pendingQuality = kUnset;
        }
        // Stays true while the resident quality differs from the wanted one, so the request is
        // repeated in later passes until the load has arrived.
        const bool send = state.baselineQuality != effective || !resident || texture.residentQuality != effective;
        if (send && loader) {
            const bool queued = loader->requestResidency(request->texture, effective, request->srgb,
                request->loadFlag, request->normalMap, request->lightingPriority);
            ++outcome.requestsSent;
            if (policy) {
                (*policy)["residency_request_attempted"] = true;
                (*policy)["request_return_value"] = queued;
            }
        }
        if (send) {
            // The baseline follows the quality last asked for, even if it is not resident yet, and
            // advances without a loader too.
            state.baselineQuality = effective;
            if (effective == requested) {
                state.pendingQuality = kUnset;
                state.graceDeadline = 0.0f;
            }
        }
        if (policy) {
            (*policy)["effective_quality_after_grace"] = effective;
            (*policy)["pending_downgrade_quality"] = state.pendingQuality;
            (*policy)["downgrade_remaining_seconds"] = std::max(state.graceDeadline - m_now, 0.0f);
            (*policy)["decision"] = effective == requested ? "retain_requested_quality" : "downgrade_grace";
        }
    }

    for (const Texture2D* key : m_unloadOrder) {
        const UnloadCandidate& candidate = m_unloadCandidates.at(key);
        Texture2D& texture = *candidate.texture;
        const bool kept = m_kept.count(key) != 0;
        const bool resident = texture.handle != nullptr;
        const float last = lastRequiredTime(key);
        const bool known = last >= 0.0f;
        const float age = known ? std::max(m_now - last, 0.0f) : 0.0f;
        // A texture with no known last-required time has no retention and can be detached at once.
        const bool retained = known && m_now - last < candidate.delay;
        const char* decision = kept ? "blocked_by_other_resident_user"
            : !resident             ? "already_evicted"
            : retained              ? "retention_timer"
                                    : "detach_this_frame";
        if (diagnostics) {
            nlohmann::json& policy = diagnostics->policy(key);
            policy["eviction_delay_seconds"] = candidate.delay;
            policy["last_resident_age_seconds"] = known ? nlohmann::json(age) : nlohmann::json(nullptr);
            policy["eviction_remaining_seconds"] = known ? std::max(candidate.delay - age, 0.0f) : 0.0f;
            policy["eviction_decision"] = decision;
        }
        // A texture that is not resident goes on to the cancellation below, so that a load still
        // waiting for it does not bring it back.
        if (kept || (resident && retained))
            continue;
        if (loader)
            loader->cancelResidencyRequest(key);
        if (!resident)
            continue;
        // Frames in flight may still sample it: released once their command buffers completed.
        if (std::shared_ptr<GPU::Texture> detached = texture.exchangeHandle(nullptr)) {
            texture.updateDebugRegistry();
            deferred.push_back(std::move(detached));
            ++outcome.texturesDetached;
        }
    }

    // Has to run before beginPass empties the seen set. Unload candidates count as seen and keep
    // their state; a texture that no use reached starts afresh next time.
    std::erase_if(m_downgrades, [this](const auto& entry) { return !m_seen.count(entry.first); });
    // The frame's uses hold their textures only until the pass is done.
    beginPass(m_now);
    return outcome;
}

} // namespace Solvarin
