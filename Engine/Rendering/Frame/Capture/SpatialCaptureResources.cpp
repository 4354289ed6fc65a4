/*
 * Holds the GPU objects of a spatial capture from one capture to the next and encodes the compute
 * pass that gathers colour, depth and optional labels into one buffer. prepare has to succeed for
 * the wanted size and layout before encode can work, since encode creates nothing and only checks
 * what exists. Both take sizes and offsets from SpatialExportLayout, so allocation and binding
 * follow the same arithmetic.
 */
#include "Rendering/Frame/Capture/SpatialCaptureResources.h"

#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"

#include <array>

namespace Solvarin {

namespace {

std::shared_ptr<GPU::Texture> newCaptureTexture(
    GPU::Device& device, GPU::PixelFormat format, uint32_t width, uint32_t height, uint32_t usage)
{
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
    desc.usage = usage;
    // Private memory is out of the CPU's reach; the pixels get there only through the shared
    // export buffer.
    desc.storageMode = GPU::StorageMode::Private;
    return device.newTexture(desc);
}

} // namespace

bool SpatialCaptureResources::prepare(
    GPU::Device* device, GPU::Library* library, uint32_t width, uint32_t height, bool labelled)
{
    if (!device || width == 0 || height == 0)
        return false;

    // A reference, so the pipeline built below lands in the member of the requested layout and the
    // other layout's pipeline stays as it is.
    auto& pipeline = labelled ? m_labelledPipeline : m_pipeline;
    if (!pipeline) {
        // The library is needed only while the pipeline is missing; later calls may pass null.
        if (!library)
            return false;
        auto function = library->newFunction(labelled ? kLabelledExportFunction : kExportFunction);
        if (!function)
            return false;
        std::string error;
        pipeline = device->newComputePipelineState(function, &error);
        if (!pipeline)
            return false;
    }

    // After a labelled capture, a plain one of the same size stops here and keeps the label
    // texture and the larger buffer. A labelled request after a plain one of the same size falls
    // through and remakes all three objects, colour included.
    if (m_colorTexture && m_colorTexture->width() == width && m_colorTexture->height() == height
        && (!labelled || m_labelTexture))
        return true;

    constexpr uint32_t kReadTarget = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
    auto color = newCaptureTexture(*device, GPU::PixelFormat::BGRA8Unorm, width, height, kReadTarget);
    std::shared_ptr<GPU::Texture> label;
    if (labelled)
        label = newCaptureTexture(*device, GPU::PixelFormat::RGBA32Uint, width, height, kReadTarget);
    const SpatialExportLayout layout(width, height, labelled);
    auto buffer = device->newBuffer(
        static_cast<size_t>(layout.bufferSize()), GPU::ResourceOptions::StorageModeShared);
    if (!color || (labelled && !label) || !buffer)
        return false;

    color->setLabel("Spatial Camera Color");
    if (label)
        label->setLabel("Spatial Camera Labels");
    buffer->setLabel("Spatial Camera Export");
    // A frame still in flight keeps the old objects alive through its command buffer.
    m_colorTexture = std::move(color);
    // Null for a plain capture. As colour and label are replaced together, a label texture that
    // exists has the colour texture's size, which is why the reuse test above checks only its
    // presence.
    m_labelTexture = std::move(label);
    m_exportBuffer = std::move(buffer);
    return true;
}

bool SpatialCaptureResources::encode(GPU::CommandBuffer& commandBuffer,
    const std::shared_ptr<GPU::Texture>& depthTexture, const Math::Matrix4x4& inverseProjection,
    uint32_t flags)
{
    if (!m_colorTexture || !depthTexture || !m_exportBuffer)
        return false;
    const uint32_t width = m_colorTexture->width();
    const uint32_t height = m_colorTexture->height();
    if (depthTexture->width() != width || depthTexture->height() != height)
        return false;
    const bool labelled = SpatialCaptureFlags::isLabelled(flags);
    const auto& pipeline = exportPipeline(labelled);
    const SpatialExportLayout layout(width, height, labelled);
    // A plain capture may run on the larger buffer of an earlier labelled one, never the other way round.
    if (!pipeline || (labelled && !m_labelTexture) || m_exportBuffer->length() < layout.bufferSize())
        return false;

    // Every check on the inputs comes before this, because an encoder once opened must be ended
    // before the command buffer can take another.
    GPU::ComputeCommandEncoder* encoder = commandBuffer.computeCommandEncoder();
    if (!encoder)
        return false;
    encoder->setLabel(kExportLabel);
    encoder->setComputePipelineState(pipeline);
    encoder->setTexture(m_colorTexture, 0);
    encoder->setTexture(depthTexture, 1);
    encoder->setBuffer(m_exportBuffer, static_cast<size_t>(layout.colorOffset()), 0);
    encoder->setBuffer(m_exportBuffer, static_cast<size_t>(layout.depthOffset()), 1);
    const std::array<float, 4> depthTerms {inverseProjection(2, 2), inverseProjection(2, 3),
        inverseProjection(3, 2), inverseProjection(3, 3)};
    encoder->setBytes(depthTerms.data(), sizeof(depthTerms), 2);
    encoder->setBytes(&flags, sizeof(flags), 3);
    if (labelled) {
        encoder->setTexture(m_labelTexture, 2);
        encoder->setBuffer(m_exportBuffer, static_cast<size_t>(layout.firstLabelOffset()), 4);
        encoder->setBuffer(m_exportBuffer, static_cast<size_t>(layout.secondLabelOffset()), 5);
    }
    // Rounds up so that edge pixels get a group: 1920 x 1083 gives 240 x 136 groups, which cover
    // 1088 rows. The kernel therefore also runs at positions past the edge.
    encoder->dispatchThreadgroups({(width + 7) / 8, (height + 7) / 8, 1}, {8, 8, 1});
    encoder->endEncoding();
    return true;
}

void SpatialCaptureResources::release()
{
    // The pipelines go too, so the next prepare needs a library again.
    m_colorTexture.reset();
    m_labelTexture.reset();
    m_exportBuffer.reset();
    m_pipeline.reset();
    m_labelledPipeline.reset();
}

} // namespace Solvarin
