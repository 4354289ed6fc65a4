/*
 * Builds the shared fallback resources and fixed pipeline states that passes can bind when they
 * have nothing specific of their own, and holds them through shared pointers. The create methods
 * are independent of one another: each takes its device or loader as an argument, fills its own
 * members and leaves them null if creation returns null. The release methods are grouped
 * differently from the create methods, so one release can undo several creates. Resetting a member
 * drops only this object's share, so a copied reference elsewhere keeps the GPU object alive,
 * while a raw pointer from a getter does not.
 */
#include "Rendering/Targets/DefaultGPUObjects.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

constexpr size_t kProbeVolumeFallbackBytes = 288;

} // namespace

// The buffer and the cube array are made separately, so a null texture still leaves the buffer
// usable.
void DefaultGPUObjects::createProbeFallbacks(GPU::Device& device)
{
    const std::vector<uint8_t> zeros(kProbeVolumeFallbackBytes, 0);
    m_probeVolumeFallbackBuffer
        = device.newBuffer(zeros.data(), zeros.size(), GPU::ResourceOptions::StorageModeShared);

    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::TypeCubeArray;
    desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
    desc.width = desc.height = 1;
    // One array element is one whole cube, which is why six faces are uploaded below.
    desc.arrayLength = 1;
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    m_reflectionProbeFallbackTexture = device.newTexture(desc);
    if (!m_reflectionProbeFallbackTexture)
        return;
    const uint16_t zeroTexel[4] = {0, 0, 0, 0};
    // The face number goes in as the slice, 0 to 5, at mip 0. A texel is four 16-bit halves, so
    // both the row and the image stride are 8 bytes.
    for (uint32_t face = 0; face < 6; ++face)
        m_reflectionProbeFallbackTexture->replaceRegion(
            GPU::Region::make2D(0, 0, 1, 1), 0, face, zeroTexel, sizeof(zeroTexel), sizeof(zeroTexel));
}

// Unlike the probe fallbacks this texel can't be all zero: an alpha of 0 would mean no light gets
// through, and the scene behind the fog would go black.
void DefaultGPUObjects::createClearAirTable(GPU::Device& device)
{
    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::Type3D;
    desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
    desc.width = desc.height = desc.depth = 1;
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    m_clearAirTable = device.newTexture(desc);
    if (!m_clearAirTable)
        return;
    m_clearAirTable->setLabel("Clear Air Aerial Perspective");
    // Half floats: no in-scattered light, transmittance 1.
    const uint16_t texel[4] = {0, 0, 0, 0x3C00};
    m_clearAirTable->replaceRegion(
        GPU::Region {{0, 0, 0}, {1, 1, 1}}, 0, 0, texel, sizeof(texel), sizeof(texel));
}

// Without a device the current sampler stays in place. After a rebuild, raw pointers taken earlier
// from `materialSampler()` must be fetched again, as this object no longer holds the old sampler.
void DefaultGPUObjects::rebuildMaterialSampler(GPU::Device* device, int maxAnisotropy)
{
    if (!device)
        return;
    GPU::SamplerDescriptor desc;
    desc.minFilter = desc.magFilter = GPU::SamplerMinMagFilter::Linear;
    desc.sAddressMode = desc.tAddressMode = GPU::SamplerAddressMode::Repeat;
    desc.mipFilter = GPU::SamplerMipFilter::Linear;
    // The test for values below 2 comes before the cast, so a negative setting can't wrap to a
    // huge unsigned number. For example -4 and 0 give 1, 8 stays 8 and 64 gives 16.
    desc.maxAnisotropy = static_cast<uint32_t>(maxAnisotropy < 2 ? 1 : std::min(maxAnisotropy, 16));
    desc.label = "Material Sampler";
    // The old sampler goes only once the new one exists, so a rebuild always yields a distinct object.
    m_materialSampler = device->newSamplerState(desc);
}

// Leaves the material sampler alone, since that one depends on a setting and has its own rebuild
// method.
void DefaultGPUObjects::createSamplers(GPU::Device& device)
{
    GPU::SamplerDescriptor compare;
    compare.minFilter = compare.magFilter = GPU::SamplerMinMagFilter::Linear;
    compare.sAddressMode = compare.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    // The compare function makes this a comparison sampler: a lookup returns the result of a depth
    // test, not the stored depth.
    compare.compareFunction = GPU::CompareFunction::LessEqual;
    compare.lodMinClamp = 0.0f;
    compare.lodMaxClamp = 16.0f;
    compare.label = "Shadow Compare Sampler";
    m_shadowCompareSampler = device.newSamplerState(compare);

    GPU::SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = GPU::SamplerMinMagFilter::Linear;
    linear.mipFilter = GPU::SamplerMipFilter::Nearest;
    linear.sAddressMode = linear.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    linear.label = "Linear Clamp Sampler";
    m_linearClampSampler = device.newSamplerState(linear);

    GPU::SamplerDescriptor point;
    point.minFilter = point.magFilter = GPU::SamplerMinMagFilter::Nearest;
    point.mipFilter = GPU::SamplerMipFilter::Nearest;
    point.sAddressMode = point.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    point.label = "Point Clamp Sampler";
    m_pointClampSampler = device.newSamplerState(point);

    GPU::SamplerDescriptor water;
    water.minFilter = water.magFilter = GPU::SamplerMinMagFilter::Linear;
    water.mipFilter = GPU::SamplerMipFilter::Linear;
    water.sAddressMode = water.tAddressMode = GPU::SamplerAddressMode::Repeat;
    water.label = "Water Sampler";
    m_waterSampler = device.newSamplerState(water);
}

