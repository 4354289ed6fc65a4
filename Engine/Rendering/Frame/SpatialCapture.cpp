#include "Rendering/Frame/SpatialCapture.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/SpatialCaptureResources.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Camera.h"

#include <chrono>
#include <utility>

namespace Solvarin {

bool SpatialCapture::isLabelled() const
{
    return frame && SpatialCaptureFlags::isLabelled(flags);
}

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

/// Runs `restore` when the scope ends, also while an exception leaves it.
template <class Restore>
class ScopedRestore {
public:
    explicit ScopedRestore(Restore restore)
        : m_restore(std::move(restore))
    {
    }
    ~ScopedRestore() { m_restore(); }
    ScopedRestore(const ScopedRestore&) = delete;
    ScopedRestore& operator=(const ScopedRestore&) = delete;

private:
    Restore m_restore;
};

} // namespace

bool Renderer::prepareSpatialCapture(uint32_t width, uint32_t height, bool labelled)
{
    if (!m_spatialCapture)
        m_spatialCapture = std::make_shared<SpatialCaptureResources>();
    if (!m_spatialCapture->prepare(m_device.get(), m_shaderLibrary.get(), width, height, labelled))
        return false;
    frameDriver().setCaptureColorTexture(m_spatialCapture->colorTexture());
    return true;
}

bool Renderer::encodeSpatialCapture(
    GPU::CommandBuffer* commandBuffer, const Math::Matrix4x4& inverseProjection, uint32_t flags)
{
    if (!commandBuffer || !m_spatialCapture)
        return false;
    return m_spatialCapture->encode(*commandBuffer, m_targets.live().depthTexture, inverseProjection, flags);
}

const Renderer::TextureRef& Renderer::getSpatialCaptureColorTexture() const
{
    static const TextureRef none;
    return m_spatialCapture ? m_spatialCapture->colorTexture() : none;
}

const Renderer::TextureRef& Renderer::getSpatialCaptureLabelTexture() const
{
    static const TextureRef none;
    return m_spatialCapture ? m_spatialCapture->labelTexture() : none;
}

GPU::Buffer* Renderer::getSpatialCaptureExportBuffer() const
{
    return m_spatialCapture ? m_spatialCapture->exportBuffer().get() : nullptr;
}

bool Renderer::captureSpatialCamera(Scene* scene, Camera* camera, uint32_t width, uint32_t height,
    uint32_t flags, SVSpatialCameraView* view, SVRuntimeCameraTiming* timing, const SpatialRenderFrame* frame,
    SVSpatialMetalColorView* colorView)
{
    const Clock::time_point start = Clock::now();
    if (!scene || !camera || !m_initialized
        || !SpatialCaptureFlags::isValidRequest(width, height, flags, frame != nullptr))
        return false;
    const bool labelled = SpatialCaptureFlags::isLabelled(flags);
    if (!prepareSpatialCapture(width, height, labelled))
        return false;

    SpatialCapture capture;
    capture.flags = flags;
    capture.frame = frame;
    {
        const RenderTargetPool savedPool = m_targets.current();
        const float savedViewportWidth = m_viewportWidth;
        const float savedViewportHeight = m_viewportHeight;
        const float savedAspect = camera->getAspectRatio();
        FrameDriver& driver = frameDriver();
        const FrameStatistics savedStatistics = driver.frameStatistics();
        const bool savedHdr = driver.isHdrInUse();
        // Restored in reverse order of saving, also when the frame throws.
        ScopedRestore restore([&] {
            m_targets.setCurrent(savedPool);
            m_viewportWidth = savedViewportWidth;
            m_viewportHeight = savedViewportHeight;
            camera->setAspectRatio(savedAspect);
            driver.frameStatistics() = savedStatistics;
            driver.setHdrInUse(savedHdr);
        });

        m_targets.setCurrent(RenderTargetPool::Sensor);
        m_viewportWidth = static_cast<float>(width);
        m_viewportHeight = static_cast<float>(height);
        renderScene(scene, camera, RenderOptions::forSpatialCapture(), &capture);
    }

    if (!capture.commandBuffer)
        return false;
    const Clock::time_point waitStart = Clock::now();
    capture.commandBuffer->waitUntilCompleted();
    const Clock::time_point waitEnd = Clock::now();
    if (capture.commandBuffer->status() != GPU::CommandBufferStatus::Completed)
        return false;

    GPU::Buffer* exportBuffer = getSpatialCaptureExportBuffer();
    auto* contents = exportBuffer ? static_cast<uint8_t*>(exportBuffer->contents()) : nullptr;
    if (!contents)
        return false;
    const SpatialExportLayout layout(width, height, labelled);

    if (timing) {
        const double gpuStart = capture.commandBuffer->gpuStartTime();
        const double gpuEnd = capture.commandBuffer->gpuEndTime();
        timing->cpu_ms = millisecondsSince(start, waitStart);
        timing->wait_ms = millisecondsSince(waitStart, waitEnd);
        timing->gpu_ms = gpuStart > 0.0 && gpuEnd > gpuStart ? (gpuEnd - gpuStart) * 1000.0 : -1.0;
    }
    if (view) {
        const auto channel = [&](uint32_t bit, uint64_t offset) -> const uint8_t* {
            return (flags & bit) != 0 ? contents + offset : nullptr;
        };
        view->version = 1;
        view->width = width;
        view->height = height;
        view->row_bytes = width * 4;
        view->channels = flags;
        view->camera_id = 0;
        view->producer = 2;
        view->tick = 0;
        view->state_hash = 0;
        view->color = channel(SpatialCaptureFlags::Color, layout.colorOffset());
        view->depth = reinterpret_cast<const float*>(channel(SpatialCaptureFlags::Depth, layout.depthOffset()));
        view->semantic = reinterpret_cast<const uint32_t*>(
            channel(SpatialCaptureFlags::FirstLabel, layout.firstLabelOffset()));
        view->entity = reinterpret_cast<const uint32_t*>(
            channel(SpatialCaptureFlags::SecondLabel, layout.secondLabelOffset()));
    }
    if (colorView) {
        colorView->version = 1;
        colorView->buffer = exportBuffer;
        colorView->offset = layout.colorOffset();
        colorView->length = layout.depthOffset();
    }
    return true;
}

} // namespace Solvarin
