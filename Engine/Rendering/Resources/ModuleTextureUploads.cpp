// "Solvarin.TextureUploads", "Solvarin.TextureStreams" and "Solvarin.TexturePublications".

#include "Rendering/Resources/ModuleTextureUploads.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Services/Rendering/ModuleRenderRegistry.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureLoaderDetail.h"
#include "Scene/Entity.h"

#include <atomic>
#include <limits>
#include <string>
#include <vector>

namespace Solvarin::ModuleRenderResources {

namespace {

using Modules::Host::run;

// Bounds both sides of a pixel block, so the largest is 4096 x 4096 x 4 = 67108864 bytes and the
// later casts to int cannot lose a value.
constexpr uint32_t kMaxSide = 4096;

// Texture names are unique per process; each serial only grows and is spent only by a call that passed
// every check.
uint64_t s_uploadSerial = 0;
// Kept apart from the upload serial; the different prefixes keep the two series of names from
// colliding.
uint64_t s_streamSerial = 0;

// Null until a source is installed, and uploadedTextureResult then reports no texture.
std::atomic<TextureResultSource> s_resultSource {nullptr};

bool side(uint32_t value)
{
    return value >= 1 && value <= kMaxSide;
}

// A block of tightly packed RGBA8 rows of that size.
bool pixelBlock(uint32_t width, uint32_t height, const void* pixels, uint64_t byteCount)
{
    // The count must match exactly: a 2 x 3 block needs 24 bytes, and 23 or 25 are both refused.
    // The width is widened first so the product is computed in 64 bits.
    return side(width) && side(height) && pixels && byteCount == uint64_t(width) * height * 4;
}

// The next name under `prefix`, or empty when the serial is spent.
std::string nextName(uint64_t& serial, const char* prefix)
{
    // Stopping at the maximum prevents a wrap that would hand out old names again. The first name
    // under a prefix ends in 1.
    if (serial == std::numeric_limits<uint64_t>::max())
        return {};
    return prefix + std::to_string(++serial);
}

// Shared body of both upload versions, which differ in the mipmaps argument alone. The owner, the
// pixel block and the loader are checked before a name is spent.
uint64_t uploadRGBA8(uint64_t owner, uint32_t width, uint32_t height, int32_t srgb, const void* pixels,
    uint64_t byteCount, bool mipmaps)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        // srgb is an int from the module, so values other than 0 and 1 are refused instead of
        // being read as true.
        if (!entity || (srgb != 0 && srgb != 1) || !pixelBlock(width, height, pixels, byteCount))
            return 0;
        TextureLoader* loader = textureLoader();
        if (!loader)
            return 0;
        const std::string name = nextName(s_uploadSerial, "sdk_rgba8_");
        if (name.empty())
            return 0;
        Resource record;
        record.texture = loader->createTextureFromRGBA8(name, static_cast<const uint8_t*>(pixels), int(width),
            int(height), srgb == 1, false, false, mipmaps);
        // The value is 0 or 1 here, so it serves directly as the record's flags.
        record.textureFlags = srgb;
        return store(entity, std::move(record));
    });
}

uint64_t uploadTexture(
    uint64_t owner, uint32_t width, uint32_t height, int32_t srgb, const void* pixels, uint64_t byteCount)
{
    return uploadRGBA8(owner, width, height, srgb, pixels, byteCount, false);
}

uint64_t uploadTextureMipmapped(
    uint64_t owner, uint32_t width, uint32_t height, int32_t srgb, const void* pixels, uint64_t byteCount)
{
    return uploadRGBA8(owner, width, height, srgb, pixels, byteCount, true);
}

// Tells a module whether an upload could start at this moment: it needs both a writable owner and
// a texture loader.
int32_t uploadsAvailable(uint64_t owner)
{
    return run<int32_t>(0, [&] { return Modules::Host::writableOwner(owner) && textureLoader() ? 1 : 0; });
}

uint64_t createStreamTexture(
    uint64_t owner, uint32_t width, uint32_t height, uint32_t flags, const void* pixels, uint64_t byteCount)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        Entity* entity = Modules::Host::writableOwner(owner);
        // Compared by equality, so sRGB and normal map cannot be combined; 0 means neither.
        const bool flagsValid = flags == 0 || flags == SV_TEXTURE_SRGB || flags == SV_TEXTURE_NORMAL_MAP;
        if (!entity || !flagsValid || !pixelBlock(width, height, pixels, byteCount))
            return 0;
        TextureLoader* loader = textureLoader();
        if (!loader)
            return 0;
        const std::string name = nextName(s_streamSerial, "sdk_stream_rgba8_");
        if (name.empty())
            return 0;
        Resource record;
        record.texture = loader->createTextureFromRGBA8(name, static_cast<const uint8_t*>(pixels), int(width),
            int(height), (flags & SV_TEXTURE_SRGB) != 0, false, (flags & SV_TEXTURE_NORMAL_MAP) != 0, false);
        // The flags stay with the record because updateStreamTexture takes none from its caller
        // and needs the normal-map bit when it reduces pixels.
        record.textureFlags = int32_t(flags);
        // This mark is what updateStreamTexture looks for. Records from uploadRGBA8 do not set it,
        // so updates to them are refused.
        record.streamed = true;
        return store(entity, std::move(record));
    });
}

