/*
 * Ties one layer slot to a single use and tells the layer whether that use was presented or given
 * up. A drawable destroyed without a present hands its slot back.
 */
#include "Rendering/GPU/Drawable.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/GLDevice.h"
#include "Rendering/GPU/PresentationLayer.h"

namespace Solvarin::GPU {

Drawable::Drawable(
    Ref<PresentationLayer> layer, Ref<Texture> texture, uint32_t slot, uint64_t generation, uint64_t id)
    : m_layer(std::move(layer))
    , m_texture(std::move(texture))
    , m_slot(slot)
    , m_generation(generation)
    , m_id(id)
{
}

Drawable::~Drawable()
{
    if (!m_presented)
        m_layer->releaseUnpresented(m_slot, m_generation);
}

void Drawable::present()
{
    // With no device the drawable stays unpresented, so the destructor still releases the slot.
    auto device = m_layer->device();
    if (!device)
        return;
    m_queued = true;
    // The task may run after this drawable is gone, so it carries copies and its own layer
    // reference.
    auto layer = m_layer;
    const uint32_t slot = m_slot;
    const uint64_t generation = m_generation;
    m_presented = true;
    device->glDevice()->post([layer, slot, generation] { layer->markPresented(slot, generation, 0.0); });
}

void Drawable::presentNow(double minimumDuration)
{
    m_presented = true;
    m_layer->markPresented(m_slot, m_generation, minimumDuration);
}

} // namespace Solvarin::GPU
