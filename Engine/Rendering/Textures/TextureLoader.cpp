/*
 * Creates the built-in one-texel textures and holds the small switch and memory-logging helpers. A
 * colour goes through SolidTexel to four bytes, createTexelTexture uploads them, and
 * createSolidTexture wraps the result in a Texture2D and publishes it to the debug registry.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Core/EnvironmentSwitches.h"
#include "Core/Log.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Textures/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Solvarin {

bool IsTextureSwitchOn(const char* variable)
{
    return EnvironmentSwitches::isOn(EnvironmentSwitches::valueOf(variable));
}

void LogTextureMemory(
    const std::string& label, uint32_t width, uint32_t height, uint32_t mips, uint64_t bytes)
{
    // Tested before any formatting, so a disabled switch costs no string building.
    if (!EnvironmentSwitches::isOn(EnvironmentSwitches::get(&EnvironmentSwitches::texMemDebug)))
        return;
    char mb[64];
    // Divides by 1024 * 1024: 4194304 bytes print as "4.00".
    std::snprintf(mb, sizeof(mb), "%.2f", static_cast<double>(bytes) / 1048576.0);
    Log::error("TextureMem",
        label + ' ' + std::to_string(width) + 'x' + std::to_string(height) + " mips=" + std::to_string(mips)
            + " bytes=" + std::to_string(bytes) + " (~" + mb + " MB)");
}

uint8_t TextureLoader::SolidChannelByte(float value)
{
    // NaN has to be caught here because std::min would pass it on, and converting it to an integer
    // is undefined.
    if (std::isnan(value) || value < 0.0f)
        return 0;
    // Adding 0.5 before truncation rounds to nearest: 0.5 gives 128.0 and so 128, while 1 and
    // above give 255.5 and so 255.
    return static_cast<uint8_t>(std::min(value, 1.0f) * 255.0f + 0.5f);
}

std::array<uint8_t, 4> TextureLoader::SolidTexel(float r, float g, float b, float a)
{
    return {SolidChannelByte(r), SolidChannelByte(g), SolidChannelByte(b), SolidChannelByte(a)};
}

// Uses m_Device without a test; createSolidTexture checks it before calling.
std::shared_ptr<GPU::Texture> TextureLoader::createTexelTexture(
    const std::array<uint8_t, 4>& texel, bool srgb)
{
    // The texel bytes are the same for both formats; the choice decides whether sampling decodes
    // them from sRGB to linear.
    auto desc = GPU::TextureDescriptor::texture2D(
        srgb ? GPU::PixelFormat::RGBA8Unorm_sRGB : GPU::PixelFormat::RGBA8Unorm, 1, 1, false);
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    std::shared_ptr<GPU::Texture> texture = m_Device->newTexture(desc);
    if (!texture)
        return nullptr;
    texture->replaceRegion(GPU::Region::make2D(0, 0, 1, 1), 0, texel.data(), 4);
    texture->setLabel("builtin://solid");
    return texture;
}

std::shared_ptr<Texture2D> TextureLoader::createSolidTexture(float r, float g, float b, float a, bool srgb)
{
    if (!m_Device)
        return nullptr;
    const std::array<uint8_t, 4> texel = SolidTexel(r, g, b, a);
    std::shared_ptr<GPU::Texture> gpuTexture = createTexelTexture(texel, srgb);
    if (!gpuTexture) {
        Log::error("TextureLoader", "Failed to create solid color texture");
        return nullptr;
    }
    LogTextureMemory("SolidRGBA8", 1, 1, 1, 4);

    auto texture = std::make_shared<Texture2D>();
    texture->handle = std::move(gpuTexture);
    texture->width = 1;
    texture->height = 1;
    texture->mipLevels = 1;
    // One texel of four one-byte channels.
    texture->payloadBytes = 4;
    texture->srgb = srgb ? 1 : 0;
    texture->setPath("builtin://solid");
    texture->residentQuality = 3;
    // Comes last because the registry copies the fields as they are now; without the handle set,
    // the record would count 0 bytes.
    texture->updateDebugRegistry();
    return texture;
}

std::shared_ptr<Texture2D> TextureLoader::createFlatNormalTexture()
{
    // Encodes a normal pointing straight out of the surface. It is created as linear because the
    // channels hold a direction, which sRGB decoding would bend.
    return createSolidTexture(0.5f, 0.5f, 1.0f, 1.0f, false);
}

} // namespace Solvarin
