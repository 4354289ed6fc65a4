/*
 * Turns a KTX2 file into a Texture2D whose GPU texture holds just the mips that the loader's
 * quality tier keeps resident. loadKTX2Texture reads the file and splits the work: Basis payloads,
 * and bytes that do not open as KTX2, go to loadBasisKtx2, while the rest are uploaded from their
 * stored levels. On both paths ASTC is uploaded as it is if the device supports the format and
 * decoded to plain texels on the CPU otherwise. A failure at any step returns null, and a partly
 * filled GPU texture is dropped with it. The Basis path also tracks its peak staging memory per
 * thread.
 */
#include "Rendering/Textures/TextureLoader.h"

#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/BasisTranscoder.h"
#include "Assets/Textures/Ktx2File.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoaderDetail.h"

#include <algorithm>

namespace Solvarin {

namespace {

// Transcoded level bytes the calling thread's last Basis load held at once.
thread_local uint64_t t_basisStagingPeak = 0;

// Level bytes decoded on the CPU for a device without the ASTC format.
std::optional<std::vector<uint8_t>> decodeAstcLevel(const Ktx2LevelData& level, bool hdr, bool srgb)
{
    const std::span<const uint8_t> blocks(level.data(), level.size());
    if (hdr) {
        // HDR blocks go to half floats, as 8-bit channels would clip values above 1.
        auto half = AstcCodec::decodeToRgba16F(blocks, level.width, level.height);
        if (!half)
            return std::nullopt;
        // The decoder's elements are 16 bits wide, so the byte count is size() times two; the copy
        // gives both branches the same byte vector to return.
        const auto* bytes = reinterpret_cast<const uint8_t*>(half->data());
        return std::vector<uint8_t>(bytes, bytes + half->size() * sizeof(uint16_t));
    }
    return AstcCodec::decodeToRgba8(
        blocks, level.width, level.height, srgb ? AstcProfile::LdrSrgb : AstcProfile::Ldr);
}

} // namespace

// Reports on the calling thread alone, so a load done on another thread does not show here. The
// value is reset when a Basis load starts, so a load refused before transcoding leaves 0.
uint64_t LastBasisStagingPeakBytes()
{
    return t_basisStagingPeak;
}

std::shared_ptr<Texture2D> TextureLoader::loadBasisKtx2(
    std::span<const uint8_t> bytes, const std::string& path, bool srgb, const std::string& sourcePath)
{
    t_basisStagingPeak = 0;
    const std::optional<Ktx2File> file = Ktx2File::open(bytes);
    // Layer counts 0 and 1 both pass as a plain 2D texture, and a cubemap is caught by its face
    // count. A true result has already been logged, so the caller just returns.
    const auto arrayOrCube = [&](uint32_t layers, uint32_t faces) {
        if (layers <= 1 && faces < 2)
            return false;
        Log::error("TextureLoader", "KTX2 arrays/cubemaps not supported yet: " + path);
        return true;
    };
    // The transcoder takes no HDR payload: such a file is refused for what it is, not as a bad one.
    if (file && file->isBasisHdr()) {
        if (!arrayOrCube(file->header().layerCount, file->header().faceCount))
            Log::error("TextureLoader", "KTX2 HDR textures not supported yet: " + path);
        return nullptr;
    }
    // Bytes that Ktx2File::open rejected reach this check too, since loadKTX2Texture forwards
    // them; the refusal text puts the reason into the log line.
    if (const std::string refusal = Ktx2File::basisRefusal(bytes); !refusal.empty()) {
        Log::error("TextureLoader", "Invalid KTX2 file: " + path + " (" + refusal + ")");
        return nullptr;
    }
    const auto basis = BasisTranscoder::open(bytes);
    if (!basis) {
        Log::error("TextureLoader", "KTX2 transcoder init failed: " + path + " (" + basis.error() + ")");
        return nullptr;
    }
    if (arrayOrCube(basis->layerCount(), basis->faceCount()))
        return nullptr;
    const uint32_t levels = basis->levelCount();
    const Ktx2Header& header = basis->header();
    // Levels before this one are neither transcoded nor uploaded. With 11 levels and first = 2,
    // the GPU texture gets 9 mips and file level 2 becomes its mip 0.
    const uint32_t first = ComputeFirstResidentMip(header.pixelWidth, header.pixelHeight, levels, m_TextureQuality);
    // The caller's srgb flag alone decides the colour space here, both for the format and for
    // texture->srgb below.
    const uint32_t nativeFormat = srgb ? 186 : 204;
    // A device without ASTC gets the texels decoded straight from the Basis blocks.
    const bool decodeOnCpu = !m_Device->supportsPixelFormat(static_cast<GPU::PixelFormat>(nativeFormat));
    const uint32_t uploadFormat = decodeOnCpu ? (srgb ? kRgba8Srgb : kRgba8Unorm) : nativeFormat;
    uint64_t held = 0;
    // held grows here and shrinks in the upload loop, so the peak is the largest sum alive at
    // once. Levels of 1048576 and 262144 bytes give a peak of 1048576, because the first is
    // released before the second is made.
    const auto transcode = [&](uint32_t level) {
        auto data = decodeOnCpu ? basis->decodeRgba8(level) : basis->transcodeAstc4x4(level);
        if (!data)
            Log::error("TextureLoader",
                "KTX2 transcode failed for level " + std::to_string(level) + ": " + path + " (" + data.error() + ")");
        else {
            held += data->size();
            t_basisStagingPeak = std::max(t_basisStagingPeak, held);
        }
        return data;
    };
    // The largest resident level is transcoded before the GPU texture is made: a few bytes claiming a huge
    // size are refused by the transcoder without the texture's memory ever being asked for. The rest follow
    // one at a time, each freed once uploaded, so no more than one level's texels are held beside the texture.
    auto data = transcode(first);
    if (!data)
        return nullptr;
    const Ktx2Extent top = basis->levelExtent(first);
    // The texture is sized by the first resident level, not by the file's full dimensions.
    std::shared_ptr<GPU::Texture> gpu = newTexture2D(uploadFormat, top.width, top.height, levels - first);
    if (!gpu) {
        Log::error("TextureLoader", "Failed to create KTX2 Metal texture: " + path);
        return nullptr;
    }
    uint64_t totalBytes = 0;
    for (uint32_t level = first; level < levels; ++level) {
        // The first level is already in data from the call above; only later ones are transcoded
        // here.
        if (level > first && !(data = transcode(level)))
            return nullptr;
        const Ktx2Extent size = basis->levelExtent(level);
        // Bytes per row of texels, or per row of 4x4 blocks at 16 bytes each, with a partial block
        // rounded up. A width of 10 gives 40 bytes as RGBA8 and 3 * 16 = 48 as ASTC; a width of 1
        // still needs one whole block.
        const size_t rowBytes = decodeOnCpu ? size_t(size.width) * 4 : size_t((size.width + 3) / 4) * 16;
        gpu->replaceRegion(GPU::Region::make2D(0, 0, size.width, size.height), level - first, data->data(), rowBytes);
        totalBytes += data->size();
        // The size has to be taken off before the swap below empties the vector.
        held -= data->size();
        // Swapping with a temporary gives the memory back at once; clear() would keep the
        // capacity.
        std::vector<uint8_t>().swap(data.value());
    }
    LogTextureMemory("KTX2/ASTC4x4", top.width, top.height, levels - first, totalBytes);

    auto texture = std::make_shared<Texture2D>();
    texture->setHandle(std::move(gpu));
    texture->width = top.width;
    texture->height = top.height;
    texture->mipLevels = levels - first;
    texture->payloadBytes = totalBytes;
    texture->residentQuality = m_TextureQuality;
    texture->srgb = srgb ? 1 : 0;
    // Records the file's full size and level count beside the resident ones set above.
    texture->setSourceMipLayout(header.pixelWidth, header.pixelHeight, levels, first);
    texture->setPath(sourcePath.empty() ? path : sourcePath);
    return texture;
}

// Entry point for KTX2 paths: reads the whole file, then picks the route by payload kind.
// sourcePath, if given, becomes the texture's recorded path in place of the file that was read.
std::shared_ptr<Texture2D> TextureLoader::loadKTX2Texture(
    const std::string& path, bool srgb, const std::string& sourcePath)
{
    if (!m_Device)
        return nullptr;
    std::vector<uint8_t> bytes;
    // An empty file is read, so that its refusal says what it is.
    const FileReadStatus read = ReadFileBytesWithStatus(path, bytes);
    if (read != FileReadStatus::Read && read != FileReadStatus::Empty) {
        Log::error("TextureLoader", "Failed to read KTX2 file: " + path);
        return nullptr;
    }
    const std::optional<Ktx2File> file = Ktx2File::open(bytes);
    if (!file || file->payloadKind() == Ktx2PayloadKind::Basis)
        return loadBasisKtx2(bytes, path, srgb, sourcePath);
    // The layout is checked before header sizes and level data are put to use.
    if (!file->validateLayout(path).empty())
        return nullptr;

    const Ktx2Header& header = file->header();
    const bool astc = file->payloadKind() == Ktx2PayloadKind::NativeAstc;
    const bool hdr = file->isAstcHdr();
    const uint32_t first
        = ComputeFirstResidentMip(header.pixelWidth, header.pixelHeight, header.levelCount, m_TextureQuality);
    // Every level is checked (and decompressed) before anything is allocated on the GPU.
    const Ktx2ResidentLevels resident = file->readResidentLevels(first, path);
    // The empty case must stop here, because front() is called on the levels below.
    if (!resident.ok() || resident.levels.empty())
        return nullptr;

    const uint32_t nativeFormat = file->metalPixelFormat(srgb);
    // Only ASTC has a CPU fallback; other payloads keep their native format.
    const bool decodeOnCpu
        = astc && !m_Device->supportsPixelFormat(static_cast<GPU::PixelFormat>(nativeFormat));
    const uint32_t uploadFormat = !decodeOnCpu
        ? nativeFormat
        : (hdr ? kRgba16Float : (file->isAstcSrgb() ? kRgba8Srgb : kRgba8Unorm));
    const uint32_t levelCount = static_cast<uint32_t>(resident.levels.size());
    const uint32_t width = resident.levels.front().width;
    const uint32_t height = resident.levels.front().height;

    std::shared_ptr<GPU::Texture> gpu = newTexture2D(uploadFormat, width, height, levelCount);
    if (!gpu) {
        if (astc)
            Log::error("TextureLoader",
                std::string("Failed to create native ") + (hdr ? "ASTC HDR" : "ASTC LDR")
                    + " Metal texture: " + path);
        return nullptr;
    }

    uint64_t totalBytes = 0;
    // resident.levels starts at the first resident mip, so j is the GPU mip index with no offset.
    for (uint32_t j = 0; j < levelCount; ++j) {
        const Ktx2LevelData& level = resident.levels[j];
        const GPU::Region region = GPU::Region::make2D(0, 0, level.width, level.height);
        if (decodeOnCpu) {
            const auto texels = decodeAstcLevel(level, hdr, file->isAstcSrgb());
            if (!texels) {
                Log::error("TextureLoader", "Native ASTC CPU decode failed: " + path);
                return nullptr;
            }
            // Four channels of 2 bytes or of 1 byte: a 256-wide level has rows of 2048 bytes in
            // HDR and 1024 in LDR.
            gpu->replaceRegion(region, j, texels->data(), size_t(level.width) * (hdr ? 8 : 4));
            // Counts what was uploaded, not what the file stores: a 16-byte 4x4 block becomes 64
            // bytes as RGBA8 or 128 as RGBA16F.
            totalBytes += texels->size();
        } else {
            gpu->replaceRegion(region, j, level.data(), level.bytesPerRow);
            totalBytes += level.size();
        }
    }

    if (astc && isKtx2DebugEnabled())
        Log::error("TextureLoader",
            std::string("Native ") + (hdr ? "ASTC HDR" : "ASTC LDR") + " direct upload " + path
                + " sourceMips=" + std::to_string(header.levelCount)
                + " residentMips=" + std::to_string(levelCount) + " firstMip=" + std::to_string(first)
                + " zstd=" + (header.supercompressionScheme == 2 ? "yes" : "no"));
    LogTextureMemory(file->memoryLabel(), width, height, levelCount, totalBytes);

    auto texture = std::make_shared<Texture2D>();
    texture->setHandle(std::move(gpu));
    texture->width = width;
    texture->height = height;
    texture->mipLevels = levelCount;
    texture->payloadBytes = totalBytes;
    texture->residentQuality = m_TextureQuality;
    texture->srgb = file->isAstcSrgb() ? 1 : 0;
    texture->setSourceMipLayout(header.pixelWidth, header.pixelHeight, header.levelCount, first);
    texture->setPath(sourcePath.empty() ? path : sourcePath);
    return texture;
}

} // namespace Solvarin
