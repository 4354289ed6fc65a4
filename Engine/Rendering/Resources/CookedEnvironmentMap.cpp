/*
 * Cooks, stores and loads the three light-probe cubes that image-based lighting uses. Saving runs
 * the generator on a source image, then writes a header and the cubes through a temporary file;
 * loading walks the same layout from disk or from the pak. The stage's load tries the cooked file
 * first and falls back to processing the source image. Reader and writer must agree on header
 * offsets, cube order and level-then-face order, so a change to one needs the same change in the
 * other and a new version number.
 */
#include "Rendering/Resources/CookedEnvironmentMap.h"

#include "Assets/PakArchive.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Environment/IBLGenerator.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace Solvarin {
namespace {

// Four channels of two bytes each. The size arithmetic below holds only for RGBA16Float cubes.
constexpr uint64_t kTexelBytes = 8;
// Four raw characters without a terminator, so comparisons and copies pass a length of 4.
constexpr char kMagic[4] = {'S', 'E', 'N', 'V'};

// Stores the lowest byte first whatever the host's byte order: 512 becomes the bytes 0, 2, 0, 0.
void putU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Inverse of putU32. Each byte is widened to unsigned before its shift, because a byte promoted to
// int could be shifted into the sign bit.
uint32_t getU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The comparison includes the dot and is case-sensitive.
bool hasExtension(const std::string& path, const char* extension)
{
    return std::filesystem::path(path).extension() == extension;
}

// Checks the header, then reads the cubes in file order. A failure on a later cube leaves the
// earlier outputs filled, so the caller has to clear them.
bool readCubes(std::istream& stream, uint64_t size, GPU::Device* device, std::shared_ptr<GPU::Texture>& cube,
    std::shared_ptr<GPU::Texture>& prefiltered, std::shared_ptr<GPU::Texture>& irradiance)
{
    // Also guards the unsigned subtraction below, which would wrap for a size under 32.
    if (size < CookedEnvironmentMap::kHeaderBytes)
        return false;
    std::array<uint8_t, CookedEnvironmentMap::kHeaderBytes> header {};
    if (!stream.read(reinterpret_cast<char*>(header.data()), header.size()))
        return false;
    if (std::memcmp(header.data(), kMagic, 4) != 0 || getU32(&header[4]) != CookedEnvironmentMap::kVersion)
        return false;
    // One byte budget for all three cubes. ReadCubeTexture lowers it as it reads, so a later cube
    // cannot claim bytes an earlier one has used.
    uint64_t remaining = size - CookedEnvironmentMap::kHeaderBytes;
    std::shared_ptr<GPU::Texture>* outputs[3] = {&cube, &prefiltered, &irradiance};
    // Edges sit at offsets 8, 16 and 24 and mip counts at 12, 20 and 28, which ends exactly at
    // byte 32.
    for (int i = 0; i < 3; ++i) {
        *outputs[i] = ReadCubeTexture(stream, remaining, device, getU32(&header[8 + 8 * i]), getU32(&header[12 + 8 * i]));
        if (!*outputs[i])
            return false;
    }
    return true;
}

} // namespace

// File format -----------------------------------------------------------------

uint64_t CookedEnvironmentMap::cubeByteSize(uint32_t edge, uint32_t mipCount)
{
    // Three levels with sides 4, 2 and 1 give 6 * (16 + 4 + 1) * 8 = 1008 bytes.
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < mipCount && edge > 0; ++level) {
        // Held in 64 bits so that the product below does not wrap: a side of 65536 squared already
        // needs 33 bits.
        const uint64_t side = IBLGenerator::mipEdge(edge, level);
        bytes += 6 * side * side * kTexelBytes;
    }
    return bytes;
}

bool CookedEnvironmentMap::isReadableCube(uint32_t edge, uint32_t mipCount, uint32_t maxEdge, uint64_t remainingBytes)
{
    // These limits come before the byte count, so the sum runs only over a plausible edge and
    // number of levels.
    if (edge == 0 || mipCount == 0 || edge > maxEdge || mipCount > IBLGenerator::fullMipCount(edge))
        return false;
    return cubeByteSize(edge, mipCount) <= remainingBytes;
}

