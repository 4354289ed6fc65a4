#pragma once

#include "Rendering/Textures/TextureResidency.h"

namespace Solvarin {

class Renderer;
struct FrameContext;
struct GpuMemoryDiagnostics;
struct PortalVisibilityResult;
struct TextureResidencyDiagnostics;

/// The frame's texture streaming: tier reloads and finished loads (RendererTextureStreaming.cpp), and the
/// residency pass that decides which scene textures stay, load or go
/// (Visibility/RendererTextureResidency.cpp). Owned by the `Renderer` (`textureStreaming`); engine thread
/// only.
class TextureStreaming {
public:
    /// `renderer` owns this part and outlives it.
    explicit TextureStreaming(Renderer& renderer);
    TextureStreaming(const TextureStreaming&) = delete;
    TextureStreaming& operator=(const TextureStreaming&) = delete;

    /// Frame stage 4: applies queued tier reloads (2) and finished residency loads (8, or 12 at pressure
    /// level 2); replaced GPU textures wait in the deferred texture list. Nothing without a texture loader.
    void processLoads();
    /// Right after portal visibility, before anything reads the hidden set: entities that left the view less
    /// than 0.45 s ago are taken out of `portal`'s hidden and eviction sets (an inactive or null result
    /// empties the grace map).
    void applyVisibilityGrace(const FrameContext& frame, PortalVisibilityResult* portal);
    /// Before the mesh uploads, on the portal result after the grace: the memory-pressure sample (every 30th
    /// frame), the residency pass over the scene's textures and its loader requests and evictions. Adds the
    /// residency context, entity records and texture policies to `diagnostics` when given.
    void updateResidency(
        FrameContext& frame, PortalVisibilityResult* portal, GpuMemoryDiagnostics* diagnostics);
    /// The same with the residency pass's own diagnostics record (null: none).
    void runResidency(
        FrameContext& frame, PortalVisibilityResult* portal, TextureResidencyDiagnostics* diagnostics);
    /// The residency state (memory pressure, grace, per-texture timers).
    TextureResidency& residency() { return m_residency; }
    const TextureResidency& residency() const { return m_residency; }

private:
    Renderer& m_renderer;
    TextureResidency m_residency;
};

} // namespace Solvarin
