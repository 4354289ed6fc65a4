#pragma once

#include <cstdint>
#include <memory>

struct SVTexturesService;

namespace Solvarin {

class Texture2D;
class TextureLoader;

namespace ModuleRenderResources {

/// Valid texture flags of an image file: 0, 1, 2, 3, 4 and 6 (a normal map is never sRGB).
bool validFileTextureFlags(uint32_t flags);

/// Where the texture services find the engine renderer's texture loader; installed by the engine (tests
/// install their own). Null when there is no renderer or loader. Scene execution thread.
using TextureLoaderSource = TextureLoader* (*)();
/// Installs `source` (null removes it) and returns the previous one.
TextureLoaderSource setTextureLoaderSource(TextureLoaderSource source);
/// The installed source's loader, or null.
TextureLoader* textureLoader();

/// Hands an engine texture to a module as a new texture resource of `owner` (flags -1, neither published
/// nor streamed). 0 when the owner is not live or the texture is empty.
uint64_t shareTexture(uint64_t owner, const std::shared_ptr<Texture2D>& texture);

/// The texture of resource `id` for drawing: empty unless all three numbers are non-zero, the call is on
/// the scene execution thread, the resource was stored by `owner` in the scene `sceneUuid` and holds a
/// texture. A new shared reference.
std::shared_ptr<Texture2D> sampledTexture(uint64_t sceneUuid, uint64_t owner, uint64_t id);

/// "Solvarin.Textures" version 1.
const SVTexturesService* textures();

} // namespace ModuleRenderResources

} // namespace Solvarin
