/*
 * Keeps a texture's handle, source layout and path in step with its debug registry record. Each
 * setter changes the members first and then refreshes the record, which the destructor removes.
 * ComputeFirstResidentMip turns a source size and quality tier into the top mip to keep, and
 * hasEquivalentResidency runs it again to compare a tier with what is resident. The statistics are
 * built from registry records, not from the textures.
 */
#include "Rendering/Textures/Texture2D.h"

#include "Core/Log.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace Solvarin {
namespace {

std::string megabytes(uint64_t bytes)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

} // namespace

bool Texture2D::isEditableRGBA8() const
{
    if (!handle)
        return false;
    const GPU::PixelFormat format = handle->pixelFormat();
    return format == GPU::PixelFormat::RGBA8Unorm || format == GPU::PixelFormat::RGBA8Unorm_sRGB;
}

uint32_t ComputeFirstResidentMip(uint32_t width, uint32_t height, uint32_t mipCount, int quality)
{
    if (mipCount <= 1)
        return 0;
    // Lower tiers count as -2, so the shift below never gets a negative count.
    quality = std::max(quality, -2);
    if (quality >= 3)
        return 0;
    // Tier 0 allows 1024 texels: a 4096x2048 source with 13 mips is halved twice to 1024x512 and
    // gives mip 2. With only 2 mips the loop stops at mip 1, still above the limit.
    const uint32_t allowed = 256u << (quality + 2);
    uint32_t mip = 0;
    while (std::max(width, height) > allowed) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++mip;
        if (mip >= mipCount - 1)
            return mipCount - 1;
    }
    return mip;
}

Texture2D::Texture2D()
{
    updateDebugRegistry();
}

Texture2D::~Texture2D()
{
    // The record goes first, so the registry no longer lists this texture when its GPU texture is
    // released.
    TextureDebugRegistry::remove(this);
    handle.reset();
}

void Texture2D::setSourceMipLayout(
    uint32_t width_, uint32_t height_, uint32_t mipLevels_, uint32_t firstResidentMip_)
{
    sourceWidth = width_;
    sourceHeight = height_;
    // Raising 0 to 1 keeps the subtraction on the next line from wrapping around.
    sourceMipLevels = std::max(mipLevels_, 1u);
    firstResidentMip = std::min(firstResidentMip_, sourceMipLevels - 1);
    hasSourceLayout = width_ != 0 && height_ != 0;
    updateDebugRegistry();
}

bool Texture2D::hasEquivalentResidency(int quality) const
{
    if (!hasSourceLayout)
        return residentQuality == std::clamp(quality, -2, 3);
    // Different tiers can match: a 512x512 source keeps mip 0 at every tier from -1 up.
    return firstResidentMip == ComputeFirstResidentMip(sourceWidth, sourceHeight, sourceMipLevels, quality);
}

// Size, mip count and payload bytes keep their old values; a caller that changes them must refresh
// the registry again.
void Texture2D::setHandle(std::shared_ptr<GPU::Texture> texture)
{
    if (texture == handle)
        return;
    std::shared_ptr<GPU::Texture> previous = std::move(handle);
    handle = std::move(texture);
    updateDebugRegistry();
    previous.reset();
}

std::shared_ptr<GPU::Texture> Texture2D::exchangeHandle(std::shared_ptr<GPU::Texture> texture)
{
    // Null is also returned after a swap when no handle was held before.
    if (texture == handle)
        return nullptr;
    std::shared_ptr<GPU::Texture> previous = std::move(handle);
    handle = std::move(texture);
    updateDebugRegistry();
    return previous;
}

std::shared_ptr<GPU::Texture> Texture2D::exchangeSharedHandle(const std::shared_ptr<GPU::Texture>& texture)
{
    if (texture == handle)
        return nullptr;
    std::shared_ptr<GPU::Texture> previous = std::move(handle);
    handle = texture;
    updateDebugRegistry();
    return previous;
}

void Texture2D::setPath(const std::string& path_)
{
    path = path_;
    // An empty path leaves the GPU label as it was.
    if (handle && !path.empty())
        handle->setLabel(path);
    updateDebugRegistry();
}

void Texture2D::updateDebugRegistry() const
{
    TextureDebugRegistry::update(*this);
}

TextureLiveStats Texture2D::getLiveStats()
{
    return TextureDebugRegistry::liveStats();
}

void Texture2D::logLiveStats(const std::string& label, uint64_t maxEntries)
{
    std::vector<TextureDebugRecord> records = TextureDebugRegistry::snapshot();
    uint64_t total = 0;
    for (const auto& record : records)
        total += record.approxBytes;

    std::ostringstream out;
    out << "[TextureStats] " << label << " liveTextures=" << records.size() << " approxBytes=" << total
        << " (~" << megabytes(total) << " MB)\n";

    std::sort(records.begin(), records.end(), [](const TextureDebugRecord& a, const TextureDebugRecord& b) {
        if (a.approxBytes != b.approxBytes)
            return a.approxBytes > b.approxBytes;
        return a.path < b.path;
    });
    // The limit cuts only the list, so the summary still totals every record; 0 prints the summary
    // alone.
    const uint64_t shown = std::min<uint64_t>(records.size(), maxEntries);
    for (uint64_t i = 0; i < shown; ++i) {
        const TextureDebugRecord& r = records[i];
        out << "  [TextureStats] #" << (i + 1) << ' ' << (r.path.empty() ? "<unnamed>" : r.path) << ' '
            << r.width << 'x' << r.height << " mips=" << r.mipLevels << " approx=" << megabytes(r.approxBytes)
            << " MB" << (r.srgb ? " srgb" : " linear") << '\n';
    }
    std::string text = out.str();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    Log::write(LogLevel::Error, text);
}

} // namespace Solvarin