uint32_t CookedEnvironmentMap::specularResolutionFromEnvironment()
{
    const char* text = std::getenv("SOLVARIN_IBL_SPECULAR_RESOLUTION");
    // A variable that is set but empty counts as unset.
    if (!text || !*text)
        return 512;
    const char* end = text + std::strlen(text);
    uint64_t value = 0;
    const auto [stop, error] = std::from_chars(text, end, value, 10);
    // The whole text must be digits, so "256px" gives 512. This test comes before the range test
    // because from_chars also consumes all the digits of a number that is too large: a long run of
    // digits gives 1024, the same run with a suffix gives 512.
    if (stop != end)
        return 512;
    if (error == std::errc::result_out_of_range)
        return 1024;
    if (error != std::errc())
        return 512;
    // Clamped before narrowing. 4294967360 cut to 32 bits would be 64, while here it becomes 1024.
    return static_cast<uint32_t>(std::clamp<uint64_t>(value, 64, 1024));
}

std::shared_ptr<GPU::Texture> ReadCubeTexture(
    std::istream& stream, uint64_t& remainingBytes, GPU::Device* device, uint32_t edge, uint32_t mipCount)
{
    // The shape is checked against the device and the bytes left before anything is allocated, so a
    // damaged header cannot ask for a huge texture.
    if (!device || !CookedEnvironmentMap::isReadableCube(edge, mipCount, device->maxTextureSize(), remainingBytes))
        return nullptr;
    auto desc = GPU::TextureDescriptor::textureCube(GPU::PixelFormat::RGBA16Float, edge, false);
    // The level count comes from the header, so a cube may have a shorter chain than its edge
    // allows.
    desc.mipmapLevelCount = mipCount;
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    auto texture = device->newTexture(desc);
    if (!texture)
        return nullptr;
    // One buffer serves all faces. Level 0 is the largest, so later resizes only shrink it.
    std::vector<uint8_t> face;
    for (uint32_t level = 0; level < mipCount; ++level) {
        const uint32_t side = IBLGenerator::mipEdge(edge, level);
        const size_t rowBytes = size_t(side) * kTexelBytes;
        face.resize(rowBytes * side);
        for (uint32_t slice = 0; slice < 6; ++slice) {
            if (!stream.read(reinterpret_cast<char*>(face.data()), std::streamsize(face.size())))
                return nullptr;
            // Cannot wrap, because the shape check has shown that the whole cube fits in the
            // remaining bytes.
            remainingBytes -= face.size();
            texture->replaceRegion(
                GPU::Region::make2D(0, 0, side, side), level, slice, face.data(), rowBytes, face.size());
        }
    }
    return texture;
}

// Mirrors the loops of ReadCubeTexture. A failure leaves a partial cube in the stream, so the
// caller must discard the output.
bool WriteCubeTexture(std::ostream& stream, const std::shared_ptr<GPU::Texture>& texture)
{
    if (!texture)
        return false;
    std::vector<uint8_t> face;
    for (uint32_t level = 0; level < texture->mipmapLevelCount(); ++level) {
        const uint32_t side = IBLGenerator::mipEdge(texture->width(), level);
        const size_t rowBytes = size_t(side) * kTexelBytes;
        face.resize(rowBytes * side);
        for (uint32_t slice = 0; slice < 6; ++slice) {
            if (!texture->getBytes(face.data(), rowBytes, face.size(), GPU::Region::make2D(0, 0, side, side), level, slice))
                return false;
            if (!stream.write(reinterpret_cast<const char*>(face.data()), std::streamsize(face.size())))
                return false;
        }
    }
    return true;
}

bool LoadCookedEnvironmentBlob(const std::string& path, GPU::Device* device, std::shared_ptr<GPU::Texture>& cube,
    std::shared_ptr<GPU::Texture>& prefiltered, std::shared_ptr<GPU::Texture>& irradiance)
{
    // Cleared up front because the return for a missing pak entry skips the cleanup at the end.
    cube.reset();
    prefiltered.reset();
    irradiance.reset();
    bool read = false;
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    // The cubes are read face by face into their textures, so the file is never held whole.
    std::ifstream file;
    if (!ec)
        file.open(path, std::ios::binary);
    // A disk file that opens takes precedence: if its contents turn out to be bad, the pak is not
    // tried.
    if (file.is_open()) {
        read = readCubes(file, fileSize, device, cube, prefiltered, irradiance);
    } else {
        // Unlike the disk path, this one holds the complete entry in memory.
        std::vector<uint8_t> bytes;
        if (!PakArchive::readFile(path, bytes))
            return false;
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        read = readCubes(stream, bytes.size(), device, cube, prefiltered, irradiance);
    }
    // Drops cubes that were read before a later one failed.
    if (!read) {
        cube.reset();
        prefiltered.reset();
        irradiance.reset();
    }
    return read;
}

// Environment stage -------------------------------------------------------------

