// Spatial camera captures: one frame rendered into the capture target, its channels exported into a shared
// buffer and handed out once the GPU is done.
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Renderer.h"
#include "Scene/Components/Cameras/Camera.h"

#include <chrono>
#include <utility>

namespace Solvarin {

namespace {

using Clock = std::chrono::steady_clock;

// A floating-point duration keeps fractions of a millisecond.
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
    // Destructors are noexcept by default, so a restore that throws would end the program.
    ~ScopedRestore() { m_restore(); }
    // A copy would run the restore a second time when it is destroyed.
    ScopedRestore(const ScopedRestore&) = delete;
    ScopedRestore& operator=(const ScopedRestore&) = delete;

private:
    Restore m_restore;
};

} // namespace

SpatialCameraCapture& Renderer::spatialCameraCapture()
{
    return m_spatialCapture.get();
}

SpatialCameraCapture::SpatialCameraCapture(Renderer& renderer)
    : m_renderer(renderer)
{
}

bool SpatialCameraCapture::prepare(uint32_t width, uint32_t height, bool labelled)
{
    if (!m_resources.prepare(m_renderer.getDevice(), m_renderer.getShaderLibrary(), width, height, labelled))
        return false;
    // Handed over after the resources are ready, so the frame driver gets the texture that belongs
    // to this size. When preparation fails, the driver keeps what it had.
    m_renderer.frameDriver().setCaptureColorTexture(m_resources.colorTexture());
    return true;
}

bool SpatialCameraCapture::encode(
    GPU::CommandBuffer* commandBuffer, const Math::Matrix4x4& inverseProjection, uint32_t flags)
{
    if (!commandBuffer)
        return false;
    // Looked up at each call because capture() switches the pool before rendering; a reference
    // kept from earlier could name another pool's depth.
    const GPU::Ref<GPU::Texture>& depth = m_renderer.renderTargets().live().depthTexture;
    return m_resources.encode(*commandBuffer, depth, inverseProjection, flags);
}

bool SpatialCameraCapture::capture(Scene* scene, Camera* camera, uint32_t width, uint32_t height,
    uint32_t flags, SVSpatialCameraView* view, SVRuntimeCameraTiming* timing, const SpatialRenderFrame* frame,
    SVSpatialMetalColorView* colorView)
{
    // Taken before prepare(), so render_ms includes making the capture objects as well as
    // recording the frame.
    const Clock::time_point start = Clock::now();
    // Without a frame record, flags above 3 are refused: 5 (colour and first label) fails. A
    // 2048-wide request passes with flags 1 but fails with 3.
    if (!scene || !camera || !m_renderer.isInitialized()
        || !SpatialCaptureFlags::isValidRequest(width, height, flags, frame != nullptr))
        return false;
    // The check above guarantees a frame record whenever a label bit is set, so this agrees with
    // SpatialCapture::isLabelled().
    const bool labelled = SpatialCaptureFlags::isLabelled(flags);
    // Runs before any renderer state is changed, so a failure here has nothing to restore.
    if (!prepare(width, height, labelled))
        return false;

    SpatialCapture capture;
    capture.flags = flags;
    capture.frame = frame;
    {
        // This scope ends before the GPU wait, so the renderer has its own state back while the
        // thread blocks and on every return below. The saved values are declared before the guard
        // that refers to them and therefore outlive it.
        RenderTargetPools& targets = m_renderer.renderTargets();
        const RenderTargetPool savedPool = targets.current();
        const float savedViewportWidth = m_renderer.getViewportWidth();
        const float savedViewportHeight = m_renderer.getViewportHeight();
        const float savedAspect = camera->getAspectRatio();
        // A copy, not a reference: the capture frame may overwrite the driver's statistics.
        const FrameStatistics savedStatistics = m_renderer.frameDriver().getFrameStatistics();
        const bool savedHdr = m_renderer.frameDriver().isHdrInUse();
        // Restored in reverse order of saving, also when the frame throws. The view sizes are positive, so
        // setting them without `force` only stores them.
        ScopedRestore restore([&] {
            targets.setCurrent(savedPool);
            m_renderer.setViewportSize(savedViewportWidth, savedViewportHeight, false);
            camera->setAspectRatio(savedAspect);
            m_renderer.frameDriver().frameStatistics() = savedStatistics;
            m_renderer.frameDriver().setHdrInUse(savedHdr);
        });

        targets.setCurrent(RenderTargetPool::Sensor);
        m_renderer.setViewportSize(static_cast<float>(width), static_cast<float>(height), false);
        m_renderer.renderScene(scene, camera, RenderOptions::forSpatialCapture(), &capture);
    }

    // Stays null when the frame gave up or did not encode its export, so there is nothing to wait
    // for.
    if (!capture.commandBuffer)
        return false;
    const Clock::time_point waitStart = Clock::now();
    capture.commandBuffer->waitUntilCompleted();
    const Clock::time_point waitEnd = Clock::now();
    // The wait also ends for a command buffer that failed, so the status decides whether the
    // exported bytes can be used.
    if (capture.commandBuffer->status() != GPU::CommandBufferStatus::Completed)
        return false;

    GPU::Buffer* exportBuffer = this->exportBuffer();
    auto* contents = exportBuffer ? static_cast<uint8_t*>(exportBuffer->contents()) : nullptr;
    if (!contents)
        return false;
    // Must use the same size and labelled value as prepare(), or the offsets would not match the
    // exported data. At 640 x 480, depth starts at byte 1228800 and the second label at 3686400.
    const SpatialExportLayout layout(width, height, labelled);

    // The size, version and pose_ms fields are left as the caller set them.
    if (timing) {
        const double gpuStart = capture.commandBuffer->gpuStartTime();
        const double gpuEnd = capture.commandBuffer->gpuEndTime();
        timing->render_ms = millisecondsSince(start, waitStart);
        timing->wait_ms = millisecondsSince(waitStart, waitEnd);
        // GPU times are in seconds: 2.000 to 2.004 gives 4 ms. A zero start or an end not after
        // the start gives -1.
        timing->gpu_ms = gpuStart > 0.0 && gpuEnd > gpuStart ? (gpuEnd - gpuStart) * 1000.0 : -1.0;
    }
    if (view) {
        // A channel that was not requested becomes null. This matters for unlabelled captures,
        // whose buffer ends at 8n, exactly where the first label would begin.
        const auto channel = [&](uint32_t bit, uint64_t offset) -> const uint8_t* {
            return (flags & bit) != 0 ? contents + offset : nullptr;
        };
        view->version = 1;
        view->width = width;
        view->height = height;
        // Rows are tightly packed, and every channel uses 4 bytes per pixel, so one stride serves
        // all four: 2560 bytes at width 640.
        view->row_bytes = width * 4;
        view->channels = flags;
        view->camera_id = 0;
        view->producer = 2;
        view->tick = 0;
        view->state_hash = 0;
        view->color = channel(SpatialCaptureFlags::Color, layout.colorOffset());
        // The offsets are multiples of 4, which suits the float and 32-bit integer pointers.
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
        // Colour starts at 0 and depth follows directly, so the depth offset equals the colour
        // length, 4n.
        colorView->length = layout.depthOffset();
    }
    return true;
}

} // namespace Solvarin
