#pragma once

#include <cstdint>
#include <memory>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class ComputePipelineState;
class Device;
class Library;
class Texture;
} // namespace GPU

namespace Math {
struct Matrix4x4;
}

/// The renderer's capture objects: the colour target a capture frame renders into, the label target of
/// labelled captures, the shared export buffer and the two export kernels. Kept until a capture of another
/// size or layout needs new ones. Owned by the renderer's `SpatialCameraCapture`; engine thread only.
class SpatialCaptureResources {
public:
    /// Encoder label of the export pass.
    static constexpr const char* kExportLabel = "Spatial Camera Export";
    /// Shader library functions of the two layouts.
    static constexpr const char* kExportFunction = "spatial_camera_export";
    static constexpr const char* kLabelledExportFunction = "spatial_camera_export_labeled";

    /// Makes the layout's kernel on first use, then the textures and buffer unless the colour texture has
    /// this size already (and, for `labelled`, the label texture exists). New objects replace the old ones
    /// only when all could be made. False, keeping what was there, when the kernel or an object cannot be
    /// made (no message).
    bool prepare(GPU::Device* device, GPU::Library* library, uint32_t width, uint32_t height, bool labelled);

    /// Encodes the export pass into `commandBuffer`: colour from the capture colour texture, linear depth from
    /// `depthTexture` through the (2,2), (2,3), (3,2), (3,3) elements (row, column) of `inverseProjection`,
    /// and for labelled `flags` the two label channels. False, encoding nothing, when `depthTexture` is not
    /// the size of the colour texture, or the objects of the layout are missing.
    bool encode(GPU::CommandBuffer& commandBuffer, const std::shared_ptr<GPU::Texture>& depthTexture,
        const Math::Matrix4x4& inverseProjection, uint32_t flags);

    /// Drops every object (renderer shutdown).
    void release();

    const std::shared_ptr<GPU::Texture>& colorTexture() const { return m_colorTexture; }
    /// Null until a labelled capture was prepared.
    const std::shared_ptr<GPU::Texture>& labelTexture() const { return m_labelTexture; }
    const std::shared_ptr<GPU::Buffer>& exportBuffer() const { return m_exportBuffer; }
    const std::shared_ptr<GPU::ComputePipelineState>& exportPipeline(bool labelled) const
    {
        return labelled ? m_labelledPipeline : m_pipeline;
    }

private:
    std::shared_ptr<GPU::Texture> m_colorTexture;
    std::shared_ptr<GPU::Texture> m_labelTexture;
    std::shared_ptr<GPU::Buffer> m_exportBuffer;
    std::shared_ptr<GPU::ComputePipelineState> m_pipeline;
    std::shared_ptr<GPU::ComputePipelineState> m_labelledPipeline;
};

} // namespace Solvarin
