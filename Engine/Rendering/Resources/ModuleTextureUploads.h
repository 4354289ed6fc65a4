#pragma once

#include <cstdint>
#include <memory>

struct SVTexturePublicationInfo;
struct SVTextureStreamsService;
struct SVTexturePublicationsService;
struct SVTextureUploadsService;

namespace Solvarin {

class Texture2D;

/// Module textures made from pixels rather than files: one-off uploads, streams the module rewrites, and the
/// textures its render extensions published. The tables are filled into the module service registry when
/// the runtime library loads. Scene execution thread; GPU work goes through the texture loader, which hands
/// it to the GL thread without waiting.
namespace ModuleRenderResources {

/// "Solvarin.TextureUploads" version 1 or 2; null for any other version.
const SVTextureUploadsService* uploads(uint32_t version);
/// "Solvarin.TextureStreams" version 1.
const SVTextureStreamsService* streams();
/// "Solvarin.TexturePublications" version 1.
const SVTexturePublicationsService* publications();

/// What the render-data results answer for (owner, name, key): fills `info` whenever a texture result
/// exists and gives the texture only when it is ready in `expectedFormat` (never for format 0).
using TextureResultSource = std::shared_ptr<Texture2D> (*)(
    uint64_t owner, const char* name, uint64_t key, uint32_t expectedFormat, SVTexturePublicationInfo* info);
/// Installs the render-data results' lookup (null removes it) and returns the previous one. Without one
/// every publication reads as absent.
TextureResultSource setTextureResultSource(TextureResultSource source);

} // namespace ModuleRenderResources

} // namespace Solvarin
