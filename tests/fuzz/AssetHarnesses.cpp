// Content files: the project file, meta files, the content pak, cooked meshes,
// KTX2, Radiance and OpenEXR images and the 8-bit images of the texture loader.
#include "FuzzTargets.h"

#include "Assets/AssetDatabase.h"
#include "Assets/AssetRecord.h"
#include "Assets/Images/HdrImage.h"
#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/BasisTranscoder.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Assets/PakArchive.h"
#include "Assets/Project.h"
#include "Core/Json/DocumentValues.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureUtilities.h"
#include "Serialization/Cooked/CookedMeshFile.h"
#include "Serialization/Cooked/VertexCodec.h"
#include "Serialization/SceneSerializer.h"

#include <cmath>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {
namespace {

std::string fileOf(const fs::path& path)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Loads the input, saves it, loads that and saves again. The two saved files are compared, not the
// input with the first one, so loading may normalize what it reads as long as the result is
// stable.
int project(const uint8_t* data, size_t size)
{
    const fs::path folder = freshFolder("project");
    const fs::path file = folder / "Fuzz.sproj";
    // An input that cannot be put on disk ends the run without a finding, here and in the other
    // harnesses that need a file.
    if (!writeBytes(file, data, size))
        return 0;
    std::shared_ptr<Project> loaded;
    try {
        loaded = Project::Load(file.string());
    } catch (const Solvarin::DocumentValues::WrongKind&) {
        return 0; // documented: callers catch the error of a mistyped key
    }
    // Refusing the input is a valid outcome. After the first successful save, any refusal is a
    // finding.
    if (!loaded || !loaded->save())
        return 0;
    // Read before the second save, which overwrites the same file.
    const std::string saved = fileOf(file);
    // Outside the try block on purpose of the check: a WrongKind error from a file the project
    // itself wrote is not excused.
    std::shared_ptr<Project> again = Project::Load(file.string());
    require(again != nullptr, "project", "a saved project file does not load");
    require(again->save(), "project", "a reloaded project does not save");
    requireSameJson("project", "the project file changes on a second round", saved, fileOf(file));
    return 0;
}

// The same two-round check as `project`, but with a file for each round, so both can be read at
// the end.
int meta(const uint8_t* data, size_t size)
{
    const fs::path folder = freshFolder("meta");
    const fs::path file = folder / "Asset.png.smeta";
    if (!writeBytes(file, data, size))
        return 0;
    AssetDatabase& database = AssetDatabase::getInstance();
    AssetRecord record;
    bool rewrite = false;
    // A record without a guid counts as refused and is not saved.
    if (!database.loadMeta(file.string(), record, rewrite) || record.guid.empty())
        return 0;
    const fs::path first = folder / "first.smeta";
    if (!database.saveMeta(first.string(), record))
        return 0;
    AssetRecord again;
    require(database.loadMeta(first.string(), again, rewrite), "meta", "a saved meta file does not load");
    const fs::path second = folder / "second.smeta";
    require(database.saveMeta(second.string(), again), "meta", "a reloaded meta record does not save");
    requireSameJson("meta", "the meta file changes on a second round", fileOf(first), fileOf(second));
    return 0;
}

int pak(const uint8_t* data, size_t size)
{
    const fs::path gameData = freshFolder("pak") / "Build" / "GameData";
    std::error_code ec;
    // The error code overload does not throw; if the folder could not be made, the write below
    // fails and ends the run.
    fs::create_directories(gameData, ec);
    if (!writeBytes(gameData / "Content.spak", data, size))
        return 0;
    // The archive's state is static, so entries of an earlier input must be dropped before this
    // one is listed. The reset at the end does the same for whatever runs next.
    PakArchive::reset();
    // Every entry the archive lists must read back; nothing may point outside.
    for (const std::string& name : PakArchive::listFiles(gameData, "")) {
        // Only the copy for messages is altered: "a\nb" is shown as "a?b", while lookups use the
        // real name. The unsigned cast in the loop keeps bytes from 0x80 up from counting as
        // negative and being replaced.
        std::string shown = name;
        for (char& c : shown)
            c = (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        std::vector<uint8_t> out;
        require(PakArchive::contains(name), "pak", "a listed entry is not contained: " + shown);
        require(PakArchive::readFile(name, out), "pak", "a listed entry does not read: " + shown);
    }
    // The results of these two reads are ignored, since the input decides whether such entries
    // exist. The calls only have to return, also for a path that climbs out of the folder.
    std::vector<uint8_t> out;
    PakArchive::readFile(gameData / "Scenes" / "Main.sscene", out);
    PakArchive::readFile(gameData / ".." / "outside.txt", out);
    PakArchive::reset();
    return 0;
}

// The vector and the scalar decoder of the file's vertex block agree, on
// the bytes and on the refusal.
void bothVertexDecoders(const uint8_t* data, size_t size)
{
    CookedMeshHeader h;
    // The header is copied out only once it is known to fit; copying also avoids relying on the
    // alignment of the input.
    if (size < sizeof h)
        return;
    std::memcpy(&h, data, sizeof h);
    // Versions 3 and 5 store quantized vertices, 2 and 4 full ones.
    const size_t vertexSize = h.version == 3 || h.version == 5 ? sizeof(QuantizedVertex) : sizeof(Vertex);
    // The vertex block follows the header and the name. The sum is made in 64 bits, so that a huge
    // name length does not wrap to a small offset.
    const uint64_t at = sizeof h + uint64_t(h.nameLength);
    // Skips blocks that are empty, run past the input or would decode to more than 16 MiB, which
    // keeps a forged vertex count from asking for huge buffers. At 32 bytes a vertex, for example,
    // the limit would be 524288 vertices.
    if (h.version < 2 || h.version > 5 || at + h.vertexBlockSize > size || h.vertexBlockSize == 0
        || uint64_t(h.vertexCount) * vertexSize > (16u << 20))
        return;
    const uint8_t* block = data + at;
    std::vector<uint8_t> fast(h.vertexCount * vertexSize, 0), scalar(fast.size(), 0);
    const std::string fastError = VertexCodec::decode(fast.data(), h.vertexCount, vertexSize, block, h.vertexBlockSize);
    // The last argument selects the scalar decoder.
    const std::string scalarError
        = VertexCodec::decode(scalar.data(), h.vertexCount, vertexSize, block, h.vertexBlockSize, true);
    require(fastError == scalarError, "cooked_mesh", "the vector decoder says '" + fastError + "', the scalar one '" + scalarError + "'");
    // Output is compared only after success, as a refused block may leave the two buffers filled
    // to different points.
    require(!fastError.empty() || fast == scalar, "cooked_mesh", "the vector and scalar decoders differ");
    // `check` has to give the same message as a decode, including the empty one for a good block.
    require(VertexCodec::check(block, h.vertexBlockSize, vertexSize, h.vertexCount) == scalarError, "cooked_mesh",
        "check and decode disagree on the vertex block");
}

int cookedMesh(const uint8_t* data, size_t size)
{
    // Done before the whole file is loaded, so the vertex block is exercised even when the mesh is
    // refused for another reason.
    bothVertexDecoders(data, size);
    std::string error;
    std::shared_ptr<Mesh> mesh = DeserializeCookedMeshBinary(std::vector<uint8_t>(data, data + size), &error);
    if (!mesh)
        return 0;
    // Both forms the writer offers are tried. Only the index and submesh counts are compared, not
    // the vertex values.
    for (bool fullPrecision : {true, false}) {
        const std::vector<uint8_t> bytes = SerializeCookedMeshBinary(*mesh, fullPrecision);
        if (bytes.empty())
            continue; // a mesh the writer refuses (message on standard error)
        std::shared_ptr<Mesh> again = DeserializeCookedMeshBinary(bytes, &error);
        require(again != nullptr, "cooked_mesh", "a written mesh does not load: " + error);
        require(again->indices.size() == mesh->indices.size(), "cooked_mesh", "the index count changes");
        require(again->submeshes.size() == mesh->submeshes.size(), "cooked_mesh", "the submesh count changes");
    }
    return 0;
}

int ktx2(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    std::optional<Ktx2File> file = Ktx2File::open(bytes);
    if (!file)
        return 0;
    // Called before the layout is validated and with the results dropped: these readers must cope
    // with any file that opens.
    file->dataFormat();
    file->keyValues();
    file->isBasisEncoded();
    // The level count is the file's own claim, so the loop is capped at MaxLevels whatever the
    // header says.
    for (uint32_t level = 0; level < std::min<uint32_t>(file->header().levelCount, Ktx2File::MaxLevels); ++level)
        file->levelIndexEntry(level);
    if (file->isBasisEncoded())
        Ktx2File::reportBasisPayload(bytes, "fuzz.ktx2");
    // An empty answer means no complaint. A file that fails here is a refused input, and the run
    // ends.
    if (!file->validateLayout("fuzz.ktx2").empty())
        return 0;
    const Ktx2ResidentLevels resident = file->readResidentLevels(0, "fuzz.ktx2");
    if (!resident.ok() || resident.levels.empty())
        return 0;
    // What reads writes again, uncompressed, and reads back the same levels.
    Ktx2WriteDescription description;
    // Format and size are taken over from the input's header; the levels are passed separately as
    // plain bytes.
    description.vkFormat = file->header().vkFormat;
    description.width = file->header().pixelWidth;
    description.height = file->header().pixelHeight;
    std::vector<std::vector<uint8_t>> levels;
    for (const Ktx2LevelData& level : resident.levels)
        levels.emplace_back(level.data(), level.data() + level.size());
    std::string error;
    const std::optional<std::vector<uint8_t>> written = Ktx2Writer::build(description, levels, &error);
    // From here on the data is the program's own, so a refusal is a finding.
    require(written.has_value(), "ktx2", "a read file does not write: " + error);
    std::optional<Ktx2File> again = Ktx2File::open(*written);
    require(again.has_value() && again->validateLayout("again.ktx2").empty(), "ktx2",
        "a written file is refused");
    const Ktx2ResidentLevels reread = again->readResidentLevels(0, "again.ktx2");
    // The equal level count checked here is what allows the loop below to index both lists.
    require(reread.ok() && reread.levels.size() == levels.size(), "ktx2", "a written file reads other levels");
    // Sizes are compared first, so memcmp never reads past the shorter level.
    for (size_t i = 0; i < levels.size(); ++i)
        require(reread.levels[i].size() == levels[i].size()
                && std::memcmp(reread.levels[i].data(), levels[i].data(), levels[i].size()) == 0,
            "ktx2", "a written level reads back other bytes");
    return 0;
}

// A Basis Universal KTX2 file either opens with every level inside the file or
// is refused with a reason; each level it can transcode gives whole ASTC blocks
// and texels, and the two outputs agree on whether a level decodes. UASTC
// blocks are rewritten, never re-encoded: every ASTC block is valid and decodes
// (libastcenc) to the texels the UASTC block decodes to, within libastcenc's
// rounding of linear values.
int basisKtx2(const uint8_t* data, size_t size)
{
    // The reader opens the input in place, without a file on disk.
    const Result<BasisTranscoder> file = BasisTranscoder::open(std::span<const uint8_t>(data, size));
    if (!file) {
        require(!file.error().empty(), "basis_ktx2", "a refusal without a reason");
        return 0;
    }
    for (uint32_t level = 0; level < file->levelCount(); ++level) {
        const Ktx2Extent extent = file->levelExtent(level);
        // Sizes are rounded up to whole 4x4 blocks: a 10 by 5 level has 3 * 2 = 6 blocks, so 96
        // bytes of ASTC, but 10 * 5 * 4 = 200 bytes of RGBA8. The limit below, 65536 blocks, is a
        // 1024 by 1024 level.
        const uint64_t blocks = uint64_t((extent.width + 3) / 4) * ((extent.height + 3) / 4);
        // Large claims are bounded by the reader; the replay keeps to small levels.
        if (blocks > 65536)
            continue;
        const auto astc = file->transcodeAstc4x4(level);
        const auto texels = file->decodeRgba8(level);
        // Once both are known to agree, testing `astc` alone is enough before either is used.
        require(astc.ok() == texels.ok(), "basis_ktx2", "ASTC and RGBA8 disagree on level " + std::to_string(level));
        if (!astc)
            continue;
        require(astc->size() == blocks * 16, "basis_ktx2", "a level of the wrong block count");
        require(texels->size() == uint64_t(extent.width) * extent.height * 4, "basis_ktx2",
            "a level of the wrong texel count");
        // The texel comparison below holds only for UASTC, whose blocks are rewritten without
        // loss; other formats stop at the size checks.
        if (file->format() != BasisFormat::Uastc)
            continue;
        const auto decoded = AstcCodec::decodeToRgba8(*astc, extent.width, extent.height,
            file->srgb() ? AstcProfile::LdrSrgb : AstcProfile::Ldr, true);
        require(decoded.has_value(), "basis_ktx2", "a rewritten UASTC block is not valid ASTC");
        for (size_t i = 0; i < texels->size(); ++i) {
            // The red, green and blue values of an sRGB file must match exactly. Alpha and all
            // linear values may be off by one: index 7, the second texel's alpha, gets a tolerance
            // of 1, index 6 gets 0 in an sRGB file.
            const int tolerance = file->srgb() && i % 4 < 3 ? 0 : 1;
            require(std::abs(int((*decoded)[i]) - int((*texels)[i])) <= tolerance, "basis_ktx2",
                "a rewritten UASTC block decodes to other texels than the block");
        }
    }
    return 0;
}

// A decoded image is whole, and writes as an RGBA16F KTX2 (the lightmap
// cook's layout) that reads back the same texels.
void requireImage(const char* harness, const std::optional<HdrImage>& image)
{
    // No image means the decoder refused the input, which is allowed.
    if (!image)
        return;
    require(image->width > 0 && image->height > 0, harness, "a decoded image has no texels");
    // Four half floats per texel: a 3 by 2 image holds 24 values, which become 48 bytes in the
    // level below.
    require(image->rgba16f.size() == size_t(image->width) * image->height * 4, harness,
        "a decoded image has the wrong number of values");
    Ktx2WriteDescription description;
    description.vkFormat = Ktx2VkFormat::Rgba16Sfloat;
    description.width = image->width;
    description.height = image->height;
    // The half floats are handed to the writer as raw bytes, hence the factor sizeof(uint16_t) in
    // the length.
    const auto* first = reinterpret_cast<const uint8_t*>(image->rgba16f.data());
    const std::vector<std::vector<uint8_t>> levels {
        std::vector<uint8_t>(first, first + image->rgba16f.size() * sizeof(uint16_t))};
    std::string error;
    const std::optional<std::vector<uint8_t>> written = Ktx2Writer::build(description, levels, &error);
    require(written.has_value(), harness, "a decoded image does not write as KTX2: " + error);
    std::optional<Ktx2File> file = Ktx2File::open(*written);
    require(file.has_value() && file->validateLayout("image.ktx2").empty(), harness,
        "the written KTX2 is refused");
    const Ktx2ResidentLevels resident = file->readResidentLevels(0, "image.ktx2");
    // Comparing bytes rather than numbers makes NaN texels count as equal when their bits are. The
    // earlier conditions guard the access to level 0.
    require(resident.ok() && resident.levels.size() == 1 && resident.levels[0].size() == levels[0].size()
            && std::memcmp(resident.levels[0].data(), levels[0].data(), levels[0].size()) == 0,
        harness, "the written KTX2 reads back other texels");
}

int hdr(const uint8_t* data, size_t size)
{
    // The decoder takes a path, so the input goes through a scratch file that each run overwrites.
    const fs::path file = scratch() / "fuzz.hdr";
    if (!writeBytes(file, data, size))
        return 0;
    // The answer is ignored: the decoder is run in any case and must refuse foreign data by
    // itself.
    HdrImage::isRadiance(std::span<const uint8_t>(data, size));
    // The same file is decoded with the flag off and on, and either result has to be whole.
    requireImage("hdr", HdrImage::decodeHDR(file.string(), false));
    requireImage("hdr", HdrImage::decodeHDR(file.string(), true));
    return 0;
}

int exr(const uint8_t* data, size_t size)
{
    const fs::path file = scratch() / "fuzz.exr";
    if (!writeBytes(file, data, size))
        return 0;
    // A refused file comes back as no image, which `requireImage` accepts.
    requireImage("exr", HdrImage::decodeEXR(file.string(), true));
    return 0;
}

// The loader with the no-op device: decoding runs for real, uploads do nothing.
TextureLoader& noopLoader()
{
    // Created on the first call and kept for all later inputs. The order matters: the loader is
    // given the device and the queue, and being declared last it is destroyed before them.
    static GPU::Ref<GPU::Device> s_device = GPU::Device::createNoopDevice();
    static GPU::Ref<GPU::CommandQueue> s_queue = s_device->newCommandQueue();
    static TextureLoader s_loader(s_device.get(), s_queue.get(), false);
    return s_loader;
}

int image(const uint8_t* data, size_t size)
{
    // The name ends in .png whatever the bytes are, so the decoders meet contents that do not fit
    // the extension.
    const fs::path file = scratch() / "fuzz.png";
    if (!writeBytes(file, data, size))
        return 0;
    float colour[4] = {};
    // The colour is looked at only when the function reports success; a refused image leaves
    // nothing to check.
    if (ComputeTextureEmissionColor(file.string(), true, colour))
        for (float value : colour)
            require(std::isfinite(value), "image", "the emission colour is not finite");
    // This path reads the input from memory, while the emission colour above reads the scratch
    // file.
    if (auto texture = noopLoader().loadTextureFromMemory(data, size, true, false, "", false, false))
        require(texture->width > 0 && texture->height > 0, "image", "a decoded texture has no texels");
    // Float and half TIFFs take the high-dynamic-range path.
    const std::span<const uint8_t> bytes(data, size);
    // The check on the bytes decides whether the TIFF decoder runs at all; its result is held to
    // the same rules as HDR and EXR images.
    if (HdrImage::isFloatTiff(bytes))
        requireImage("image", HdrImage::decodeTIFF(file.string(), bytes, true));
    return 0;
}

// Ties each harness to the name it is registered under, which is also the name its `require`
// messages carry. Keep the two the same when renaming one.
SOLVARIN_FUZZ_TARGET("project", project);
SOLVARIN_FUZZ_TARGET("meta", meta);
SOLVARIN_FUZZ_TARGET("pak", pak);
SOLVARIN_FUZZ_TARGET("cooked_mesh", cookedMesh);
SOLVARIN_FUZZ_TARGET("ktx2", ktx2);
SOLVARIN_FUZZ_TARGET("basis_ktx2", basisKtx2);
SOLVARIN_FUZZ_TARGET("hdr", hdr);
SOLVARIN_FUZZ_TARGET("exr", exr);
SOLVARIN_FUZZ_TARGET("image", image);

} // namespace
} // namespace Solvarin::Fuzz