// Rewrites a whole stream texture; there is no partial update. Returns 1 when the loader accepts
// the pixels and 0 on any refusal.
int32_t updateStreamTexture(
    uint64_t owner, uint64_t id, uint32_t width, uint32_t height, const void* pixels, uint64_t byteCount)
{
    return run<int32_t>(0, [&] {
        // Any live owner of the scene may feed a stream; the storing owner is not compared.
        const Resource* found = resource(Modules::Host::writableOwner(owner), id);
        if (!found || !found->streamed || found->kind() != SV_RESOURCE_TEXTURE || !found->texture)
            return 0;
        const Texture2D& texture = *found->texture;
        // The module feeds the size it created the stream with; a lower quality tier may have made the
        // resident texture smaller, and then each update is reduced the same way.
        const uint32_t declaredWidth = texture.hasSourceLayout ? texture.sourceWidth : texture.width;
        const uint32_t declaredHeight = texture.hasSourceLayout ? texture.sourceHeight : texture.height;
        // A stream made at 1024 x 512 but resident at 512 x 256 still expects 1024 x 512 and
        // 2097152 bytes here; a block of the resident size is refused.
        if (!pixelBlock(width, height, pixels, byteCount) || width != declaredWidth || height != declaredHeight)
            return 0;
        TextureLoader* loader = textureLoader();
        if (!loader)
            return 0;
        const auto* rows = static_cast<const uint8_t*>(pixels);
        // Declared outside the branch because rows may point into it until the update call below
        // has returned.
        std::vector<uint8_t> reduced;
        if (texture.width != width || texture.height != height) {
            reduced = DownsampleRGBA8(rows, width, height, texture.firstResidentMip,
                (found->textureFlags & SV_TEXTURE_NORMAL_MAP) != 0);
            rows = reduced.data();
        }
        // The sizes passed are those of the resident texture, which rows matches both with and
        // without the reduction.
        return loader->updateTextureFromRGBA8(found->texture, rows, int(texture.width), int(texture.height), false)
            ? 1
            : 0;
    });
}

std::shared_ptr<Texture2D> uploadedTextureResult(
    uint64_t owner, const char* name, uint64_t key, uint32_t expectedFormat, SVTexturePublicationInfo* info)
{
    // Read once, so a concurrent exchange cannot turn the pointer null between the test and the
    // call.
    const TextureResultSource source = s_resultSource.load();
    return source ? source(owner, name, key, expectedFormat, info) : nullptr;
}

int32_t describeTexturePublication(uint64_t owner, const char* name, uint64_t key, SVTexturePublicationInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            if (!info || !ModuleHost::resolveWritable(owner))
                return 0;
            // Format 0 asks for the description alone, so the returned texture is ignored and a
            // nonzero ticket tells whether a result exists.
            uploadedTextureResult(owner, name, key, 0, info);
            return info->ticket != 0 ? 1 : 0;
        },
        info);
}

uint64_t acquireTexturePublication(
    uint64_t owner, const char* name, uint64_t key, uint32_t expectedFormat, SVTexturePublicationInfo* info)
{
    return run<uint64_t>(
        0,
        [&]() -> uint64_t {
            // Editor-only entities may take what their extensions published.
            Entity* entity = ModuleHost::resolveWritable(owner);
            // Format 0 is refused because under it the source gives no texture, only the
            // description.
            if (!entity || !info || expectedFormat == 0)
                return 0;
            std::shared_ptr<Texture2D> texture = uploadedTextureResult(owner, name, key, expectedFormat, info);
            if (!texture)
                return 0;
            Resource record;
            // Must come before the move on the next line, which leaves the local pointer null.
            record.textureFlags = texture->srgb != 0 ? 1 : 0;
            record.texture = std::move(texture);
            // setMaterialImage accepts published records alone, so this mark lets the returned id
            // be bound to a material input.
            record.published = true;
            return store(entity, std::move(record));
        },
        info);
}

// The registry answers these pairs from the moment the runtime library is loaded.
[[maybe_unused]] const bool s_textureUploadServicesInstalled = [] {
    // Versions 1 and 2 are installed side by side under one name, so a module asking for version 1
    // keeps getting uploads without mipmaps.
    ModuleHost::installService("Solvarin.TextureUploads", 1, uploads(1));
    ModuleHost::installService("Solvarin.TextureUploads", 2, uploads(2));
    ModuleHost::installService("Solvarin.TextureStreams", 1, streams());
    ModuleHost::installService("Solvarin.TexturePublications", 1, publications());
    return true;
}();

} // namespace

const SVTextureUploadsService* uploads(uint32_t version)
{
    // Both versions share one struct layout and the availability check; the version number and the
    // upload function differ.
    static const SVTextureUploadsService v1 {sizeof(SVTextureUploadsService), 1, uploadTexture, uploadsAvailable};
    static const SVTextureUploadsService v2 {
        sizeof(SVTextureUploadsService), 2, uploadTextureMipmapped, uploadsAvailable};
    return version == 1 ? &v1 : version == 2 ? &v2 : nullptr;
}

const SVTextureStreamsService* streams()
{
    static const SVTextureStreamsService table {
        sizeof(SVTextureStreamsService), 1, createStreamTexture, updateStreamTexture};
    return &table;
}

const SVTexturePublicationsService* publications()
{
    static const SVTexturePublicationsService table {
        sizeof(SVTexturePublicationsService), 1, describeTexturePublication, acquireTexturePublication};
    return &table;
}

TextureResultSource setTextureResultSource(TextureResultSource source)
{
    // The swap is one atomic step, and the returned pointer lets the caller put the previous
    // source back later.
    return s_resultSource.exchange(source);
}

} // namespace Solvarin::ModuleRenderResources
