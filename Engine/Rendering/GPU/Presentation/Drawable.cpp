/*
 * Hands one slot of a presentation layer back to it, through markPresented once presented or from
 * the destructor if it never was.
 */
#include "Rendering/GPU/Presentation/Drawable.h"

#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"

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
    // Without a device nothing is posted and m_presented stays false, so the destructor still
    // frees the slot.
    auto device = m_layer->device();
    if (!device)
        return;
    m_queued = true;
    m_presented = true;
    // The task captures its own references, so the layer and texture stay alive after this
    // drawable is gone.
    device->backend()->post([layer = m_layer, slot = m_slot, generation = m_generation, texture = m_texture] {
        layer->markPresented(slot, generation, 0.0, texture);
    });
}

void Drawable::presentNow(double minimumDuration)
{
    m_presented = true;
    m_layer->markPresented(m_slot, m_generation, minimumDuration, m_texture);
}

} // namespace Solvarin::GPU
