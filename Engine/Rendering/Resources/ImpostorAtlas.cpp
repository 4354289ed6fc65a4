/*
 * Renders a mesh from a grid of directions into one atlas, saves the atlas as a PNG in the
 * generated assets folder and returns it as a loaded texture. Rows step through elevation and
 * columns through azimuth; each cell is drawn with its own orthographic camera inside a single
 * render pass. The calling thread waits for the GPU, because the pixels are read back before the
 * file is written. The file name comes from the mesh and material names, so baking the same pair
 * again replaces the earlier file and its cached texture.
 */
#include "Assets/AssetDatabase.h"
#include "Assets/Images/PngWriter.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <vector>

namespace Solvarin {
namespace {

/// The bake block both stages read: vertex bytes at 1, fragment bytes at 0.
struct ImpostorBakeUniforms {
    float viewProjection[16];
    float albedo[4];
    float uvTilingOffset[4];
    float ambient;
    float keyLight;
    float alphaCutoff;
    // A flag held as a float, 1 or 0, like the scalars beside it.
    float hasAlbedoTexture;
};
// 64 bytes of matrix, two vectors of 16 and four scalars of 4 make 112 without padding. A change
// here needs the same change in the shader's block.
static_assert(sizeof(ImpostorBakeUniforms) == 112, "impostor bake block layout");

// Works byte by byte and keeps the length, so a two-byte UTF-8 letter becomes two underscores.
std::string sanitizedName(const std::string& name)
{
    std::string out = name;
    for (char& c : out) {
        // isalnum is undefined for negative values, which a plain char can hold. The 0x80 limit
        // below keeps out letters that a locale might add.
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 0x80) && c != '-' && c != '_')
            c = '_';
    }
    return out;
}

/// Right-handed view from `eye` towards `target`, looking down -z.
Math::Matrix4x4 lookAt(const Math::Vector3& eye, const Math::Vector3& target, const Math::Vector3& up)
{
    // Eye and target must differ. The bake keeps them at least 0.25 apart.
    const Math::Vector3 forward = (target - eye).normalized();
    Math::Vector3 side = Math::Vector3::Cross(forward, up);
    // Straight up or down the up axis: any side vector frames the view.
    side = side.lengthSquared() > 1e-12f ? side.normalized() : Math::Vector3::UnitX;
    const Math::Vector3 trueUp = Math::Vector3::Cross(side, forward);
    Math::Matrix4x4 view;
    // The third row is the reversed view direction, so points in front of the viewer get a
    // negative z.
    const Math::Vector3 rows[3] = {side, trueUp, -forward};
    for (int r = 0; r < 3; ++r) {
        view(r, 0) = rows[r].x;
        view(r, 1) = rows[r].y;
        view(r, 2) = rows[r].z;
        // Moves the eye to the origin, expressed in the rotated axes.
        view(r, 3) = -Math::Vector3::Dot(rows[r], eye);
    }
    return view;
}

/// Orthographic box with depth mapped to 0..1 from `nearPlane` to `farPlane` in front of the viewer.
Math::Matrix4x4 orthographic(float halfWidth, float halfHeight, float nearPlane, float farPlane)
{
    // The entries not set here keep the default matrix's values, which have to be those of the
    // identity for w to stay 1.
    Math::Matrix4x4 p;
    p(0, 0) = 1.0f / halfWidth;
    p(1, 1) = 1.0f / halfHeight;
    // A point at z = -nearPlane comes out as 0 and one at z = -farPlane as 1. The two planes must
    // differ.
    p(2, 2) = -1.0f / (farPlane - nearPlane);
    p(2, 3) = -nearPlane / (farPlane - nearPlane);
    return p;
}

} // namespace

std::string Renderer::impostorAtlasFileName(const std::string& meshName, const Material* material)
{
    // "Oak Tree" with material "Bark" gives "Oak_Tree_Bark_impostor.png". A null material counts
    // as "Material", but a material with an empty name adds nothing between its underscores.
    const std::string mesh = meshName.empty() ? std::string("Mesh") : meshName;
    const std::string materialName = material ? material->name : std::string("Material");
    return sanitizedName(mesh) + "_" + sanitizedName(materialName) + "_impostor.png";
}

