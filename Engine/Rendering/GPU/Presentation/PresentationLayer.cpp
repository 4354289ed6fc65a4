/*
 * Runs a ring of two or three textures that callers draw into and a presentation then shows.
 * nextDrawable turns a Free slot into Acquired; markPresented makes it OnScreen and frees the slot
 * shown before, while releaseUnpresented frees one that was dropped. A new device, format, size or
 * count starts a new generation, so slot numbers held by older drawables no longer touch the ring.
 * m_mutex guards this state, and m_freed wakes threads waiting for a slot.
 */
#include "Rendering/GPU/Presentation/PresentationLayer.h"

#include "Core/Log.h"
#include "Core/SteadyClock.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Solvarin::GPU {

namespace {

std::atomic<uint64_t> s_nextDrawableID {1};

} // namespace

Ref<PresentationLayer> PresentationLayer::create()
{
    // std::make_shared cannot reach the private constructor. Shared ownership is required because
    // nextDrawable calls shared_from_this.
    return Ref<PresentationLayer>(new PresentationLayer());
}

PresentationLayer::~PresentationLayer() = default;

void PresentationLayer::setDevice(const Ref<Device>& device)
{
    std::lock_guard lock(m_mutex);
    if (m_device == device)
        return;
    m_device = device;
    rebuildLocked();
}

Ref<Device> PresentationLayer::device() const
{
    std::lock_guard lock(m_mutex);
    return m_device;
}

void PresentationLayer::setPixelFormat(PixelFormat format)
{
    if (format != PixelFormat::BGRA8Unorm && format != PixelFormat::BGRA8Unorm_sRGB
        && format != PixelFormat::RGBA16Float && format != PixelFormat::RGB10A2Unorm) {
        Log::error(LogComponent,
            "Presentation layers cannot use pixel format " + std::to_string(static_cast<uint32_t>(format)));
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_format == format)
        return;
    m_format = format;
    rebuildLocked();
}

PixelFormat PresentationLayer::pixelFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_format;
}

void PresentationLayer::setDrawableSize(uint32_t width, uint32_t height)
{
    std::lock_guard lock(m_mutex);
    if (m_width == width && m_height == height)
        return;
    m_width = width;
    m_height = height;
    rebuildLocked();
}

Size PresentationLayer::drawableSize() const
{
    std::lock_guard lock(m_mutex);
    return {m_width, m_height, 1};
}

void PresentationLayer::setMaximumDrawableCount(uint32_t count)
{
    std::lock_guard lock(m_mutex);
    // A request for 1 becomes 2, and 5 becomes 3. The ring is rebuilt even when the count stays
    // the same.
    m_maxDrawables = std::clamp(count, 2u, 3u);
    rebuildLocked();
}

uint32_t PresentationLayer::maximumDrawableCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxDrawables;
}

void PresentationLayer::rebuildLocked()
{
    // Drawables handed out before keep their textures; their slots are simply forgotten.
    ++m_generation;
    // Clearing first drops the old textures and makes every slot Free; a plain resize would keep
    // the existing ones.
    m_slots.clear();
    m_slots.resize(m_maxDrawables);
    m_onScreen.reset(); // the shown picture stays readable until the next presentation
    m_freed.notify_all();
}

Ref<Drawable> PresentationLayer::nextDrawable()
{
    std::unique_lock lock(m_mutex);
    if (!m_device || m_width == 0 || m_height == 0)
        return nullptr;
    auto freeSlot = [&]() -> std::optional<uint32_t> {
        for (uint32_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].state == SlotState::Free)
                return i;
        return std::nullopt;
    };
    // Filled in by the wait's predicate, which runs under the lock, so the slot it finds is still
    // free when the wait returns.
    std::optional<uint32_t> slot;
    // Like a display layer, wait up to a second for a drawable to come back.
    m_freed.wait_for(lock, std::chrono::seconds(1), [&] { return (slot = freeSlot()).has_value(); });
    if (!slot) {
        Log::error(LogComponent, "No drawable became free within one second");
        return nullptr;
    }
    Slot& s = m_slots[*slot];
    // A slot gets its texture on first use and keeps it until the next rebuild. If creation fails
    // the slot is still Free, so a later call can try again.
    if (!s.texture) {
        TextureDescriptor d = TextureDescriptor::texture2D(m_format, m_width, m_height, false);
        d.usage = TextureUsage::RenderTarget | TextureUsage::ShaderRead;
        d.storageMode = StorageMode::Private;
        s.texture = m_device->newTexture(d);
        if (!s.texture)
            return nullptr;
        s.texture->setLabel("Drawable " + std::to_string(*slot));
    }
    s.state = SlotState::Acquired;
    return std::make_shared<Drawable>(shared_from_this(), s.texture, *slot, m_generation, s_nextDrawableID++);
}

