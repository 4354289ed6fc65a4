// Writes the texture tools' test fixtures into the folder it is given:
//   lm.ktx2          5 x 3 RGBA16F lightmap, three levels, through the lightmap cook
//   a.ktx2, b.ktx2   native ASTC KTX2 from the texture encoder (sRGB Zstandard mips; linear, uncompressed)
//   model.gltf       a triangle whose material embeds a PNG and a JPEG
//   textures.assbin  a texture list covering the dumper's hints, raw orders and skipped entries
// A development helper: the fixtures are committed, run it again only to renew them.
//
//   texture_tool_fixture_writer <basisu program> <output folder>

#include "Core/Base64.h"
#include "Core/Process.h"
#include "Rendering/Lightmaps/StaticLightmapCook.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Solvarin;

namespace {

// Callback handed to stb_image_write, with context pointing at the vector to fill. The encoder may
// deliver one image in several pieces, so each call appends; overwriting would keep only the last
// piece.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Fills an RGBA image with bytes that step by 37 and wrap at 256, so the same seed gives the same
// image on each run. Seed 1 starts 1, 38, 75, 112, and byte 7 is 1 + 259 = 260, stored as 4. Alpha
// varies like the other channels.
std::vector<uint8_t> pattern(int width, int height, uint8_t seed)
{
    // Widening width first makes the whole product a size_t instead of an int.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(seed + i * 37);
    return rgba;
}

std::vector<uint8_t> png(int width, int height, uint8_t seed)
{
    std::vector<uint8_t> out;
    const auto rgba = pattern(width, height, seed);
    stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

// Unlike the PNG, this is lossy and drops alpha, so decoded texels do not equal pattern() exactly.
std::vector<uint8_t> jpeg(int width, int height, uint8_t seed)
{
    std::vector<uint8_t> out;
    const auto rgba = pattern(width, height, seed);
    stbi_write_jpg_to_func(appendBytes, &out, width, height, 4, rgba.data(), 90);
    return out;
}

// A failed open leaves the stream in a failed state and the write then does nothing, so the one
// test at the end covers both.
bool save(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The bytes go into the string by range, not as a C string, so zero bytes inside an image or
// buffer survive.
std::string dataUri(const char* type, const std::vector<uint8_t>& bytes)
{
    return std::string("data:") + type + ";base64," + base64(std::string(bytes.begin(), bytes.end()));
}

// The JSON repeats facts about the triangle as literals: 36 bytes is 3 vertices x 3 floats x 4
// bytes, and the accessor's min and max are the bounds of the positions. Change them together with
// the array.
bool writeGltf(const fs::path& path)
{
    // One triangle (three float3 positions) in an embedded buffer.
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<uint8_t> buffer(sizeof positions);
    std::memcpy(buffer.data(), positions, sizeof positions);
    const std::string json = std::string("{\n")
        + "  \"asset\": {\"version\": \"2.0\"},\n"
        + "  \"scene\": 0, \"scenes\": [{\"nodes\": [0]}], \"nodes\": [{\"mesh\": 0}],\n"
        + "  \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"material\": 0}]}],\n"
        + "  \"materials\": [{\"pbrMetallicRoughness\": {\"baseColorTexture\": {\"index\": 0}},"
          " \"emissiveTexture\": {\"index\": 1}}],\n"
        + "  \"textures\": [{\"source\": 0}, {\"source\": 1}],\n"
        + "  \"images\": [{\"uri\": \"" + dataUri("image/png", png(2, 2, 1)) + "\"}, {\"uri\": \""
        + dataUri("image/jpeg", jpeg(8, 8, 2)) + "\"}],\n"
        + "  \"buffers\": [{\"byteLength\": 36, \"uri\": \"" + dataUri("application/octet-stream", buffer) + "\"}],\n"
        + "  \"bufferViews\": [{\"buffer\": 0, \"byteLength\": 36}],\n"
        + "  \"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": \"VEC3\","
          " \"min\": [0, 0, 0], \"max\": [1, 1, 0]}]\n"
        + "}\n";
    std::ofstream out(path, std::ios::trunc);
    out << json;
    return bool(out);
}

// Assimp marks an encoded image by a height of 0, and the width then holds the byte count, not
// pixels.
aiTexture* compressedTexture(const char* hint, const std::vector<uint8_t>& bytes)
{
    auto* texture = new aiTexture();
    texture->mWidth = unsigned(bytes.size());
    texture->mHeight = 0;
    // Copies at most all but the last byte of the hint and leaves that one as the constructor
    // zeroed it, so an eight-letter hint such as "rgba8888" stays terminated.
    std::strncpy(texture->achFormatHint, hint, HINTMAXTEXTURELEN - 1);
    texture->pcData = reinterpret_cast<aiTexel*>(new uint8_t[bytes.size() + 4]);
    std::memcpy(texture->pcData, bytes.data(), bytes.size());
    return texture;
}

// The bytes are copied unconverted, so the hint alone says which channel each one is. Seed 5
// starts 5, 42, 79, 116; read as bgra8888 that is blue 5, green 42, red 79, alpha 116.
aiTexture* rawTexture(const char* hint, unsigned width, unsigned height, uint8_t seed)
{
    auto* texture = new aiTexture();
    texture->mWidth = width;
    texture->mHeight = height;
    std::strncpy(texture->achFormatHint, hint, HINTMAXTEXTURELEN - 1);
    // The extra texel keeps the array from being empty for the 0 x 1 entry.
    texture->pcData = new aiTexel[size_t(width) * height + 1];
    const auto texels = pattern(int(width), int(height), seed);
    std::memcpy(texture->pcData, texels.data(), texels.size());
    return texture;
}

// The list the dumper's table test walks; its positions are part of the expected keys.
bool writeAssbin(const fs::path& path)
{
    // The scene's destructor deletes the root node, the textures and their pointer array, so all
    // of these come from new and nothing is freed here.
    aiScene scene;
    scene.mRootNode = new aiNode("root");
    // Add new entries at the end; one inserted earlier would shift the position of those after it.
    std::vector<aiTexture*> list = {
        compressedTexture("JPEG", jpeg(4, 4, 3)), // 0: hashed ".jpeg", written ".jpg"
        rawTexture("rgba8888", 0, 1, 0),          // 1: no texels, skipped, keeps its position
        compressedTexture("dds", {1, 2, 3, 4}),   // 2: skipped
        rawTexture("rgba8888", 2, 2, 4),          // 3
        rawTexture("bgra8888", 2, 1, 5),          // 4
        rawTexture("ARGB8888", 1, 1, 6),          // 5: hint lower-cased
        rawTexture("", 1, 1, 7),                  // 6: opaque black
        compressedTexture("ktx2", {5, 6, 7, 8}),  // 7: skipped
        compressedTexture("", {9, 10}),           // 8: no hint, skipped
        compressedTexture(" Pn g", png(1, 1, 8)), // 9: white space removed
    };
    scene.mNumTextures = unsigned(list.size());
    scene.mTextures = new aiTexture*[list.size()];
    for (size_t i = 0; i < list.size(); ++i)
        scene.mTextures[i] = list[i];
    Assimp::Exporter exporter;
    return exporter.Export(&scene, "assbin", path.string()) == AI_SUCCESS;
}

} // namespace

// Exit codes are 0 for success, 1 for a failed fixture and 2 for wrong usage. Failures collect in
// ok instead of returning at once, so a failed step still reaches the removal of the scratch
// folder.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: texture_tool_fixture_writer <basisu program> <output folder>\n", stderr);
        return 2;
    }
    // A bare program name therefore means a file in the current directory, not one looked up on
    // the search path.
    const fs::path basisu = fs::absolute(argv[1]);
    const fs::path out = argv[2];
    fs::create_directories(out);
    // The process id keeps runs at the same time out of each other's intermediate files.
    const fs::path scratch = fs::temp_directory_path() / ("texture_tool_fixtures_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    bool ok = true;

    // A 5 x 3 Radiance lightmap, alpha 1, so the cook's mips stay coloured.
    std::vector<float> texels(5 * 3 * 3);
    // Values run from 0.25 to 0.25 + 44 x 0.5 = 22.25, so most lie above 1 and need the HDR
    // format.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = 0.25f + float(i) * 0.5f;
    const fs::path hdr = scratch / "lm.hdr";
    ok = ok && stbi_write_hdr(hdr.c_str(), 5, 3, 3, texels.data()) != 0;
    // Reads back the file written just above, so it must come after it.
    ok = ok && CookStaticLightmapToKTX2(hdr.string(), (out / "lm.ktx2").string());

    const fs::path a = scratch / "a.png";
    const fs::path b = scratch / "b.png";
    // The 8 x 8 source gives the mipmapped fixture levels of 8, 4, 2 and 1; the 4 x 4 one fills a
    // single block.
    ok = ok && save(a, png(8, 8, 11)) && save(b, png(4, 4, 12));
    const auto aRun = Process::run(basisu, {"-ktx2", "-ldr_4x4", "-ktx2_zstandard_level", "6", "-srgb", "-mipmap",
                                            "-effort", "0", "-file", a.string(), "-output_file",
                                            fs::absolute(out / "a.ktx2").string(), "-no_status_output"});
    const auto bRun = Process::run(basisu, {"-ktx2", "-ldr_4x4", "-ktx2_zstandard_level", "0", "-linear", "-effort",
                                            "0", "-file", b.string(), "-output_file",
                                            fs::absolute(out / "b.ktx2").string(), "-no_status_output"});
    // Both encoder runs have finished by here, whatever ok held before; their results count only
    // if the earlier steps worked.
    ok = ok && aRun.succeeded() && bRun.succeeded();
    ok = ok && writeGltf(out / "model.gltf") && writeAssbin(out / "textures.assbin");
    std::error_code ec;
    // With the error code overload, a scratch folder that cannot be removed neither throws nor
    // changes the exit code.
    fs::remove_all(scratch, ec);
    // Fixtures written before the failing step stay in the output folder, so after exit code 1 it
    // can hold a mix of new and old files.
    if (!ok) {
        std::fputs("texture_tool_fixture_writer: a fixture could not be written\n", stderr);
        return 1;
    }
    return 0;
}