std::shared_ptr<Texture2D> Renderer::bakeImpostorAtlas(Mesh* mesh, const Material* material, uint32_t rows,
    uint32_t columns, uint32_t cellSize, std::string* outPath)
{
    // Each failure in this method returns null. Zero rows, columns or cell size would leave an
    // empty atlas and are refused here.
    if (!m_device || !m_commandQueue || rows == 0 || columns == 0 || cellSize == 0 || !mesh)
        return nullptr;
    // Multiplied in 64 bits because 65536 * 65536 wraps to 0 in 32 bits and would pass the size
    // limit.
    const uint64_t width64 = uint64_t(columns) * cellSize;
    const uint64_t height64 = uint64_t(rows) * cellSize;
    const uint32_t maxSide = m_device->maxTextureSize();
    if (width64 > maxSide || height64 > maxSide)
        return nullptr;
    const auto width = static_cast<uint32_t>(width64);
    const auto height = static_cast<uint32_t>(height64);
    // Built on first use and kept for later bakes.
    if (!pipelines().builtin().impostorBakePipeline)
        pipelines().buildImpostorPipeline();
    const auto pipeline = pipelines().builtin().impostorBakePipeline;
    if (!pipeline)
        return nullptr;

    // Comes before the buffers are copied, so that a mesh not yet on the GPU has them by then.
    uploadMesh(mesh);
    std::shared_ptr<GPU::Buffer> vertexBuffer;
    std::shared_ptr<GPU::Buffer> indexBuffer;
    std::string meshName;
    {
        // The shared pointers copied under the lock keep the buffers alive for the whole bake,
        // even if the mesh is given new ones meanwhile.
        std::lock_guard lock(Mesh::liveMeshMutex());
        vertexBuffer = mesh->vertexBuffer;
        indexBuffer = mesh->indexBuffer;
        meshName = mesh->name;
    }
    if (!vertexBuffer || !indexBuffer || mesh->indices.empty())
        return nullptr;

    // The colour format matches the byte order the PNG writer takes, so the read-back needs no
    // conversion.
    GPU::TextureDescriptor colorDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, width, height, false);
    colorDesc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;
    colorDesc.storageMode = GPU::StorageMode::Shared;
    GPU::TextureDescriptor depthDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::Depth32Float, width, height, false);
    depthDesc.usage = GPU::TextureUsage::RenderTarget;
    depthDesc.storageMode = GPU::StorageMode::Shared;
    auto color = m_device->newTexture(colorDesc);
    auto depth = color ? m_device->newTexture(depthDesc) : nullptr;
    if (!color || !depth)
        return nullptr;

    const Math::Vector3 lo = mesh->bounds.min;
    const Math::Vector3 hi = mesh->bounds.max;
    const Math::Vector3 center = (lo + hi) * 0.5f;
    const Math::Vector3 extent = hi - lo;
    const float largest = std::max({extent.x, extent.y, extent.z});
    // Inverted (never set) or non-finite bounds frame nothing sensible.
    if (!std::isfinite(largest) || !std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(center.z))
        return nullptr;
    // The floor keeps a flat or single-point mesh from giving a zero-sized projection, which would
    // divide by zero.
    const float radius = std::max(largest * 0.5f, 0.1f);
    // Bounds of 2 x 4 x 1 give a radius of 2, a camera 5 units away and a box 4.8 wide. No corner
    // of the bounds is farther than about 1.73 radii from the centre, so depths stay between
    // roughly 0.77 and 4.23 radii, inside the near and far planes.
    const float distance = 2.5f * radius;
    const Math::Matrix4x4 projection = orthographic(1.2f * radius, 1.2f * radius, 0.01f, 6.0f * radius);

    ImpostorBakeUniforms uniforms {};
    // Without a material the mesh is drawn plain white with untiled coordinates.
    const Math::Vector4 albedo = material ? material->albedo : Math::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    const Math::Vector2 tiling = material ? material->uvTiling : Math::Vector2(1.0f, 1.0f);
    const Math::Vector2 offset = material ? material->uvOffset : Math::Vector2(0.0f, 0.0f);
    const float albedoValues[4] = {albedo.x, albedo.y, albedo.z, albedo.w};
    const float uvValues[4] = {tiling.x, tiling.y, offset.x, offset.y};
    std::memcpy(uniforms.albedo, albedoValues, sizeof(albedoValues));
    std::memcpy(uniforms.uvTilingOffset, uvValues, sizeof(uvValues));
    // Fixed light levels, so the atlas does not depend on the scene's lights at the time of the
    // bake.
    uniforms.ambient = 0.3f;
    uniforms.keyLight = 0.8f;
    uniforms.alphaCutoff = 0.4f;
    // A texture object may exist without its GPU handle. It then counts as missing, and the white
    // texture is bound with the flag at 0.
    const bool hasAlbedoTexture = material && material->albedoTexture && material->albedoTexture->handle;
    uniforms.hasAlbedoTexture = hasAlbedoTexture ? 1.0f : 0.0f;
    GPU::Ref<GPU::Texture> albedoTexture;
    if (hasAlbedoTexture)
        albedoTexture = material->albedoTexture->handle;
    else if (m_defaults.whiteTexture())
        albedoTexture = m_defaults.whiteTexture()->handle;

    auto commandBuffer = m_commandQueue->commandBuffer();
    if (!commandBuffer)
        return nullptr;
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = color;
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
    pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
    // Texels that the mesh does not cover keep an alpha of 0.
    pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, 0.0};
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = GPU::LoadAction::Clear;
    // Depth matters only while the pass runs, so its contents need not be kept.
    pass.depthAttachment.storeAction = GPU::StoreAction::DontCare;
    // The farthest depth, so that the first surface drawn passes the less-or-equal test.
    pass.depthAttachment.clearDepth = 1.0;
    GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return nullptr;
    encoder->setLabel("Impostor Bake");
    encoder->setRenderPipelineState(pipeline);
    if (m_defaults.depthStateLessEqualWriteRef())
        encoder->setDepthStencilState(m_defaults.depthStateLessEqualWriteRef());
    // Meshes wind their outer faces counter-clockwise, as the main pass draws them.
    encoder->setFrontFacingWinding(GPU::Winding::CounterClockwise);
    encoder->setCullMode(GPU::CullMode::Back);
    if (albedoTexture)
        encoder->setFragmentTexture(albedoTexture, 0);
    if (m_defaults.materialSamplerRef())
        encoder->setFragmentSamplerState(m_defaults.materialSamplerRef(), 0);
    encoder->setVertexBuffer(vertexBuffer, 0, 0);

    const auto indexCount = static_cast<uint32_t>(mesh->indices.size());
    constexpr float kPi = std::numbers::pi_v<float>;
    for (uint32_t i = 0; i < rows; ++i) {
        // Samples the middle of each band: four rows give -67.5, -22.5, 22.5 and 67.5 degrees, and
        // a single row gives 0. The half step keeps the camera off the exact poles. Code that
        // picks a cell from a view direction must use the same mapping.
        const float elevation = -kPi / 2.0f + kPi * (static_cast<float>(i) + 0.5f) / static_cast<float>(rows);
        for (uint32_t j = 0; j < columns; ++j) {
            // Eight columns run from -157.5 to 157.5 degrees in steps of 45.
            const float azimuth = -kPi + 2.0f * kPi * (static_cast<float>(j) + 0.5f) / static_cast<float>(columns);
            // Points from the mesh to the camera: azimuth 0 views it from +Z, and a positive
            // elevation from above.
            const Math::Vector3 direction(std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                std::cos(elevation) * std::cos(azimuth));
            const Math::Matrix4x4 viewProjection
                = projection * lookAt(center + direction * distance, center, Math::Vector3::UnitY);
            std::memcpy(uniforms.viewProjection, viewProjection.m, sizeof(uniforms.viewProjection));
            // Set again for each cell because the matrix changes; the other fields stay the same
            // throughout the bake.
            encoder->setVertexBytes(&uniforms, sizeof(uniforms), 1);
            encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 0);
            // With 128-texel cells, row 1 and column 2 start at x = 256, y = 128. The lowest view
            // is in row 0.
            const double x = double(j) * cellSize, y = double(i) * cellSize;
            encoder->setViewport({x, y, double(cellSize), double(cellSize), 0.0, 1.0});
            // Limits drawing to the cell, so that a view cannot touch its neighbours.
            encoder->setScissorRect({j * cellSize, i * cellSize, cellSize, cellSize});
            encoder->drawIndexedPrimitives(GPU::PrimitiveType::Triangle, indexCount, GPU::IndexType::UInt32,
                indexBuffer, 0);
        }
    }
    encoder->endEncoding();
    commandBuffer->commit();
    // The read-back below needs finished pixels. A command buffer that ended in any other state is
    // not read.
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != GPU::CommandBufferStatus::Completed)
        return nullptr;

    // Widened before multiplying, since a 32768-texel square atlas takes 2^32 bytes.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    if (!color->getBytes(pixels.data(), size_t(width) * 4, GPU::Region::make2D(0, 0, width, height), 0))
        return nullptr;
    // The pixels are now in memory, so both textures are released before the file is written and
    // the atlas is loaded again.
    color.reset();
    depth.reset();

    const std::string& root = AssetDatabase::getInstance().getRootPath();
    std::error_code ec;
    // The working directory stands in when no asset root is set; failing to find it ends the bake.
    const std::filesystem::path base = root.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(root);
    if (ec)
        return nullptr;
    const std::filesystem::path folder = base / "Assets" / "Generated" / "Impostors";
    const std::string path = (folder / impostorAtlasFileName(meshName, material)).string();
    // The result is not checked here: if the folder is missing, the write below fails and returns
    // null.
    std::filesystem::create_directories(folder, ec);
    // Published by rename: a failed write keeps whatever atlas was there before and reports nothing loaded.
    if (!WriteRGBA8PNG(path, pixels.data(), static_cast<int>(width), static_cast<int>(height)))
        return nullptr;
    // Set once the file is in place, so the caller gets the path even if loading the texture then
    // fails.
    if (outPath)
        *outPath = path;
    if (!m_textureLoader)
        return nullptr;
    // An earlier atlas of this name may still be cached while a material shows it; the file is new.
    m_textureLoader->invalidateTexture(path);
    return m_textureLoader->loadTexture(path, true, false, false);
}

} // namespace Solvarin