void DefaultGPUObjects::createTextures(TextureLoader& loader)
{
    m_whiteTexture = loader.createSolidTexture(1.0f, 1.0f, 1.0f, 1.0f, true);
    // With the usual decode of value * 2 - 1 this gives (0, 0, 1), a normal pointing straight out
    // of the surface. It is stored as linear data, since an sRGB decode would bend it.
    m_flatNormalTexture = loader.createSolidTexture(0.5f, 0.5f, 1.0f, 1.0f, false);
    m_blackTexture = loader.createSolidTexture(0.0f, 0.0f, 0.0f, 1.0f, false);
    m_transparentTexture = loader.createSolidTexture(0.0f, 0.0f, 0.0f, 0.0f, false);
    m_defaultHeightTexture = loader.createSolidTexture(0.5f, 0.5f, 0.5f, 1.0f, false);
    m_defaultSkyTexture = loader.createSolidTexture(0.18f, 0.2f, 0.26f, 1.0f, false);
}

void DefaultGPUObjects::createBillboardQuad()
{
    m_billboardQuadMesh = Mesh::CreatePlane(1.0f, 1.0f, 1, 1);
    // The check guards only the naming; a failed creation leaves the mesh null.
    if (m_billboardQuadMesh)
        m_billboardQuadMesh->setName("BillboardQuad");
}

// Red runs along x inside a tile, green runs down the rows and blue picks the tile. Each texel
// holds the colour it stands for, so grading through the table changes nothing beyond 8-bit
// rounding.
std::vector<uint8_t> DefaultGPUObjects::NeutralColorGradingPixels()
{
    constexpr uint32_t kSize = 32, kWidth = kSize * kSize;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kSize * 4);
    // Dividing by 31, not 32, makes the last point reach exactly 255. The division must be
    // floating point, as integer division would give 0 for each step below 31. For example 16
    // gives 131.6, rounded to 132.
    auto channel = [](uint32_t v) { return static_cast<uint8_t>(std::lround(v / 31.0 * 255.0)); };
    for (uint32_t g = 0; g < kSize; ++g) {
        for (uint32_t b = 0; b < kSize; ++b) {
            for (uint32_t x = 0; x < kSize; ++x) {
                // For red 1, green 2, blue 3 the texel index is 2 * 1024 + 3 * 32 + 1 = 2145, so
                // byte 8580, and the stored colour is (8, 16, 25, 255).
                uint8_t* texel = &pixels[(static_cast<size_t>(g) * kWidth + b * kSize + x) * 4];
                texel[0] = channel(x);
                texel[1] = channel(g);
                texel[2] = channel(b);
                texel[3] = 255;
            }
        }
    }
    return pixels;
}

void DefaultGPUObjects::createNeutralLut(TextureLoader& loader)
{
    // Must match the size built in `NeutralColorGradingPixels`, because the loader gets a bare
    // pointer with no length.
    constexpr int kWidth = 1024, kHeight = 32;
    const std::vector<uint8_t> pixels = NeutralColorGradingPixels();
    m_neutralLut = loader.createTextureFromRGBA8(
        "neutral_lut_32", pixels.data(), kWidth, kHeight, false, false, false, true);
}

// Serves both set-up and shutdown: the resets come before the device check, so a null device
// leaves the five states null.
void DefaultGPUObjects::buildDepthStencilStates(GPU::Device* device)
{
    m_depthStateLessEqualWrite.reset();
    m_depthStateLessEqualRead.reset();
    m_depthStateEqualRead.reset();
    m_depthStateLessRead.reset();
    m_depthStateAlways.reset();
    if (!device)
        return;
    auto make = [device](GPU::CompareFunction compare, bool write, const char* label) {
        GPU::DepthStencilDescriptor desc;
        desc.depthCompareFunction = compare;
        desc.depthWriteEnabled = write;
        desc.label = label;
        return device->newDepthStencilState(desc);
    };
    // The one state that writes depth. The read states test against depth already laid down:
    // LessEqual lets a surface at the same depth through, Less rejects it and Equal accepts
    // nothing else.
    m_depthStateLessEqualWrite = make(GPU::CompareFunction::LessEqual, true, "LessEqual Write");
    m_depthStateLessEqualRead = make(GPU::CompareFunction::LessEqual, false, "LessEqual Read");
    m_depthStateEqualRead = make(GPU::CompareFunction::Equal, false, "Equal Read");
    m_depthStateLessRead = make(GPU::CompareFunction::Less, false, "Less Read");
    m_depthStateAlways = make(GPU::CompareFunction::Always, false, "Always");
}

void DefaultGPUObjects::releaseProbeFallbacks()
{
    m_probeVolumeFallbackBuffer.reset();
    m_reflectionProbeFallbackTexture.reset();
    m_clearAirTable.reset();
}

// Also drops the material sampler, so bringing the full set back takes both `createSamplers` and
// `rebuildMaterialSampler`.
void DefaultGPUObjects::releaseSamplers()
{
    m_materialSampler.reset();
    m_shadowCompareSampler.reset();
    m_linearClampSampler.reset();
    m_pointClampSampler.reset();
    m_waterSampler.reset();
}

// Undoes `createTextures`, `createBillboardQuad` and `createNeutralLut` together.
void DefaultGPUObjects::releaseTextures()
{
    m_whiteTexture.reset();
    m_flatNormalTexture.reset();
    m_blackTexture.reset();
    m_transparentTexture.reset();
    m_defaultHeightTexture.reset();
    m_defaultSkyTexture.reset();
    m_billboardQuadMesh.reset();
    m_neutralLut.reset();
}

} // namespace Solvarin