void PresentationLayer::markPresented(
    uint32_t slot, uint64_t generation, double minimumDuration, const Ref<Texture>& texture)
{
    PresentHandler handler;
    uint64_t index = 0;
    {
        std::unique_lock lock(m_mutex);
        if (minimumDuration > 0) {
            // With the last picture shown at 10.000 s, a minimum of 0.033 s and the time now
            // 10.020 s, 0.013 s remain. The lock is dropped for the sleep, which is capped at one
            // second, so other threads can use the layer meanwhile.
            const double wait = m_lastPresentTime + minimumDuration - steadySeconds();
            if (wait > 0) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 1.0)));
                lock.lock();
            }
        }
        if (m_onScreen)
            m_slots[*m_onScreen].state = SlotState::Free;
        // Stays empty when the frame is from an older generation. The check follows the sleep, so
        // a resize during it is noticed.
        m_onScreen.reset();
        // A frame drawn before a resize is still shown; only the ring's bookkeeping ignores it.
        if (generation == m_generation && slot < m_slots.size()) {
            m_slots[slot].state = SlotState::OnScreen;
            m_onScreen = slot;
        }
        m_shown = texture;
        m_lastPresentTime = steadySeconds();
        m_lastMinimumDuration = std::max(minimumDuration, 0.0);
        index = ++m_presentations;
        // Copied so it can run after the lock is released; a handler calling back into the layer
        // would otherwise deadlock.
        handler = m_presentHandler;
    }
    m_freed.notify_all();
    if (handler)
        handler(texture, index);
}

void PresentationLayer::releaseUnpresented(uint32_t slot, uint64_t generation)
{
    {
        std::lock_guard lock(m_mutex);
        // A slot number from an old generation may now belong to another drawable, and the slot on
        // screen is freed by the next presentation instead.
        if (generation != m_generation || slot >= m_slots.size()
            || m_slots[slot].state == SlotState::OnScreen)
            return;
        m_slots[slot].state = SlotState::Free;
    }
    m_freed.notify_all();
}

std::optional<PresentationLayer::Image> PresentationLayer::copyLastPresentedImage()
{
    Ref<Texture> texture;
    Image image;
    {
        std::lock_guard lock(m_mutex);
        // Holding a reference lets the readback run without the lock, even if the ring is rebuilt
        // meanwhile.
        texture = m_shown;
        image.presentationIndex = m_presentations;
    }
    if (!texture)
        return std::nullopt;
    image.width = texture->width();
    image.height = texture->height();
    image.pixelFormat = texture->pixelFormat();
    // A 100 by 50 BGRA8 picture needs 400 bytes a row and 20000 in all.
    const size_t rowBytes = size_t(image.width) * bytesPerPixel(image.pixelFormat);
    image.bytes.resize(rowBytes * image.height);
    if (!texture->getBytes(image.bytes.data(), rowBytes, Region::make2D(0, 0, image.width, image.height), 0))
        return std::nullopt;
    return image;
}

uint64_t PresentationLayer::presentationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_presentations;
}

double PresentationLayer::lastMinimumDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_lastMinimumDuration;
}

void PresentationLayer::setPresentHandler(PresentHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_presentHandler = std::move(handler);
}

} // namespace Solvarin::GPU
