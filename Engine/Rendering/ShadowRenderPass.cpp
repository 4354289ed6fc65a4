/*
 * Creates and releases the GPU objects that shadow rendering draws into and samples from: two
 * depth atlases, the inset frame buffers, two depth states and a sampler. Initialisation stops
 * with false when there is no device or an atlas cannot be created. Shutdown drops every reference
 * taken here and also runs from the destructor.
 */
#include "Rendering/ShadowRenderPass.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <cstdio>
#include <vector>

namespace Solvarin {

namespace {

GPU::TextureDescriptor depthTarget(uint32_t size, uint32_t layers)
{
    GPU::TextureDescriptor desc;
    // A layer count of 0 or 1 gives a plain 2D texture, not an array of one, so the texture type a
    // shader must bind depends on the count.
    desc.textureType = layers > 1 ? GPU::TextureType::Type2DArray : GPU::TextureType::Type2D;
    desc.pixelFormat = GPU::PixelFormat::Depth16Unorm;
    desc.width = desc.height = size;
    desc.arrayLength = layers > 1 ? layers : 1;
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
    // Private storage is reachable by the GPU alone; depth gets in by rendering, not by CPU
    // writes.
    desc.storageMode = GPU::StorageMode::Private;
    return desc;
}

} // namespace

ShadowRenderPass::~ShadowRenderPass()
{
    shutdown();
}

bool ShadowRenderPass::initialize(const GPU::Ref<GPU::Device>& device, uint32_t atlasSize,
    uint32_t layerCount, const GPU::Ref<GPU::Library>& library)
{
    if (!device)
        return false;
    // Stored before anything is created, so after a failed atlas these references and any finished
    // texture stay held until shutdown.
    m_device = device;
    m_library = library;
    m_atlasSize = atlasSize;
    m_atlasLayers = layerCount;

    m_atlasTexture = device->newTexture(depthTarget(atlasSize, layerCount));
    if (!m_atlasTexture) {
        Log::write(LogLevel::Error, "Failed to create shadow atlas texture");
        return false;
    }
    m_atlasTexture->setLabel("Shadow Atlas");
    m_insetAtlasTexture = device->newTexture(depthTarget(kInsetAtlasSize, 1));
    if (!m_insetAtlasTexture) {
        Log::write(LogLevel::Error, "Failed to create inset shadow atlas texture");
        return false;
    }
    m_insetAtlasTexture->setLabel("Inset Shadow Atlas");

    // The buffers start zeroed, so a read before the first write sees zeros.
    const std::vector<uint8_t> zeros(kInsetFrameBufferBytes, 0);
    for (auto& buffer : m_insetFrameBuffers)
        buffer = device->newBuffer(zeros.data(), zeros.size(), GPU::ResourceOptions::StorageModeShared);
    // Shares slot 0 rather than copying it, which is why shutdown must reset this reference as
    // well as the array.
    m_currentInsetFrameBuffer = m_insetFrameBuffers[0];

    GPU::DepthStencilDescriptor lessEqual;
    lessEqual.depthCompareFunction = GPU::CompareFunction::LessEqual;
    lessEqual.depthWriteEnabled = true;
    m_depthLessEqual = device->newDepthStencilState(lessEqual);
    // Overwrites the stored depth whatever its value, where the state above keeps the nearer one.
    GPU::DepthStencilDescriptor always;
    always.depthCompareFunction = GPU::CompareFunction::Always;
    always.depthWriteEnabled = true;
    m_depthAlways = device->newDepthStencilState(always);

    GPU::SamplerDescriptor sampler;
    sampler.minFilter = sampler.magFilter = GPU::SamplerMinMagFilter::Linear;
    sampler.mipFilter = GPU::SamplerMipFilter::Linear;
    sampler.sAddressMode = sampler.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    sampler.maxAnisotropy = 8;
    sampler.lodMinClamp = 0.0f;
    sampler.lodMaxClamp = 16.0f;
    m_shadowSampler = device->newSamplerState(sampler);
    return true;
}

void ShadowRenderPass::shutdown()
{
    // Resetting an empty reference does nothing, so an explicit call followed by the destructor's
    // is harmless.
    m_currentInsetFrameBuffer.reset();
    for (auto& buffer : m_insetFrameBuffers)
        buffer.reset();
    m_atlasTexture.reset();
    m_insetAtlasTexture.reset();
    m_depthLessEqual.reset();
    m_depthAlways.reset();
    m_shadowSampler.reset();
    m_library.reset();
    m_device.reset();
}

} // namespace Solvarin
