// "SampleGame.Painter", on the crate: in its first update uploads a 64 x 64 green and black checker of
// 16-pixel squares ("Solvarin.TextureUploads") and sets it as the albedo texture of its own renderer's
// material ("Solvarin.RenderResources", "Solvarin.Textures"), which every instance of that material shows.
#include "Painter.h"

#include "HostedComponent.h"

#include <cstdio>
#include <vector>

namespace SampleGame {
namespace {

// Makes one attempt to build a picture in memory, turn it into a texture and bind it to a
// material. step() runs start() once, guarded by started; start() needs all three services, takes
// the pixels from checker() and passes the uploaded texture's handle to the later calls. A failure
// at any point ends in a log line and no second try.
constexpr uint32_t kCheckerSide = 64;
constexpr uint32_t kSquare = 16;
constexpr uint32_t kAlbedoSlot = 0;

struct Painter : HostedComponent {
    // Set before the work begins, so a refused attempt is not repeated in later updates.
    bool started = false;

    static std::vector<uint8_t> checker()
    {
        // The vector starts zeroed, so red and blue stay 0 and only green and alpha need writing.
        // Its size is 64 * 64 * 4 = 16384 bytes.
        std::vector<uint8_t> pixels(size_t(kCheckerSide) * kCheckerSide * 4);
        for (uint32_t y = 0; y < kCheckerSide; ++y) {
            for (uint32_t x = 0; x < kCheckerSide; ++x) {
                uint8_t* p = &pixels[(size_t(y) * kCheckerSide + x) * 4];
                // Even sums of the square indices are green. Pixel (20, 5) gives 1 + 0 = 1, black;
                // pixel (20, 20) gives 1 + 1 = 2, green.
                p[1] = ((x / kSquare + y / kSquare) & 1) == 0 ? 255 : 0;
                p[3] = 255;
            }
        }
        return pixels;
    }

    void start()
    {
        started = true;
        const auto* resources = service<SVRenderResourcesService>("Solvarin.RenderResources");
        const auto* textures = service<SVTexturesService>("Solvarin.Textures");
        const auto* uploads = service<SVTextureUploadsService>("Solvarin.TextureUploads");
        if (!resources || !textures || !uploads) {
            log("Painter: no texture services");
            return;
        }
        const std::vector<uint8_t> pixels = checker();
        const uint64_t texture
            = uploads->uploadTexture(entity, kCheckerSide, kCheckerSide, 1, pixels.data(), pixels.size());
        const uint64_t material = resources->rendererMaterial(entity, 0);
        SVTextureInfo info {};
        // The chain stops at the first failure, so the material is only changed once both handles
        // are nonzero and the texture's info could be read.
        if (texture == 0 || material == 0 || textures->textureInfo(entity, texture, &info) != 1
            || textures->setMaterialTexture(entity, material, kAlbedoSlot, texture) != 1) {
            log("Painter: texture refused");
            return;
        }
        char line[64];
        std::snprintf(line, sizeof line, "Painter: texture %ux%u uploaded", info.width, info.height);
        log(line);
    }

    void step()
    {
        if (!started)
            start();
    }
};

} // namespace

SVComponentDescriptor painterDescriptor()
{
    return hostedDescriptor<Painter>("SampleGame.Painter", "Painter");
}

} // namespace SampleGame
