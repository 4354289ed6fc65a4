#pragma once

#include "Rendering/GPU/GPUTypes.h"

namespace Solvarin::GPU {

class PresentationLayer;
class Texture;

/// One picture of a presentation layer: draw into `texture`, then present it through a command buffer.
class Drawable {
public:
    Drawable(
        Ref<PresentationLayer> layer, Ref<Texture> texture, uint32_t slot, uint64_t generation, uint64_t id);
    ~Drawable();
    const Ref<Texture>& texture() const { return m_texture; }
    PresentationLayer* layer() const { return m_layer.get(); }
    uint64_t drawableID() const { return m_id; }
    /// Presents after the work already handed to the GPU.
    void present();

    // Layer internals.
    void markQueued() { m_queued = true; }
    void presentNow(double minimumDuration);

private:
    Ref<PresentationLayer> m_layer;
    Ref<Texture> m_texture;
    uint32_t m_slot;
    uint64_t m_generation;
    uint64_t m_id;
    bool m_queued = false;
    bool m_presented = false;
};

} // namespace Solvarin::GPU
