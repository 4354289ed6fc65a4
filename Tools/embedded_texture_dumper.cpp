// embedded_texture_dumper: writes every texture embedded in a model file to
// its own image file, named as the texture cache names that texture:
// "embedded_" + FNV-1a of "<model part>#embedded:<i>[.<hint>]" + extension.
//
//   embedded_texture_dumper <model-path> <output-dir> <asset-root>

#include "Core/Files/AtomicFile.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Loads a model through Assimp and walks its embedded textures, building a key for each from the
// model's path, the texture's index and its cleaned format hint, then hashing that key into the
// file name. Compressed textures have their bytes copied out unchanged, while raw texels are
// reordered to RGBA and encoded as PNG. Both routes end in the same atomic write. Path form, hint
// clean-up and hash all feed the name, so a change to one of them renames the output.
std::string canonicalizePathIfPossible(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// Drops whitespace anywhere in the hint, not just at the ends, and lowercases the rest. The hint
// must be non-null and null-terminated.
std::string trimFormatHint(const char* hint)
{
    std::string out;
    for (const char* c = hint; *c; ++c) {
        // isspace and tolower are undefined for negative values, which a plain char above 127 may
        // be.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (!std::isspace(u))
            out.push_back(static_cast<char>(std::tolower(u)));
    }
    return out;
}

uint64_t dumperFnv1a64(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        // FNV-1a XORs before it multiplies; swapping the two gives different hashes. The product
        // wraps modulo 2^64.
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The part of the key that names the model: relative to the asset root when one is given.
std::string modelPart(const std::string& modelPath, const std::string& assetRoot)
{
    std::string part = canonicalizePathIfPossible(modelPath);
    if (assetRoot.empty())
        return part;
    std::error_code ec;
    // With root /p/Assets, /p/Assets/Models/a.fbx becomes Models/a.fbx. On an error or an empty
    // result the canonical path stays.
    const fs::path relative = fs::relative(part, canonicalizePathIfPossible(assetRoot), ec);
    if (!ec && !relative.empty())
        part = relative.string();
    return part;
}

// Position of `letter` among the hint's first four characters, or -1.
int channelIndex(const std::string& hint, char letter)
{
    // "argb8888" puts r at 1 and a at 0. A missing letter gives npos, which fails the test below
    // and becomes -1.
    const size_t at = hint.find(letter);
    return at < 4 ? int(at) : -1;
}

bool publish(const fs::path& path, const void* data, size_t size)
{
    return AtomicFile::write(path, std::span(static_cast<const uint8_t*>(data), size));
}

bool writeRaw(const aiTexture& texture, const std::string& hint, const fs::path& path)
{
    const size_t width = texture.mWidth;
    const size_t height = texture.mHeight;
    const int order[4] = {channelIndex(hint, 'r'), channelIndex(hint, 'g'), channelIndex(hint, 'b'),
                          channelIndex(hint, 'a')};
    // The caller's limit of 2^28 texels keeps this buffer within 2^30 bytes.
    std::vector<uint8_t> rgba(width * height * 4);
    const uint8_t* texels = reinterpret_cast<const uint8_t*>(texture.pcData);
    for (size_t i = 0; i < width * height; ++i) {
        // A channel the hint lacks is filled in: 0 for a colour, 255 for alpha, so the pixel is
        // opaque.
        for (int c = 0; c < 4; ++c)
            rgba[i * 4 + c] = order[c] >= 0 ? texels[i * 4 + size_t(order[c])] : (c == 3 ? 255 : 0);
    }
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(rgba.data(), int(width * 4), int(width), int(height), 4, &length);
    if (!png)
        return false;
    const bool ok = publish(path, png, size_t(length));
    // stb allocated this buffer, so it is released here whether or not the write succeeded.
    STBIW_FREE(png);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("Usage: embedded_texture_dumper <model-path> <output-dir> <asset-root>\n", stderr);
        return 1;
    }
    const std::string modelPath = argv[1];
    const fs::path outputDir = argv[2];
    const std::string assetRoot = argv[3];

    // The importer owns the scene, so it has to outlive the loop below.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(modelPath, 0);
    if (!scene) {
        std::fprintf(stderr, "Assimp failed to load model: %s\n", modelPath.c_str());
        return 1;
    }

    int written = 0;
    for (unsigned i = 0; i < scene->mNumTextures; ++i) {
        const aiTexture* texture = scene->mTextures[i];
        if (!texture)
            continue;
        const std::string hint = trimFormatHint(texture->achFormatHint);
        // Uses the scene's own index, so skipped textures never shift the names of later ones.
        std::string key = modelPart(modelPath, assetRoot) + "#embedded:" + std::to_string(i);
        if (!hint.empty())
            key += "." + hint;
        std::string extension;
        // In Assimp a height of 0 marks a compressed image, whose mWidth is then its size in
        // bytes.
        if (texture->mHeight != 0) {
            extension = ".png";
        } else {
            // Only the extension turns jpeg into jpg; the key above keeps ".jpeg". Other formats,
            // and an empty hint, are skipped.
            const std::string format = hint == "jpeg" ? "jpg" : hint;
            if (format != "png" && format != "jpg" && format != "bmp" && format != "tga")
                continue;
            extension = "." + format;
        }
        char name[40];
        // Nine prefix characters, 16 zero-padded hex digits and the terminator take 26 of the 40
        // bytes.
        std::snprintf(name, sizeof name, "embedded_%016llx", static_cast<unsigned long long>(dumperFnv1a64(key)));
        const fs::path path = outputDir / (name + extension);
        std::error_code ec;
        fs::create_directories(outputDir, ec);

        // Each file is written beside its name and renamed: a failed write never
        // leaves a torn file under a name the texture cache trusts.
        bool ok = false;
        if (texture->mHeight == 0) {
            if (!texture->pcData || texture->mWidth == 0)
                continue;
            ok = publish(path, texture->pcData, texture->mWidth);
        } else {
            // stb takes the row stride as an int.
            if (!texture->pcData || texture->mWidth == 0 || texture->mWidth > (1u << 24)
                || texture->mHeight > (1u << 24) || uint64_t(texture->mWidth) * texture->mHeight > (1ull << 28))
                continue;
            ok = writeRaw(*texture, hint, path);
        }
        // Textures that were skipped or failed to write are left out of the count.
        if (ok)
            ++written;
    }
    std::printf("Extracted %d embedded texture(s).\n", written);
    return 0;
}
