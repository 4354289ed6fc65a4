// StaticLightingStage::updateProbeVolume: the baked probe grid, the reflection captures of its manifest and
// the baked-fog atlas, loaded synchronously on the engine thread and cached by path.
#include "Rendering/Resources/ProbeVolumeUpdate.h"
#include "Assets/PakArchive.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/Json/JsonDocument.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Environment/IBLGenerator.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/CookedEnvironmentMap.h"
#include "Rendering/Resources/ProbeVolumeFile.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/SceneSettings.h"
#include "Serialization/ProjectPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxCaptures = 64;
/// A capture manifest is a few kilobytes; a larger text is refused before it is read.
constexpr uint64_t kMaxTextResourceBytes = 16u << 20;

// One remembered line for the whole process, so a frame loop prints each change once.
void probeStatus(bool enabled, const std::string& message)
{
    static std::mutex mutex;
    static std::string last;
    if (!enabled)
        return;
    std::lock_guard lock(mutex);
    if (message == last)
        return;
    last = message;
    Log::info("RuntimeStartup", "ProbeVolume " + message);
}

std::string resolveAgainstWorkingDirectory(const std::string& path)
{
    fs::path p(path);
    if (!p.has_root_directory()) {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        p = cwd / p;
    }
    return p.lexically_normal().string();
}

/// A whole file's bytes, from disk (not zero-filled first) or from the content pak.
struct FileBytes {
    std::unique_ptr<uint8_t[]> disk;
    std::vector<uint8_t> pak;
    size_t size = 0;

    std::span<const uint8_t> span() const { return {disk ? disk.get() : pak.data(), size}; }
};

// A probe payload runs to megabytes and is parsed at once, so it is read whole into memory that is not
// zero-filled first; the parser checks every count against the bytes that arrived.
bool readDiskFile(const std::string& path, FileBytes& out)
{
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream)
        return false;
    const std::streamoff size = stream.tellg();
    if (size < 0)
        return false;
    stream.seekg(0);
    out.disk.reset(new uint8_t[static_cast<size_t>(size)]);
    stream.read(reinterpret_cast<char*>(out.disk.get()), size);
    // A file that shrank while read keeps what arrived; the parser reports the short payload.
    out.size = static_cast<size_t>(std::max<std::streamsize>(stream.gcount(), 0));
    return true;
}

bool readBytes(const std::string& path, FileBytes& out)
{
    if (readDiskFile(path, out))
        return true;
    if (!PakArchive::readFile(path, out.pak))
        return false;
    out.size = out.pak.size();
    return true;
}

