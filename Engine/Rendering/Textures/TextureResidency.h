#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Solvarin {

namespace GPU {
class Texture;
}

class Texture2D;
class TextureLoader;
struct TextureResidencyDiagnostics;

/// Texture memory budget derived from the device's recommended working set.
struct TextureMemoryBudget {
    uint64_t targetBytes = 0;
    uint64_t hardBytes = 0;
};

/// target = 1.5 GiB without a recommendation, else max(recommended x 0.275, 1 GiB) capped at the
/// recommendation and at 3.25 GiB; hard = target x 1.18, capped at the recommendation.
TextureMemoryBudget ComputeTextureMemoryBudget(uint64_t recommendedBytes);
/// The pressure level after a sample: 0 none, 1 over budget, 2 over the hard limit.
uint8_t NextTexturePressureLevel(uint8_t level, uint64_t allocated, const TextureMemoryBudget& budget);
/// The quality of visible streamed textures: 1, 2 for views of 2561+ pixels with a 2 GiB target, 0 under
/// pressure with a target below 1.5 GiB; never above `qualityCap`.
int ComputeVisibleTextureQuality(
    int qualityCap, uint32_t viewWidth, uint32_t viewHeight, uint64_t targetBytes, bool pressureActive);
/// min(unloadDelay, 4 / 1.75 / 0.65 s at pressure levels 0 / 1 / 2).
float TextureEvictionDelay(float unloadDelaySeconds, uint8_t pressureLevel);
/// How long a resident texture keeps its quality before a downgrade: 4 / 1.75 / 0.75 s.
float TextureDowngradeGrace(uint8_t pressureLevel);

/// What decides one material texture use.
struct TextureUseInputs {
    bool explicitPrewarm = false;
    bool enabled = false;
    bool active = false;
    bool firstPersonVisible = false;
    bool streamingDisabled = false;
    bool evictionCandidate = false;
    /// Hidden by portals, texture-only hidden or tail-resident.
    bool hiddenOrTail = false;
    bool streamingManaged = false;
    bool visible = false;
    int hiddenTargetQuality = -2;
};

/// The quality a use asks for, whether it lets the texture go, and why.
struct TextureUseDecision {
    int quality = -2;
    bool mayUnload = false;
    const char* reason = "";
};

/// The first rule that holds, in the order explicit prewarm, inactive, first-person, streaming disabled,
/// eviction candidate, hidden and managed, managed, visible, off screen.
TextureUseDecision DecideTextureUse(const TextureUseInputs& inputs, int visibleQuality, int qualityCap);

/// The union of this frame's uses of one texture.
struct RequestedTextureResidency {
    std::shared_ptr<Texture2D> texture;
    bool srgb = false;
    bool loadFlag = false;
    bool normalMap = false;
    bool lightingPriority = false;
    int quality = -2;
};

/// What one residency pass did.
struct TextureResidencyOutcome {
    /// Requests whose quality lies below the quality cap.
    uint32_t requestsBelowCap = 0;
    uint32_t texturesDetached = 0;
    /// Loader requests made (true or false).
    uint32_t requestsSent = 0;
};

/// The renderer's texture residency state between frames (memory pressure, last-required times, downgrade
/// grace, visibility grace) and one frame's uses. Engine thread only. Per-texture state is keyed by the
/// texture object and forgotten once that object dies, so a new texture at a reused address starts fresh.
class TextureResidency {
public:
    uint64_t allocatedBytes = 0;
    uint64_t targetBytes = 0;
    uint64_t hardBytes = 0;
    uint32_t checkCounter = 0;
    bool pressureActive = false;
    uint8_t pressureLevel = 0;
    /// Entity UUID text to the unscaled time until which it counts as visible.
    std::unordered_map<std::string, float> visibilityGrace;

    /// Counts the frame; true on the frames that sample device memory (the first and every 30th after).
    bool beginPressureCheck();
    /// Applies one device sample; a level change writes one "[TextureResidency] pressure=" line.
    void applyPressureSample(uint64_t allocated, uint64_t recommended);
    /// Clears every per-texture and per-entity map when `scene` differs from the last one given.
    void setScene(const void* scene);
    /// Forgets everything: the budget, the pressure level, the grace times and the frame's sets (shutdown).
    void reset() { *this = TextureResidency {}; }

    /// Starts a pass at unscaled time `now`: the frame's requests and sets are emptied.
    void beginPass(float now);
    /// One material or decal use of a streamable texture. Returns the texture's request after the merge,
    /// or null for a use that may unload.
    const RequestedTextureResidency* addMaterialUse(const std::shared_ptr<Texture2D>& texture, bool srgb,
        bool loadFlag, bool normalMap, const TextureUseDecision& decision, float evictionDelaySeconds);
    /// One baked lightmap use at `quality` (lighting priority, linear, no flags).
    void addLightmapUse(const std::shared_ptr<Texture2D>& texture, int quality);
    /// Sends the requests (with downgrade grace) to `loader` when given, then evicts unload candidates:
    /// detached GPU textures go to `deferred`. Fills `diagnostics` when given. Ends the pass: the frame's
    /// requests and sets are emptied and their textures released.
    TextureResidencyOutcome finishPass(TextureLoader* loader, int qualityCap,
        std::vector<std::shared_ptr<GPU::Texture>>& deferred, TextureResidencyDiagnostics* diagnostics);

    /// The running pass's requests in the order uses first reached them.
    const std::vector<RequestedTextureResidency>& requests() const { return m_requests; }
    /// Unscaled time the texture was last required; negative when unknown.
    float lastRequiredTime(const Texture2D* texture) const;
    /// Number of textures with a last-required time or a downgrade state (live objects only).
    size_t trackedTextureCount() const;

private:
    struct LastRequired {
        std::weak_ptr<Texture2D> owner;
        float time = 0.0f;
    };
    struct DowngradeState {
        std::weak_ptr<Texture2D> owner;
        int baselineQuality = -3;
        int pendingQuality = -3;
        float graceDeadline = 0.0f;
    };
    struct UnloadCandidate {
        std::shared_ptr<Texture2D> texture;
        float delay = 0.0f;
    };

    RequestedTextureResidency& requestFor(const std::shared_ptr<Texture2D>& texture, bool& created);
    void markRequired(const std::shared_ptr<Texture2D>& texture);
    DowngradeState& downgradeState(const std::shared_ptr<Texture2D>& texture);
    void pruneDeadEntries();

    const void* m_scene = nullptr;
    float m_now = 0.0f;
    std::unordered_map<const Texture2D*, LastRequired> m_lastRequired;
    std::unordered_map<const Texture2D*, DowngradeState> m_downgrades;
    std::vector<RequestedTextureResidency> m_requests;
    std::unordered_map<const Texture2D*, size_t> m_requestIndex;
    std::unordered_map<const Texture2D*, UnloadCandidate> m_unloadCandidates;
    std::vector<const Texture2D*> m_unloadOrder;
    std::unordered_set<const Texture2D*> m_kept;
    std::unordered_set<const Texture2D*> m_seen;
};

} // namespace Solvarin