bool EnvironmentStage::saveCookedEnvironmentMap(const std::string& sourcePath, const std::string& outputPath)
{
    TextureLoader* loader = m_renderer.getTextureLoader();
    IBLGenerator* generator = m_lighting.getIBLGenerator();
    if (!loader || !generator || !generator->isInitialized())
        return false;
    auto source = loader->loadTexture(sourcePath, false, false, false);
    if (!source || !source->handle)
        return false;
    const uint32_t resolution = CookedEnvironmentMap::specularResolutionFromEnvironment();
    IBLMaps maps = generator->processEnvironmentMap(source->handle, resolution);
    // The header records the shape of all three cubes, so a partial set cannot be written.
    if (!maps.environmentCube || !maps.prefilteredCube || !maps.irradianceCube)
        return false;

    std::error_code ec;
    const std::filesystem::path output(outputPath);
    if (output.has_parent_path())
        std::filesystem::create_directories(output.parent_path(), ec);
    // Published by rename, so a failed cook never leaves a cut file over a good one.
    const auto produce = [&](const std::filesystem::path& temporary) {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream)
            return false;
        std::array<uint8_t, CookedEnvironmentMap::kHeaderBytes> header {};
        std::memcpy(header.data(), kMagic, 4);
        putU32(&header[4], CookedEnvironmentMap::kVersion);
        const std::shared_ptr<GPU::Texture>* cubes[3] = {&maps.environmentCube, &maps.prefilteredCube, &maps.irradianceCube};
        for (int i = 0; i < 3; ++i) {
            putU32(&header[8 + 8 * i], (*cubes[i])->width());
            putU32(&header[12 + 8 * i], (*cubes[i])->mipmapLevelCount());
        }
        if (!stream.write(reinterpret_cast<const char*>(header.data()), header.size()))
            return false;
        for (const auto* cube : cubes) {
            if (!WriteCubeTexture(stream, *cube))
                return false;
        }
        // Buffered bytes may fail only when they are flushed. Without this step, a full disk could
        // pass for a finished file.
        stream.flush();
        return static_cast<bool>(stream);
    };
    return AtomicFile::publish(output, produce, AtomicFile::Options {});
}

bool EnvironmentStage::loadEnvironmentMap(const std::string& path, const std::string& cookedPath)
{
    // Returns true once a cooked set is adopted or a source image is loaded, even if no lighting
    // could be generated from that image.
    TextureLoader* loader = m_renderer.getTextureLoader();
    if (!loader)
        return false;
    // A cooked file may be given as the path itself: "sky.senv" with an empty cookedPath is loaded
    // as the cooked file, and no source image is read.
    const bool cookedName = hasExtension(path, ".senv");
    const std::string cooked = (cookedPath.empty() && cookedName) ? path : cookedPath;
    std::shared_ptr<Texture2D> source;
    if (!path.empty() && path != EnvironmentLighting::kBuiltinSky && !cookedName)
        source = loader->loadTexture(path, false, false, false);
    const DefaultGPUObjects& defaults = m_renderer.defaults();
    // updateEnvironmentUniforms compares the current texture with these two defaults to tell
    // whether a real image is in use.
    if (source)
        m_lighting.setTexture(source);
    else
        m_lighting.setTexture(
            defaults.defaultSkyTexture() ? defaults.defaultSkyTexture() : defaults.whiteTexture());
    m_lighting.beginLoad(path, cooked);

    if (!cooked.empty()) {
        IBLMaps maps;
        if (LoadCookedEnvironmentBlob(cooked, m_renderer.getDevice(), maps.environmentCube,
                maps.prefilteredCube, maps.irradianceCube)) {
            m_lighting.adoptIBL(std::move(maps));
            Log::write(LogLevel::Info, "Loaded cooked IBL: " + cooked);
            return true;
        }
        // Not final: a source image, if there is one, is still processed below.
        Log::write(LogLevel::Info, "Failed to load cooked IBL: " + cooked);
    }
    // The default sky is already set as the texture here, but false tells the caller that nothing
    // was loaded.
    if (!source)
        return false;
    IBLGenerator* generator = m_lighting.getIBLGenerator();
    if (!generator || !generator->isInitialized())
        return true;
    Log::write(LogLevel::Info, "Processing IBL for: " + path);
    if (!source->handle)
        return true;
    // Uses a fixed 512, the default of a cook; the environment variable affects cooking only.
    m_lighting.adoptIBL(generator->processEnvironmentMap(source->handle, 512));
    Log::write(LogLevel::Info,
        m_lighting.hasIBL() ? "IBL processing complete - high quality IBL enabled"
                            : "IBL processing incomplete - using fallback");
    return true;
}

} // namespace Solvarin