std::string lowerExtension(const fs::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Manifests come from documents: their sources must stay inside the project (or the manifest's own folder
// when no project is open).
bool insideFolder(const fs::path& path, const fs::path& folder)
{
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path b = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const fs::path relative = a.lexically_relative(b);
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

// A baked file that cannot be used, with what is wrong with it.
struct BakedFileFault : std::runtime_error {
    BakedFileFault(std::string file, const std::string& reason)
        : std::runtime_error(reason)
        , file(std::move(file))
    {
    }
    std::string file;
};

// What a failed probe-file read says of the file.
std::string probeFileReason(ProbeFileStatus status, const std::string& path)
{
    if (status == ProbeFileStatus::ReadFailed) {
        std::error_code ec;
        return fs::exists(path, ec) || PakArchive::contains(path) ? "cannot read the file" : "no such file";
    }
    std::string reason = ProbeFileStatusPrefix(status);
    if (const size_t at = reason.find(" path='"); at != std::string::npos)
        reason.resize(at);
    return reason;
}

// A panorama image through the texture loader, with the loader's reason when it gives none.
std::shared_ptr<Texture2D> loadPanorama(TextureLoader& loader, const std::string& source)
{
    std::vector<std::string> kept;
    std::string reason;
    std::shared_ptr<Texture2D> panorama;
    {
        LogFailureDiversion diverted;
        panorama = loader.loadTexture(source, false, false, false);
        kept = diverted.lines();
        reason = diverted.reason();
    }
    if (panorama && panorama->handle) {
        for (const std::string& line : kept)
            Log::write(LogLevel::Error, line);
        return panorama;
    }
    std::error_code ec;
    if (!fs::exists(source, ec) && !PakArchive::contains(source))
        reason = "no such file";
    throw BakedFileFault(source, reason.empty() ? "the texture loader made no texture of it" : reason);
}

Math::Vector3 readCaptureVector(const nlohmann::json& capture, const char* key)
{
    const nlohmann::json& value = capture.at(key);
    if (!value.is_array() || value.size() != 3)
        throw std::runtime_error("invalid reflection vector");
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

struct LoadedCaptures {
    std::vector<std::shared_ptr<GPU::Texture>> cubes;
    std::vector<ReflectionCaptureCPU> captures;
};

void loadCaptures(const std::string& manifestPath, int32_t defaultResolution, GPU::Device* device,
    TextureLoader* loader, IBLGenerator* generator, LoadedCaptures& loaded)
{
    std::string text;
    if (!ReadTextResource(manifestPath, text)) {
        std::error_code ec;
        throw BakedFileFault(manifestPath,
            fs::exists(manifestPath, ec) || PakArchive::contains(manifestPath) ? "manifest read failed" : "no such file");
    }
    const nlohmann::json manifest = JsonDocument::parseOrThrow(text);
    const auto magic = manifest.find("magic");
    const auto version = manifest.find("version");
    const auto captures = manifest.find("captures");
    if (!manifest.is_object() || magic == manifest.end() || !magic->is_string()
        || magic->get<std::string>() != "SOLVARIN_REFLECTION_PROBES" || version == manifest.end()
        || !version->is_number() || version->get<double>() != 1.0 || captures == manifest.end()
        || !captures->is_array())
        throw std::runtime_error("invalid reflection manifest contract");
    int64_t resolution = defaultResolution;
    if (const auto face = manifest.find("faceResolution"); face != manifest.end() && face->is_number_integer())
        resolution = face->get<int64_t>();
    const uint32_t faceResolution = static_cast<uint32_t>(std::clamp<int64_t>(resolution, 64, 512));

    const fs::path folder = fs::path(manifestPath).parent_path();
    // The project's own folder (baked files sit in its Library, beside the Assets of the asset registry).
    const std::string projectRoot = SceneSerialization::GetProjectRootPath();
    const fs::path confinement = projectRoot.empty() ? folder : fs::path(projectRoot);
    for (const nlohmann::json& capture : *captures) {
        if (!capture.is_object() || !capture.contains("position") || !capture.contains("boundsMin")
            || !capture.contains("boundsMax") || !capture.contains("source"))
            throw std::runtime_error("incomplete reflection capture");
        ReflectionCaptureCPU placement;
        placement.position = readCaptureVector(capture, "position");
        placement.boundsMin = readCaptureVector(capture, "boundsMin");
        placement.boundsMax = readCaptureVector(capture, "boundsMax");
        const std::string source = (folder / capture.at("source").get<std::string>()).lexically_normal().string();
        const bool allowed = insideFolder(source, confinement);

        if (!allowed)
            throw BakedFileFault(source, "it lies outside the project");
        std::shared_ptr<GPU::Texture> specular;
        if (lowerExtension(source) == ".senv") {
            std::shared_ptr<GPU::Texture> environment, irradiance;
            if (!LoadCookedEnvironmentBlob(source, device, environment, specular, irradiance))
                throw BakedFileFault(source, "not a readable cooked reflection probe");
        } else {
            if (!loader || !generator || !generator->isInitialized())
                throw BakedFileFault(source, "raw reflection probe requires initialized IBL generator");
            const std::shared_ptr<Texture2D> panorama = loadPanorama(*loader, source);
            std::shared_ptr<GPU::Texture> cube = generator->equirectToCubemap(panorama->handle, faceResolution);
            if (cube)
                specular = generator->generatePrefilteredEnvMap(cube, faceResolution);
            if (!specular)
                throw BakedFileFault(source, "reflection panorama filtering failed");
        }
        loaded.cubes.push_back(std::move(specular));
        loaded.captures.push_back(placement);
    }
    if (loaded.cubes.empty() || loaded.cubes.size() > kMaxCaptures)
        throw std::runtime_error("reflection capture count must be 1..64");
}

void writeSettingsRows(ProbeVolumeUniforms& uniforms, const SceneStaticLightingSettings& s, bool disabledByEnv)
{
    float* row3 = uniforms.rows[3];
    row3[0] = s.probeVolume && !disabledByEnv ? 1.0f : 0.0f;
    row3[1] = 0.0f;
    row3[2] = std::max(s.reflectionProbeIntensity, 0.0f);
    row3[3] = s.reflectionProbeBoxProjection ? 1.0f : 0.0f;
    float* row4 = uniforms.rows[4];
    row4[0] = std::clamp(s.reflectionProbeBlendSharpness, 1.0f, 8.0f);
    row4[1] = s.reflectionProbeMaxBlendCount >= 2 ? 2.0f : 1.0f;
    row4[2] = s.reflectionProbeOcclusion ? 1.0f : 0.0f;
    row4[3] = std::clamp(s.specularOcclusionStrength, 0.0f, 2.0f);
    float* row5 = uniforms.rows[5];
    row5[0] = std::clamp(s.reflectionProbeFilterStrength, 0.0f, 2.0f);
    row5[1] = std::clamp(s.reflectionProbeDominance, 0.25f, 8.0f);
    row5[2] = std::clamp(s.reflectionProbeRoughnessBlend, 0.0f, 1.0f);
    row5[3] = 0.0f;
}

// A grid of the size already loaded is written over the buffers it replaces when nothing else holds them:
// recorded GPU work keeps the buffers it reads, so none is reading them. Saves the GPU side allocating and
// zero-filling megabytes on every reload of a rebaked grid, and the wait for it.
bool reusableBuffer(const std::shared_ptr<GPU::Buffer>& buffer, size_t length)
{
    return buffer && buffer.use_count() == 1 && buffer->length() == length
        && buffer->storageMode() == GPU::StorageMode::Shared && buffer->contents();
}

std::shared_ptr<GPU::Texture> newFogTexture(GPU::Device& device, const BakedFogAtlas& atlas, int index)
{
    static const char* const kLabels[4] {"Cycles Baked Fog Irradiance L0", "Cycles Baked Fog Irradiance L1 X",
        "Cycles Baked Fog Irradiance L1 Y", "Cycles Baked Fog Irradiance L1 Z"};
    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::Type3D;
    desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
    desc.width = atlas.width;
    desc.height = atlas.height;
    desc.depth = atlas.depth;
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    std::shared_ptr<GPU::Texture> texture = device.newTexture(desc);
    if (!texture)
        return nullptr;
    texture->setLabel(kLabels[index]);
    const size_t row = size_t(atlas.width) * 8;
    texture->replaceRegion(GPU::Region {{0, 0, 0}, {atlas.width, atlas.height, atlas.depth}}, 0, 0,
        atlas.texels[size_t(index)].data(), row, row * atlas.height);
    return texture;
}

} // namespace

bool ReadTextResource(const std::string& path, std::string& out)
{
    std::vector<uint8_t> bytes;
    const FileReadStatus read = ReadFileBytesWithStatus(path, bytes, kMaxTextResourceBytes);
    if (read != FileReadStatus::Read && read != FileReadStatus::Empty)
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

std::shared_ptr<GPU::Texture> BuildCubeArray(GPU::Device* device, const std::vector<std::shared_ptr<GPU::Texture>>& cubes)
{
    if (!device || cubes.empty() || !cubes.front())
        return nullptr;
    const uint32_t edge = cubes.front()->width();
    const uint32_t mips = cubes.front()->mipmapLevelCount();
    if (edge == 0 || mips == 0)
        return nullptr;
    for (const auto& cube : cubes) {
        if (!cube || cube->textureType() != GPU::TextureType::TypeCube
            || cube->pixelFormat() != GPU::PixelFormat::RGBA16Float || cube->width() != edge
            || cube->height() != edge || cube->mipmapLevelCount() != mips)
            return nullptr;
    }
    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::TypeCubeArray;
    desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
    desc.width = desc.height = edge;
    desc.arrayLength = static_cast<uint32_t>(cubes.size());
    desc.mipmapLevelCount = mips;
    desc.usage = GPU::TextureUsage::ShaderRead;
    desc.storageMode = GPU::StorageMode::Shared;
    std::shared_ptr<GPU::Texture> array = device->newTexture(desc);
    if (!array)
        return nullptr;
    std::vector<uint8_t> texels;
    for (size_t i = 0; i < cubes.size(); ++i) {
        for (uint32_t level = 0; level < mips; ++level) {
            const uint32_t size = std::max(1u, edge >> level);
            const size_t row = size_t(size) * 8;
            texels.resize(row * size);
            const GPU::Region region = GPU::Region::make2D(0, 0, size, size);
            for (uint32_t face = 0; face < 6; ++face) {
                if (!cubes[i]->getBytes(texels.data(), row, row * size, region, level, face))
                    return nullptr;
                array->replaceRegion(region, level, uint32_t(i) * 6 + face, texels.data(), row, row * size);
            }
        }
    }
    return array;
}

void StaticLightingStage::updateProbeVolume(const SceneStaticLightingSettings& settings)
{
    const std::shared_ptr<GPU::Device>& device = m_renderer.getDeviceRef();
    using Switches = EnvironmentSwitches;
    const bool log = Switches::isOn(Switches::get(&Switches::runtimeStartupLog));
    const bool probesDisabled = Switches::isOn(Switches::get(&Switches::disableProbeLighting));
    const bool reflectionsDisabled = Switches::isOn(Switches::get(&Switches::disableLocalReflectionProbes));
    // A path the scene's reader refused is never opened.
    const std::string& probeData = settings.loadableProbeDataPath();
    const std::string& reflectionData = settings.loadableReflectionProbeDataPath();
    const bool reflectionsWanted
        = settings.localReflectionProbes && !probesDisabled && !reflectionsDisabled && !reflectionData.empty();
    ProbeVolumeResources& volume = m_probeVolume;
    writeSettingsRows(volume.probeVolumeUniforms, settings, probesDisabled);

    if (!settings.probeVolume || probesDisabled || !device || probeData.empty()) {
        // Runs every frame of every scene without probes: no line, no path work unless someone listens.
        if (log)
            probeStatus(log, std::string("inactive device=") + (device ? "true" : "false") + " enabled="
                    + (settings.probeVolume ? "true" : "false") + " disabledByEnv="
                    + (probesDisabled ? "true" : "false") + " path='" + settings.probeDataPath + "'");
        volume.clear();
        return;
    }
    const std::string probePath = resolveAgainstWorkingDirectory(probeData);
    const std::string reflectionPath
        = reflectionsWanted ? resolveAgainstWorkingDirectory(reflectionData) : std::string();

    const bool reflectionsCurrent = reflectionsWanted
        ? (volume.reflectionProbeTexture && volume.reflectionProbePath == reflectionPath)
            || volume.failedReflectionProbePath == reflectionPath
        : volume.reflectionProbePath.empty() && volume.failedReflectionProbePath.empty();
    if (volume.probeVolumeBuffer && volume.probeVolumePath == probePath && reflectionsCurrent) {
        probeStatus(log, "active cached path='" + probePath + "'");
        volume.probeVolumeUniforms.rows[3][1] = volume.reflectionProbeTexture ? 1.0f : 0.0f;
        return;
    }

    // A file that failed is not read again for the same settings.
    if (volume.failedProbeVolumePath == probePath) {
        volume.clear();
        volume.failedProbeVolumePath = probePath;
        return;
    }
    volume.failedProbeVolumePath.clear();
    const auto fail = [&](ProbeFileStatus status) {
        probeStatus(log, ProbeFileStatusPrefix(status) + probePath + "'");
        reportUnreadable(probePath, probeFileReason(status, probePath));
        volume.clear();
        volume.failedProbeVolumePath = probePath;
    };
    ProbeFileContents contents;
    // Every failure below clears the volume anyway, so the old records lend their memory to the new ones.
    contents.records = std::move(volume.probeVolumeRecords);
    // The GPU side zero-fills a new buffer of megabytes before handing it over; that runs while the records
    // are parsed, so the buffer is asked for as soon as the header tells its size. Any failure below simply
    // drops it.
    std::future<std::shared_ptr<GPU::Buffer>> pendingBuffer;
    {
        FileBytes bytes;
        if (!readBytes(probePath, bytes))
            return fail(ProbeFileStatus::ReadFailed);
        const size_t announced = ProbeFileRecordCount(bytes.span());
        if (announced > 0 && !reusableBuffer(volume.probeVolumeBuffer, announced * sizeof(ProbeAmbientCubeDataGPU))) {
            try {
                pendingBuffer = std::async(std::launch::async, [device, announced] {
                    return device->newUninitializedBuffer(
                        announced * sizeof(ProbeAmbientCubeDataGPU), GPU::ResourceOptions::StorageModeShared);
                });
            } catch (const std::system_error&) {
                // No thread to spare: the buffer is made in turn below.
            }
        }
        if (const ProbeFileStatus status = ParseProbeFile(bytes.span(), contents); status != ProbeFileStatus::Loaded)
            return fail(status);
    }
    const uint32_t emptyRepaired = RepairInvalidProbes(contents.grid, contents.records, contents.invalid);

    volume.reflectionProbeTexture.reset();
    volume.reflectionProbePath.clear();
    volume.failedReflectionProbePath.clear();
    volume.reflectionProbeCount = 0;
    if (reflectionsWanted) {
        LoadedCaptures loaded;
        try {
            loadCaptures(reflectionPath, settings.reflectionProbeResolution, device.get(),
                m_renderer.getTextureLoader(), m_renderer.environment().lighting().getIBLGenerator(), loaded);
            std::shared_ptr<GPU::Texture> array = BuildCubeArray(device.get(), loaded.cubes);
            loaded.cubes.clear();
            if (!array)
                throw std::runtime_error("reflection cube-array upload failed");
            AssignReflectionSlots(contents.grid, contents.records, loaded.captures);
            volume.reflectionProbeTexture = std::move(array);
            volume.reflectionProbePath = reflectionPath;
            volume.reflectionProbeCount = static_cast<uint32_t>(loaded.captures.size());
        } catch (const BakedFileFault& fault) {
            volume.failedReflectionProbePath = reflectionPath;
            reportUnreadable(fault.file, fault.what());
        } catch (const std::exception& error) {
            volume.failedReflectionProbePath = reflectionPath;
            reportUnreadable(reflectionPath, error.what());
        }
    }
    volume.probeVolumeUniforms.rows[3][1] = volume.reflectionProbeTexture ? 1.0f : 0.0f;

    // The fog atlas is prepared first so that the buffer's one pass over the records also writes the grid's
    // fog texels; the fog textures are still made only once the buffer exists.
    BakedFogAtlas atlas;
    bool fogBuilt = false;
    bool fogMostlyEmpty = false;
    const std::string fogRefusal = BakedFogAtlasRefusal(contents, &fogMostlyEmpty);
    try {
        fogBuilt = fogRefusal.empty() && PrepareBakedFogAtlas(contents, atlas);
    } catch (const std::bad_alloc&) {
        fogBuilt = false;
    }
    const size_t count = contents.records.size();
    const size_t length = count * sizeof(ProbeAmbientCubeDataGPU);
    std::shared_ptr<GPU::Buffer> buffer;
    if (reusableBuffer(volume.probeVolumeBuffer, length))
        buffer = volume.probeVolumeBuffer;
    else if (pendingBuffer.valid()) {
        try {
            buffer = pendingBuffer.get();
        } catch (const std::exception&) {
            // Made in turn below, as when no thread could be spared.
        }
    }
    if (!buffer || buffer->length() != length)
        buffer = device->newUninitializedBuffer(length, GPU::ResourceOptions::StorageModeShared);
    // Every byte is written here, in one pass that also fills the grid's fog texels.
    if (buffer && buffer->contents())
        WriteProbeBufferAndGridFog(contents, buffer->contents(), fogBuilt ? &atlas : nullptr);
    else
        buffer.reset();
    // The objects replaced here are let go on return: freeing megabytes on the GPU side then runs after the new
    // objects exist instead of before the next one can be made.
    std::vector<std::shared_ptr<void>> replaced;
    replaced.push_back(std::exchange(volume.probeVolumeBuffer, std::move(buffer)));
    if (!volume.probeVolumeBuffer) {
        probeStatus(log, "GPU upload failed path='" + probePath + "'");
        volume.clear();
        return;
    }

    const size_t fogLength = atlas.volumes.size() * sizeof(BakedFogVolumeDataGPU);
    std::shared_ptr<GPU::Buffer> fogBuffer;
    if (fogBuilt && reusableBuffer(volume.bakedFogVolumeBuffer, fogLength)) {
        fogBuffer = volume.bakedFogVolumeBuffer;
        std::memcpy(fogBuffer->contents(), atlas.volumes.data(), fogLength);
    }
    replaced.insert(replaced.end(), {volume.bakedFogIrradianceTexture, volume.bakedFogDirectionXTexture,
        volume.bakedFogDirectionYTexture, volume.bakedFogDirectionZTexture, volume.bakedFogVolumeBuffer});
    volume.clearBakedFog();
    if (fogBuilt) {
        // The small buffer first: making it waits for the GPU side, which need not finish the uploads first.
        volume.bakedFogVolumeBuffer = fogBuffer
            ? std::move(fogBuffer)
            : device->newBuffer(atlas.volumes.data(), fogLength, GPU::ResourceOptions::StorageModeShared);
        volume.bakedFogIrradianceTexture = newFogTexture(*device, atlas, 0);
        volume.bakedFogDirectionXTexture = newFogTexture(*device, atlas, 1);
        volume.bakedFogDirectionYTexture = newFogTexture(*device, atlas, 2);
        volume.bakedFogDirectionZTexture = newFogTexture(*device, atlas, 3);
    }
    if (fogBuilt && volume.bakedFogIrradianceTexture && volume.bakedFogDirectionXTexture
        && volume.bakedFogDirectionYTexture && volume.bakedFogDirectionZTexture && volume.bakedFogVolumeBuffer) {
        volume.bakedFogVolumeCount = static_cast<uint32_t>(atlas.volumes.size());
        volume.bakedFogAtlasSize = {float(atlas.width), float(atlas.height), float(atlas.depth), 1.0f};
    } else {
        volume.clearBakedFog();
        Log::write(LogLevel::Error,
            !fogMostlyEmpty
                ? "[StaticLighting] Baked volumetric irradiance upload failed; surface probe lighting remains active"
                : "[StaticLighting] Baked volumetric irradiance refused (" + fogRefusal
                    + "); surface probe lighting remains active");
    }

    volume.probeVolumeRecords = std::move(contents.records);
    volume.probeVolumePath = probePath;
    const ProbeGrid& grid = contents.grid;
    float* rows = &volume.probeVolumeUniforms.rows[0][0];
    const float head[12] {grid.boundsMin.x, grid.boundsMin.y, grid.boundsMin.z, 0.0f, grid.boundsMax.x,
        grid.boundsMax.y, grid.boundsMax.z, 0.0f, float(grid.countX), float(grid.countY), float(grid.countZ), 1.0f};
    std::memcpy(rows, head, sizeof(head));
    probeStatus(log, "loaded path='" + probePath + "' grid=" + std::to_string(grid.countX) + "x"
            + std::to_string(grid.countY) + "x" + std::to_string(grid.countZ) + " records=" + std::to_string(count)
            + " fog-volumes=" + std::to_string(volume.bakedFogVolumeCount) + " fog-atlas="
            + std::to_string(atlas.width) + "x" + std::to_string(atlas.height) + "x" + std::to_string(atlas.depth)
            + " empty-invalidated=" + std::to_string(contents.emptyInvalidated)
            + " empty-repaired=" + std::to_string(emptyRepaired));
}

} // namespace Solvarin
