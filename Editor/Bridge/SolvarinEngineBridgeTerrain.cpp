// Terrain strokes and the brush preview through the bridge: painting a plane terrain's control map, sculpting
// its heights, per-terrain undo and redo, and the decal that shows the brush. Engine queue only.
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Images/ImageLimits.h"
#include "Assets/Images/PngWriter.h"
#include "Assets/Project.h"
#include "Assets/Images/Rgba8Image.h"
#include "Bridge/MaterialBinding.h"
#include "Bridge/TerrainBridgeState.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector4.h"
#include "Host/ActiveScene.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

namespace Solvarin {

namespace {

namespace fs = std::filesystem;

// Side length in texels of a newly made control map; at four bytes per texel it takes 4 MiB in
// memory.
constexpr int32_t kDefaultControlSize = 1024;
// Seconds between unforced texture uploads during a stroke, which is about 11 ms.
constexpr double kUploadInterval = 1.0 / 90.0;

// Strokes and the brush preview both ask this: they work only in the Scene view and not during
// play.
bool strokesRefused()
{
    const SceneManager& manager = SceneManager::getInstance();
    return manager.getViewMode() != SceneManager::ViewMode::Scene || manager.isPlaying();
}

Math::Vector3 transformVector(const Math::Matrix4x4& m, const Math::Vector3& v)
{
    // With w at zero the matrix's translation drops out, as a direction needs; points go through
    // TransformTerrainPoint instead.
    const Math::Vector4 r = m * Math::Vector4(v.x, v.y, v.z, 0.0f);
    return Math::Vector3(r.x, r.y, r.z);
}

/// A ray from the main camera through the cursor; nothing without a view, a scene or a main camera.
std::optional<Ray> cursorRay(float x, float y, float screenWidth, float screenHeight)
{
    // The sizes are tested in negated form so that a NaN is refused along with sizes of 1 or less.
    if (!(screenWidth > 1.0f) || !(screenHeight > 1.0f) || !activeScene() || !Camera::s_MainCamera)
        return std::nullopt;
    return SelectionSystem::screenPointToRay(
        Math::Vector2(x, y), Math::Vector2(screenWidth, screenHeight), Camera::s_MainCamera);
}

bool isPlaneTerrain(const Entity* entity)
{
    const PrimitiveMesh* primitive = entity ? entity->getComponent<PrimitiveMesh>() : nullptr;
    return primitive && primitive->type == PrimitiveMesh::Type::Plane;
}

/// The world radius in the mesh's local units on X and Z.
Math::Vector2 localRadius(const TerrainPaintTarget& target, float radius)
{
    // A radius of 2 on a terrain scaled by 4 on X gives 0.5 local units there. The absolute value
    // lets a mirrored scale work, and the lower bounds prevent a division by zero and a radius of
    // zero. The target must already hold an entity.
    const Transform* transform = target.binding.entity->getTransform();
    const Math::Vector3 s = transform ? transform->getScale() : Math::Vector3(1, 1, 1);
    return Math::Vector2(std::max(radius / std::max(std::fabs(s.x), 1e-4f), 1e-4f),
        std::max(radius / std::max(std::fabs(s.z), 1e-4f), 1e-4f));
}

// The radius as a fraction of the mesh's extent, separately for U and V: 0.5 local units on a mesh
// 10 units wide give 0.05. On a terrain that is not square the two differ, so a round brush is an
// ellipse in UV.
Math::Vector2 uvRadius(const TerrainPaintTarget& target, float radius)
{
    const Math::Vector2 local = localRadius(target, radius);
    const AABB& b = target.mesh->bounds;
    return Math::Vector2(
        local.x / std::max(b.max.x - b.min.x, 1e-6f), local.y / std::max(b.max.z - b.min.z, 1e-6f));
}

// A steady clock cannot be set back, so a change of the system time does not hold up the throttled
// uploads.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sends the stroke's pixels to the material's control texture, at most once per interval while a
// stroke runs. Force skips both the pending test and the interval, and is used for the first
// sample and when a terrain's stroke ends.
void UploadTerrainPaintTextureIfNeeded(
    TerrainPaintStrokeState& state, Material* material, Renderer* renderer, bool force)
{
    TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr;
    if (!loader || state.width < 1 || state.height < 1 || state.pixels.empty() || !material
        || !material->terrainControlTexture || !(force || state.uploadPending))
        return;
    const double now = steadySeconds();
    // The pending flag stays set here, so these pixels go out with a later call.
    if (!force && now - state.lastUploadTimeSeconds < kUploadInterval)
        return;
    loader->updateTextureFromRGBA8(material->terrainControlTexture, state.pixels.data(), state.width, state.height, true);
    state.lastUploadTimeSeconds = now;
    state.uploadPending = false;
}

bool SaveRGBA8Image(const std::string& path, const std::vector<uint8_t>& pixels, int32_t width, int32_t height)
{
    // The casts come before the multiplication so that the byte count is not computed in 32 bits.
    // A buffer shorter than the image is refused because the writer gets only a pointer and the
    // dimensions.
    if (width < 1 || height < 1 || path.empty() || pixels.size() < size_t(width) * size_t(height) * 4)
        return false;
    return WriteRGBA8PNG(path, pixels.data(), width, height);
}

// Writes the control map to disk if it has unsaved changes. When the write fails the dirty flag
// stays set, so the next commit of the same state tries again.
void CommitTerrainPaintState(TerrainPaintStrokeState& state)
{
    if (state.dirty && !state.texturePath.empty() && state.width >= 1 && state.height >= 1
        && SaveRGBA8Image(state.texturePath, state.pixels, state.width, state.height)) {
        AssetDatabase::getInstance().registerAsset(state.texturePath, "");
        state.dirty = false;
    }
    // Cleared whether or not anything was written, so the next sample does not draw a line from
    // where this stroke ended.
    state.hasLastUV = false;
}

/// Letters, digits, space, "-" and "_" stay (others become "_"), then spaces become "_"; "Material" when empty.
std::string controlMapName(const std::string& name)
{
    // As an example, "Hill #2" first becomes "Hill _2" and then "Hill__2".
    std::string out = name;
    for (char& c : out) {
        // The character functions are undefined for negative values, which a plain char can have
        // for bytes above 127.
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != ' ' && c != '-' && c != '_')
            c = '_';
    }
    std::replace(out.begin(), out.end(), ' ', '_');
    return out.empty() ? std::string("Material") : out;
}

// The first one available wins: the project's assets folder, the asset database's root, then
// "Assets" under the current directory.
fs::path controlMapBase()
{
    if (const auto project = ProjectManager::getInstance().getCurrentProject())
        if (!project->assetsPath.empty())
            return project->assetsPath;
    const std::string root = AssetDatabase::getInstance().getRootPath();
    if (!root.empty())
        return root;
    std::error_code error;
    return fs::current_path(error) / "Assets";
}

/// True when `path` lies inside `folder`, after resolving what exists of both (".." and links included).
bool isInside(const fs::path& path, const fs::path& folder)
{
    std::error_code error;
    const fs::path p = fs::weakly_canonical(path, error);
    if (error)
        return false;
    const fs::path f = fs::weakly_canonical(folder, error);
    if (error || f.empty())
        return false;
    auto pi = p.begin();
    // Compared name by name instead of as text, so that a folder "Assets2" does not pass for
    // something inside "Assets".
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty())
            continue;
        if (pi == p.end() || *pi != *fi)
            return false;
    }
    // Something must be left over after the folder's names, so the folder itself does not count as
    // inside.
    return pi != p.end();
}

/// The control map's file: the stored one when it lies in the assets folder (a scene document must not steer
/// the stroke's writes anywhere else), otherwise the generated name.
std::string controlMapPath(const Material& material, const Entity& entity)
{
    const fs::path base = controlMapBase().lexically_normal();
    if (const auto& texture = material.terrainControlTexture)
        if (!texture->path.empty() && texture->path.rfind("builtin://", 0) != 0 && isInside(texture->path, base))
            return fs::path(texture->path).lexically_normal().string();
    // An entity "Hill" whose UUID starts with 1a2b3c4d gets Hill_1a2b3c4d_control.png. The UUID
    // part keeps terrains of the same name from sharing one file.
    const std::string file = controlMapName(entity.getName()) + "_" + entity.getUUIDString().substr(0, 8) + "_control.png";
    return (base / "Generated" / "TerrainControl" / file).lexically_normal().string();
}

// Makes the state hold the pixels of this terrain's control map and the material hold an editable
// texture for them. The pixels come from memory, from the file or from a new default map, in that
// order. On failure neither the state nor the material has been changed.
bool EnsureTerrainControlPaintData(TerrainPaintStrokeState& state, const TerrainPaintTarget& target, Renderer* renderer)
{
    TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr;
    Entity* entity = target.binding.entity;
    if (!target.material || !loader || !entity)
        return false;
    Material& material = *target.material;
    const std::string path = controlMapPath(material, *entity);
    const std::string& uuid = entity->getUUIDString();
    // The pixels in memory are reused only for the same entity and file, with a full buffer and an
    // editable texture. During a stroke this test must succeed, because reading the file again
    // would lose every dab not yet saved.
    if (state.entityUUID == uuid && state.texturePath == path && state.width >= 1 && state.height >= 1
        && state.pixels.size() >= size_t(state.width) * size_t(state.height) * 4 && material.terrainControlTexture
        && material.terrainControlTexture->isEditableRGBA8())
        return true;

    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    std::error_code error;
    // Only a file that does not exist leads to a default map; one that exists but cannot be read
    // or decoded stops the stroke.
    if (fs::exists(path, error)) {
        const ImageLimits limits;
        std::vector<uint8_t> bytes;
        Result<Rgba8Image> image = ReadDiskFileBytes(path, bytes, limits.maxDecodedBytes) == FileReadStatus::Read
            ? Rgba8Image::decode(bytes, false, limits)
            : Result<Rgba8Image>::failure("unreadable");
        if (!image || image->width() < 1 || image->height() < 1) {
            // Never replace a file the user may still need with a default map.
            Log::error("Terrain", "Cannot decode the control map " + path + "; the stroke is refused");
            return false;
        }
        width = int32_t(image->width());
        height = int32_t(image->height());
        pixels.assign(image->pixels(), image->pixels() + size_t(width) * size_t(height) * 4);
    } else {
        width = height = kDefaultControlSize;
        pixels.resize(size_t(width) * size_t(height) * 4);
        // Every texel starts as 255, 0, 0, 255: red and alpha full, green and blue empty.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 255;
            pixels[i + 1] = pixels[i + 2] = 0;
            pixels[i + 3] = 255;
        }
        // A failed write does not stop the stroke. The map is then held in memory only, and it is
        // not registered as an asset.
        if (SaveRGBA8Image(path, pixels, width, height))
            AssetDatabase::getInstance().registerAsset(path, "");
    }
    std::shared_ptr<Texture2D> texture = loader->createTextureFromRGBA8(
        "builtin://terrain/control_runtime/" + uuid, pixels.data(), width, height, false, true, false, true);
    if (!texture)
        return false;
    // The texture is created under a builtin name, which controlMapPath does not accept as a file.
    // Giving it the real path lets the next call arrive at the same file and take the early return
    // above.
    texture->setPath(path);
    if (!loader->updateTextureFromRGBA8(texture, pixels.data(), width, height, true))
        return false;
    // Everything that can fail is done by now, so the material and the state change together.
    material.terrainControlTexture = texture;
    material.terrainEnabled = true;
    state.entityUUID = uuid;
    state.texturePath = path;
    state.width = width;
    state.height = height;
    state.pixels = std::move(pixels);
    state.dirty = false;
    state.hasLastUV = false;
    return true;
}

// Paints from the last position to the new one. The first sample of a stroke is a single dab;
// later ones are spread evenly over the distance, so a fast cursor leaves a line instead of
// separate spots.
void ApplyTerrainBrushStroke(TerrainPaintStrokeState& state, Math::Vector2 radius, float u, float v,
    const TerrainBrushParams& params, const TerrainBrushMaskSampler& sampler, bool force)
{
    if (force || !state.hasLastUV) {
        ApplyBrushSample(state, radius, u, v, params, sampler);
    } else {
        const int n = TerrainPaintStrokeDabs(state, radius, u, v, params.spacing);
        // Counting starts at 1 because the point at 0 was painted by the previous call. With four
        // dabs they fall at 0.25, 0.5, 0.75 and 1 of the way.
        for (int k = 1; k <= n; ++k) {
            const float t = float(k) / float(n);
            ApplyBrushSample(state, radius, state.lastU + (u - state.lastU) * t, state.lastV + (v - state.lastV) * t,
                params, sampler);
        }
    }
    state.lastU = u;
    state.lastV = v;
    state.hasLastUV = true;
}

// Prepares the mesh for sculpting in two stages: first a mesh of its own, then enough vertices to
// shape. Both stages may replace the mesh, so callers must take vertex counts and heights only
// after this returns.
bool EnsureTerrainSculptGrid(TerrainPaintTarget& target, int32_t resolution)
{
    MeshRenderer* renderer = target.binding.meshRenderer;
    if (!renderer || !target.mesh)
        return false;
    // The renderer and the target hold two references; anyone else sharing the mesh gets to keep it unchanged.
    if (target.mesh.use_count() >= 3) {
        const Mesh& source = *target.mesh;
        auto copy = std::make_shared<Mesh>();
        copy->setName(source.name);
        copy->setVertices(source.vertices);
        copy->setIndices(source.indices);
        copy->setSubmeshes(source.submeshes);
        copy->setSkinWeights(source.skinWeights);
        copy->doubleSided = source.doubleSided;
        // The renderer and the target must end up with the same copy; otherwise the sculpted
        // heights would go into a mesh that is not drawn.
        renderer->setMesh(copy);
        target.mesh = std::move(copy);
    }
    const Mesh& mesh = *target.mesh;
    const uint32_t r = TerrainSculptRowLength(mesh);
    // At least three vertices per row and three rows are needed. A four-vertex quad cannot pass,
    // since 4 / 3 is 1. The row length is tested before it divides, so a zero does no harm.
    if (mesh.vertices.size() >= 4 && r >= 3 && mesh.vertices.size() / r >= 3)
        return true;
    // The requested resolution is held between 8 and 256 cells per side: 4 becomes 8, and 1000
    // becomes 256.
    const uint32_t cells = uint32_t(std::clamp(resolution, 8, 256));
    const AABB& b = mesh.bounds;
    // The new grid covers the old extent on X and Z, but the old heights are not carried over.
    // Beyond the extent, only the name and the double-sided flag are kept.
    std::shared_ptr<Mesh> plane = Mesh::CreatePlane(
        std::max(b.max.x - b.min.x, 0.01f), std::max(b.max.z - b.min.z, 0.01f), cells, cells);
    if (!plane)
        return false;
    // The reference still points into the old mesh, which the target keeps alive until it takes
    // the new plane below. Reads from it must stay above that assignment.
    plane->setName(mesh.name.empty() ? std::string("Terrain") : mesh.name);
    plane->doubleSided = mesh.doubleSided;
    renderer->setMesh(plane);
    target.mesh = std::move(plane);
    return true;
}

// Only Y is stored, in vertex order. Sculpting history is made of these lists, so a snapshot fits
// only a mesh with the same vertex count and layout.
std::vector<float> CaptureTerrainVertexHeights(const Mesh& mesh)
{
    std::vector<float> heights(mesh.vertices.size());
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = mesh.vertices[i].position.y;
    return heights;
}

// To be called after any change of heights. Normals are computed before tangents, and then the
// renderer is given the mesh again although the pointer is the same. Both the mesh and the mesh
// renderer must be present.
void refreshSculptedMesh(const TerrainPaintTarget& target)
{
    target.mesh->calculateNormals();
    target.mesh->calculateTangents();
    target.binding.meshRenderer->setMesh(target.mesh);
}

bool ApplyTerrainVertexHeights(const TerrainPaintTarget& target, const std::vector<float>& heights)
{
    // A snapshot of another length is refused as a whole, because its heights could not be matched
    // to vertices.
    if (!target.binding.meshRenderer || !target.mesh || heights.size() != target.mesh->vertices.size())
        return false;
    std::vector<Vertex> vertices = target.mesh->vertices;
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].position.y = heights[i];
    target.mesh->setVertices(std::move(vertices));
    refreshSculptedMesh(target);
    return true;
}

void ApplyTerrainSculptSample(const TerrainPaintTarget& target, float u, float v, const TerrainBrushParams& params,
    const TerrainBrushMaskSampler& sampler, TerrainSculptToolCpp tool, TerrainSculptStrokeState& state, bool first)
{
    if (!target.binding.entity || !target.mesh)
        return;
    // The normals, the tangents and the renderer are refreshed only when the brush reports a
    // change, which spares the work for a sample that alters nothing.
    if (ApplyTerrainSculptHeights(
            *target.mesh, localRadius(target, params.radius), u, v, params, sampler, tool, state, first))
        refreshSculptedMesh(target);
}

// Sculpting counterpart of ApplyTerrainBrushStroke, with its own spacing. Only the single sample
// that opens a stroke is marked as first.
void ApplyTerrainSculptStroke(TerrainSculptStrokeState& state, const TerrainPaintTarget& target, float u, float v,
    const TerrainBrushParams& params, const TerrainBrushMaskSampler& sampler, TerrainSculptToolCpp tool, bool force)
{
    if (force || !state.hasLastUV) {
        ApplyTerrainSculptSample(target, u, v, params, sampler, tool, state, true);
    } else {
        const Math::Vector2 r = uvRadius(target, params.radius);
        // The spacing is a share of the smaller UV radius, so that samples overlap along both
        // axes. Radii of 0.05 and a spacing of 0.25 give a step of 0.0125, and a move of 0.04 then
        // takes ceil(3.2) = 4 samples. The lower bound limits their number for tiny brushes.
        const float step = std::max(std::clamp(params.spacing, 0.05f, 1.0f) * std::min(r.x, r.y), 0.0005f);
        const float du = u - state.lastU;
        const float dv = v - state.lastV;
        // At least one sample is applied even when the cursor has not moved, so repeated updates
        // in one place go on sculpting.
        const int n = std::max(1, int(std::ceil(std::sqrt(du * du + dv * dv) / step)));
        for (int k = 1; k <= n; ++k) {
            const float t = float(k) / float(n);
            ApplyTerrainSculptSample(
                target, state.lastU + du * t, state.lastV + dv * t, params, sampler, tool, state, false);
        }
    }
    state.lastU = u;
    state.lastV = v;
    state.hasLastUV = true;
}

// --- Brush preview ---------------------------------------------------------------------------------------

Math::Vector3 paintTint(int32_t layer)
{
    if (layer >= 2)
        return Math::Vector3(0.28f, 0.62f, 0.95f);
    if (layer == 1)
        return Math::Vector3(0.32f, 0.85f, 0.45f);
    return Math::Vector3(0.96f, 0.62f, 0.25f);
}

Math::Vector3 decalTint(bool sculpt, int32_t layer, TerrainSculptToolCpp tool)
{
    // The layer counts only when painting. While sculpting the tool decides, and every tool except
    // Smooth and Flatten shares the default tint.
    if (!sculpt)
        return paintTint(layer);
    switch (tool) {
    case TerrainSculptToolCpp::Smooth:
        return Math::Vector3(0.42f, 0.78f, 0.96f);
    case TerrainSculptToolCpp::Flatten:
        return Math::Vector3(0.92f, 0.86f, 0.58f);
    default:
        return Math::Vector3(0.98f, 0.56f, 0.32f);
    }
}

// Eases from 0 to 1 with a flat slope at both ends: 0.25 gives about 0.16, and 0.5 gives 0.5.
// Input outside the range is clamped, so the fades below need no tests of their own.
float smoothUnit(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Draws the brush as a 128 by 128 image: a faint fill, a bright rim near the edge and a weaker
// ring at the hardness radius. Null without a texture loader.
std::shared_ptr<Texture2D> BuildTerrainBrushPreviewTexture(
    Renderer& renderer, const TerrainBrushParams& params, const TerrainBrushMaskSampler& sampler)
{
    TextureLoader* loader = renderer.getTextureLoader();
    if (!loader)
        return nullptr;
    constexpr int32_t kSize = 128;
    const int32_t layer = std::clamp(params.layer, 0, 2);
    const Math::Vector3 tint = paintTint(layer);
    const uint8_t colour[3] = {uint8_t(int(tint.x * 255.0f + 0.5f)), uint8_t(int(tint.y * 255.0f + 0.5f)),
        uint8_t(int(tint.z * 255.0f + 0.5f))};
    const float h = params.hardness;
    // The fill uses this bounded hardness, while the ring and the mask use the value as given.
    const float hc = std::clamp(h, 0.001f, 1.0f);
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0);
    for (int32_t i = 0; i < kSize; ++i) {
        for (int32_t j = 0; j < kSize; ++j) {
            // Maps the texel columns and rows to -1..1 across the brush, with 0 becoming -1 and
            // 127 becoming 1.
            const float dx = 2.0f * float(j) / float(kSize - 1) - 1.0f;
            const float dy = 2.0f * float(i) / float(kSize - 1) - 1.0f;
            // Distance from the centre, with 1 at the brush's edge: the larger axis for a square
            // brush, the straight distance for a round one. Texels beyond the edge keep the zeros
            // they were created with, so they stay transparent.
            const float m = sampler.square ? std::max(std::fabs(dx), std::fabs(dy)) : std::sqrt(dx * dx + dy * dy);
            if (m > 1.0f)
                continue;
            const float mask = SampleTerrainBrushMask(
                sampler, float(j) / float(kSize - 1), float(i) / float(kSize - 1), dx, dy, h);
            if (mask <= 0.001f)
                continue;
            // The fill is 0.22 up to the hardness radius and then fades to nothing at the edge,
            // scaled by the mask. With a hardness of 0.5, the texel at 0.75 is halfway through the
            // fade and gets 0.11 times the mask.
            const float fill = mask
                * (m >= 1.0f ? 0.0f : m <= hc ? 0.22f : 0.22f * (1.0f - smoothUnit((m - hc) / std::max(1.0f - hc, 1e-6f))));
            // The rim grows from 0.86 to full strength at 0.95 and then falls. The fall would end
            // at 1.02, so about a fifth of the strength is left at the edge.
            const float rim = smoothUnit((m - 0.86f) / 0.09f) * (1.0f - smoothUnit((m - 0.95f) / 0.07f));
            // The ring straddles the hardness radius: for 0.5 it grows from 0.475 to 0.525 and is
            // gone at 0.555, with a peak of 0.6.
            const float ring
                = smoothUnit((m - (h - 0.025f)) / 0.05f) * (1.0f - smoothUnit((m - (h + 0.025f)) / 0.03f)) * 0.6f;
            // The strongest of the three counts instead of their sum, so overlapping lines do not
            // add up. The rim and the ring are not scaled by the mask, but the test above already
            // left out texels where the mask is practically zero.
            const float alpha = std::clamp(std::max({fill, rim, ring}), 0.0f, 1.0f);
            if (alpha <= 0.001f)
                continue;
            uint8_t* texel = pixels.data() + (size_t(i) * kSize + j) * 4;
            texel[0] = colour[0];
            texel[1] = colour[1];
            texel[2] = colour[2];
            texel[3] = uint8_t(int(alpha * 255.0f + 0.5f));
        }
    }
    return loader->createTextureFromRGBA8(TerrainBrushPreviewTextureName(params), pixels.data(), kSize, kSize, true,
        false, false, true);
}

// Finds the preview entity again by UUID instead of keeping a pointer, because the entity can
// vanish with its scene. If the lookup fails, a new one is created and remembered.
Entity* EnsureTerrainBrushPreviewEntity(Scene* scene, TerrainBrushPreviewState& state)
{
    if (!scene) {
        state.entityUUID.clear();
        return nullptr;
    }
    if (!state.entityUUID.empty())
        if (Entity* entity = SceneCommands::getEntityByUUID(scene, state.entityUUID))
            return entity;
    Entity* entity = scene->createEntity(kTerrainBrushPreviewName);
    if (!entity) {
        state.entityUUID.clear();
        return nullptr;
    }
    // The entity belongs to the editor's display, not to the user's scene content.
    entity->setEditorOnly(true);
    entity->setActive(true);
    entity->addComponent<Decal>();
    state.entityUUID = entity->getUUIDString();
    return entity;
}

} // namespace

// Fills the target for a plane terrain that has a mesh. On failure the target may be partly
// filled, so use it only after a true result.
bool ResolveTerrainPaintTarget(const std::string& uuid, TerrainPaintTarget& target)
{
    target.binding = GetMaterialBindingForEntityUUID(uuid);
    if (!target.binding.entity || !target.binding.meshRenderer || !isPlaneTerrain(target.binding.entity))
        return false;
    target.mesh = target.binding.meshRenderer->getMesh();
    if (!target.mesh)
        return false;
    // This can change the scene's bindings: the terrain gets a material of its own, so that
    // painting does not show on other entities using the same one. It comes last, after the entity
    // has proved to be a plane terrain with a mesh.
    target.material = EnsureUniqueMaterialForEntity(target.binding);
    return target.material != nullptr;
}

// Finds where the cursor meets this one terrain. The ray is tested against every triangle, with
// the flat base plane as a fallback. Other objects in front are not considered. The target must
// have been resolved before, since its entity and mesh are used unchecked.
std::optional<TerrainHit> ScreenToTerrainUV(
    const TerrainPaintTarget& target, float x, float y, float screenWidth, float screenHeight)
{
    const std::optional<Ray> ray = cursorRay(x, y, screenWidth, screenHeight);
    Transform* transform = target.binding.entity->getTransform();
    if (!ray || !transform)
        return std::nullopt;
    const Math::Matrix4x4& world = transform->getWorldMatrix();
    const Math::Matrix4x4 inverse = world.inversed();
    // The ray is moved into the mesh's local space once, so the vertices need no transform. The
    // direction is not normalised again; all distances below share its scale and can be compared.
    const Math::Vector3 origin = TransformTerrainPoint(inverse, ray->origin);
    const Math::Vector3 direction = transformVector(inverse, ray->direction);
    const Mesh& mesh = *target.mesh;
    float best = std::numeric_limits<float>::max();
    bool hit = false;
    // The loop bound leaves out an incomplete triangle at the end of the index list.
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        if (a >= mesh.vertices.size() || b >= mesh.vertices.size() || c >= mesh.vertices.size())
            continue;
        const Math::Vector3 p0 = mesh.vertices[a].position;
        const Math::Vector3 e1 = mesh.vertices[b].position - p0;
        const Math::Vector3 e2 = mesh.vertices[c].position - p0;
        const Math::Vector3 p = direction.cross(e2);
        const float det = e1.dot(p);
        // A determinant near zero means the ray runs parallel to the triangle. Its sign is not
        // looked at, so triangles are hit from both sides.
        if (std::fabs(det) < 1e-7f)
            continue;
        const float inv = 1.0f / det;
        const Math::Vector3 s = origin - p0;
        // The two weights place the hit within the triangle; a negative one, or a sum above 1,
        // lies outside it.
        const float bu = s.dot(p) * inv;
        if (bu < 0.0f || bu > 1.0f)
            continue;
        const Math::Vector3 q = s.cross(e1);
        const float bv = direction.dot(q) * inv;
        if (bv < 0.0f || bu + bv > 1.0f)
            continue;
        const float t = e2.dot(q) * inv;
        // Keeps the nearest hit in front of the ray, so a hill hides the ground behind it.
        if (t < 0.0f || t >= best)
            continue;
        best = t;
        hit = true;
    }
    if (!hit) {
        if (std::fabs(direction.y) < 1e-6f)
            return std::nullopt;
        // Without a triangle hit the ray is cut with the local plane at height 0: from a height of
        // 10 with a slope of -2 the distance is 5. A ray parallel to the plane, or one that points
        // away from it, misses.
        best = -origin.y / direction.y;
        if (best < 0.0f)
            return std::nullopt;
    }
    const Math::Vector3 local = origin + direction * best;
    const Math::Vector3 lo = mesh.bounds.min;
    const Math::Vector3 hi = mesh.bounds.max;
    // Written so that a non-finite cursor (NaN) misses too.
    if (!(local.x >= lo.x && local.x <= hi.x && local.z >= lo.z && local.z <= hi.z))
        return std::nullopt;
    TerrainHit out;
    // U runs with local X and V with local Z: on a mesh from -5 to 5, an X of 2.5 gives 0.75.
    out.u = std::clamp((local.x - lo.x) / std::max(hi.x - lo.x, 1e-6f), 0.0f, 1.0f);
    out.v = std::clamp((local.z - lo.z) / std::max(hi.z - lo.z, 1e-6f), 0.0f, 1.0f);
    out.world = TransformTerrainPoint(world, local);
    return out;
}

// The named terrain has precedence and is tested on its own. Only when it cannot be resolved or is
// missed does the scene pick decide, and then the picked entity must be a plane terrain. The
// returned UUID may therefore differ from the one passed in.
std::optional<CursorTarget> ResolveTerrainPaintTargetAtCursor(
    const std::string& uuid, float x, float y, float screenWidth, float screenHeight)
{
    CursorTarget out;
    if (!uuid.empty() && ResolveTerrainPaintTarget(uuid, out.target)) {
        if (const auto hit = ScreenToTerrainUV(out.target, x, y, screenWidth, screenHeight)) {
            out.uuid = uuid;
            out.hit = *hit;
            return out;
        }
    }
    const std::optional<Ray> ray = cursorRay(x, y, screenWidth, screenHeight);
    if (!ray)
        return std::nullopt;
    std::vector<Entity*> candidates;
    // The scene needs no test here, because cursorRay gives no ray without one.
    for (const std::unique_ptr<Entity>& entity : activeScene()->getEntities())
        if (entity)
            candidates.push_back(entity.get());
    const RaycastHit picked = SelectionSystem::raycastAll(*ray, candidates);
    if (!picked.hit || !isPlaneTerrain(picked.entity))
        return std::nullopt;
    out.uuid = picked.entity->getUUIDString();
    if (!ResolveTerrainPaintTarget(out.uuid, out.target))
        return std::nullopt;
    const auto hit = ScreenToTerrainUV(out.target, x, y, screenWidth, screenHeight);
    if (!hit)
        return std::nullopt;
    out.hit = *hit;
    return out;
}

// --- Bridge operations -----------------------------------------------------------------------------------

SolvarinEngineBridge::TerrainState& SolvarinEngineBridge::terrain()
{
    // Created on first use, so every operation can ask for the state without an order of calls.
    if (!m_terrain)
        m_terrain = std::make_shared<TerrainState>();
    return *m_terrain;
}

void SolvarinEngineBridge::beginTerrainPaintForEntity(const std::optional<std::string>& uuid, float x, float y,
    float screenWidth, float screenHeight, int32_t mode, int32_t layer, int32_t sculptTool, int32_t sculptResolution,
    float radius, float hardness, float strength, float spacing, int32_t maskPreset,
    const std::optional<std::string>& maskPath, bool autoNormalize, bool invert)
{
    // All arguments are copied into the task, since the references may no longer be valid when it
    // runs.
    performAsync([=, this] {
        terrainStroke(true, uuid, x, y, screenWidth, screenHeight, mode, layer, sculptTool, sculptResolution, radius,
            hardness, strength, spacing, maskPreset, maskPath, autoNormalize, invert);
    });
}

void SolvarinEngineBridge::updateTerrainPaintForEntity(const std::optional<std::string>& uuid, float x, float y,
    float screenWidth, float screenHeight, int32_t mode, int32_t layer, int32_t sculptTool, int32_t sculptResolution,
    float radius, float hardness, float strength, float spacing, int32_t maskPreset,
    const std::optional<std::string>& maskPath, bool autoNormalize, bool invert)
{
    performAsync([=, this] {
        terrainStroke(false, uuid, x, y, screenWidth, screenHeight, mode, layer, sculptTool, sculptResolution, radius,
            hardness, strength, spacing, maskPreset, maskPath, autoNormalize, invert);
    });
}

// Handles one cursor sample, both for the start of a stroke and for its updates. Mode 1 sculpts
// heights, any other mode paints the control map. At most one of the two strokes is active, and
// changing mode or terrain ends the old one before the new one starts.
void SolvarinEngineBridge::terrainStroke(bool begin, const std::optional<std::string>& uuid, float x, float y,
    float screenWidth, float screenHeight, int32_t mode, int32_t layer, int32_t sculptTool, int32_t sculptResolution,
    float radius, float hardness, float strength, float spacing, int32_t maskPreset,
    const std::optional<std::string>& maskPath, bool autoNormalize, bool invert)
{
    if (!m_engine || !uuid || strokesRefused())
        return;
    const TerrainSculptToolCpp tool = MapTerrainSculptTool(sculptTool);
    std::optional<CursorTarget> cursor = ResolveTerrainPaintTargetAtCursor(*uuid, x, y, screenWidth, screenHeight);
    if (!cursor)
        return;
    TerrainState& t = terrain();
    const TerrainBrushParams params = MakeTerrainBrushParams(
        layer, radius, hardness, strength, spacing, maskPreset, maskPath, autoNormalize, invert);
    TerrainBrushMaskSampler sampler;
    // The masks are kept in the terrain state, which the brush preview uses as well.
    ConfigureTerrainBrushMaskSampler(sampler, params, t.masks);
    TerrainPaintTarget& target = cursor->target;
    const std::string& resolved = cursor->uuid;
    const float u = cursor->hit.u;
    const float v = cursor->hit.v;

    if (mode == 1) {
        // Read before the finishing call below, which clears the flag.
        const bool painting = t.paint.active;
        if (painting || (t.sculpt.active && t.sculpt.entityUUID != resolved))
            finishActiveTerrainStrokeInternal();
        // An update can also start a stroke. When the cursor slides from terrain A to terrain B,
        // the stroke on A is finished and B gets a stroke and an undo snapshot of its own.
        const bool newStroke = begin || !(t.sculpt.active && t.sculpt.entityUUID == resolved && !painting);
        // Must come before the snapshot: it may replace the mesh, and heights taken from the old
        // one would not fit the new vertex count.
        if (!EnsureTerrainSculptGrid(target, sculptResolution))
            return;
        if (newStroke) {
            TerrainSculptHistory& history = t.sculptHistory[resolved];
            EnsureTerrainSculptHistoryCompatible(history, target.mesh->vertices.size());
            // Taken before the first sample changes anything, and once per stroke, so one undo
            // takes back the whole stroke and not a single sample.
            PushTerrainUndoSnapshot(history.undo, history.redo, CaptureTerrainVertexHeights(*target.mesh));
            // The new stroke must neither continue the line of the last one nor reuse its flatten
            // height.
            t.sculpt.hasLastUV = false;
            t.sculpt.hasFlattenHeight = false;
        }
        t.sculpt.active = true;
        t.sculpt.entityUUID = resolved;
        t.paint.active = false;
        ApplyTerrainSculptStroke(t.sculpt, target, u, v, params, sampler, tool, newStroke);
        // The heights are saved with the scene. Each terrain's own history undoes strokes, so no step.
        markSceneDirty();
        return;
    }

    Renderer* renderer = m_engine->getRenderer();
    if (t.sculpt.active)
        finishActiveTerrainStrokeInternal();
    // Worked out before the code below ends the stroke on another terrain and clears the active
    // flag.
    const bool newStroke = begin || !(t.paint.active && t.paint.entityUUID == resolved);
    if (t.paint.active && t.paint.entityUUID != resolved) {
        if (begin) {
            finishActiveTerrainStrokeInternal();
        } else {
            // The state holds the pixels of one map only, and loading the new terrain's map
            // overwrites them. The previous terrain therefore gets a forced upload and a save
            // first, so that its last dabs are both shown and stored.
            TerrainPaintTarget previous;
            if (renderer && ResolveTerrainPaintTarget(t.paint.entityUUID, previous))
                UploadTerrainPaintTextureIfNeeded(t.paint, previous.material.get(), renderer, true);
            CommitTerrainPaintState(t.paint);
            t.paint.active = false;
        }
    }
    // From here on the state holds this terrain's pixels. When the map cannot be prepared, the
    // sample is dropped before any history is written.
    if (!EnsureTerrainControlPaintData(t.paint, target, renderer))
        return;
    if (newStroke) {
        TerrainPaintHistory& history = t.paintHistory[resolved];
        // The history is matched against the map just loaded, then the unpainted pixels are stored
        // as the one undo entry of this stroke.
        EnsureTerrainHistoryCompatible(history, t.paint);
        PushTerrainUndoSnapshot(history.undo, history.redo, t.paint.pixels);
        t.paint.hasLastUV = false;
    }
    t.paint.active = true;
    t.paint.entityUUID = resolved;
    t.sculpt.active = false;
    ApplyTerrainBrushStroke(t.paint, uvRadius(target, params.radius), u, v, params, sampler, newStroke);
    // The first sample is shown at once; the following ones keep to the upload interval.
    UploadTerrainPaintTextureIfNeeded(t.paint, target.material.get(), renderer, newStroke);
    // The material names its control map in the scene; the map's own history undoes strokes, so no step.
    markSceneDirty();
}

void SolvarinEngineBridge::endTerrainPaint()
{
    performAsync([this] {
        TerrainState& t = terrain();
        // The interval may have held back the last dabs, so they are uploaded here. This must come
        // before the finishing call, which clears the active flag tested here and uploads nothing
        // itself.
        if (m_engine && t.paint.active && !t.paint.entityUUID.empty()) {
            TerrainPaintTarget target;
            if (ResolveTerrainPaintTarget(t.paint.entityUUID, target))
                UploadTerrainPaintTextureIfNeeded(t.paint, target.material.get(), m_engine->getRenderer(), true);
        }
        finishActiveTerrainStrokeInternal();
    });
}

// Ends whichever stroke is active. Painting is written to its file here, whereas sculpting only
// resets its state because the heights are already in the mesh. With no stroke active nothing
// happens, so it can be called at any time.
void SolvarinEngineBridge::finishActiveTerrainStrokeInternal()
{
    TerrainState& t = terrain();
    if (t.paint.active) {
        CommitTerrainPaintState(t.paint);
        t.paint.active = false;
        t.paint.hasLastUV = false;
    }
    if (t.sculpt.active) {
        t.sculpt.active = false;
        t.sculpt.hasLastUV = false;
        t.sculpt.hasFlattenHeight = false;
    }
}

bool SolvarinEngineBridge::undoTerrainStrokeForEntity(const std::optional<std::string>& uuid, int32_t mode)
{
    return terrainHistoryStep(uuid, mode, true);
}

bool SolvarinEngineBridge::redoTerrainStrokeForEntity(const std::optional<std::string>& uuid, int32_t mode)
{
    return terrainHistoryStep(uuid, mode, false);
}

// Undo and redo are the same step with the stacks exchanged: the present state goes onto one and
// the newest entry of the other is applied. False means that nothing was restored.
bool SolvarinEngineBridge::terrainHistoryStep(const std::optional<std::string>& uuid, int32_t mode, bool undo)
{
    return performSyncBool([&] {
        if (!m_engine || !uuid || uuid->empty() || SceneManager::getInstance().isPlaying())
            return false;
        TerrainPaintTarget target;
        if (!ResolveTerrainPaintTarget(*uuid, target))
            return false;
        TerrainState& t = terrain();
        if (mode == 1) {
            if (t.sculpt.active && t.sculpt.entityUUID == *uuid) {
                // A stroke still running on this terrain ends here, so the next sample starts a
                // new stroke with its own snapshot.
                t.sculpt.active = t.sculpt.hasLastUV = t.sculpt.hasFlattenHeight = false;
            }
            const auto found = t.sculptHistory.find(*uuid);
            if (found == t.sculptHistory.end())
                return false;
            TerrainSculptHistory& history = found->second;
            // The mesh may have been given another grid since the snapshots were taken, and
            // heights of another length could not be applied.
            EnsureTerrainSculptHistoryCompatible(history, target.mesh->vertices.size());
            auto& from = undo ? history.undo : history.redo;
            auto& to = undo ? history.redo : history.undo;
            if (from.empty())
                return false;
            // Stored only once there is an entry to restore, so a step with nothing to do adds
            // nothing to the other stack.
            AppendTerrainSnapshot(to, CaptureTerrainVertexHeights(*target.mesh));
            // Moved out before pop_back destroys the entry.
            const std::vector<float> snapshot = std::move(from.back());
            from.pop_back();
            const bool applied = ApplyTerrainVertexHeights(target, snapshot);
            if (applied)
                markSceneDirty();
            return applied;
        }
        if (t.paint.active && t.paint.entityUUID == *uuid) {
            // The file gets the running stroke first, and the stroke then counts as ended.
            CommitTerrainPaintState(t.paint);
            t.paint.active = false;
            t.paint.hasLastUV = false;
        }
        Renderer* renderer = m_engine->getRenderer();
        // The state may hold another terrain's map or none at all, so this terrain's pixels are
        // brought in before they are exchanged with a snapshot.
        if (!EnsureTerrainControlPaintData(t.paint, target, renderer))
            return false;
        const auto found = t.paintHistory.find(*uuid);
        if (found == t.paintHistory.end())
            return false;
        TerrainPaintHistory& history = found->second;
        EnsureTerrainHistoryCompatible(history, t.paint);
        auto& from = undo ? history.undo : history.redo;
        auto& to = undo ? history.redo : history.undo;
        if (from.empty())
            return false;
        AppendTerrainSnapshot(to, t.paint.pixels);
        t.paint.pixels = std::move(from.back());
        from.pop_back();
        // Without this flag the commit below would skip the file, and the disk would keep the
        // pixels from before the step.
        t.paint.dirty = true;
        // Uploaded directly and not through the throttled function, so the result shows at once.
        if (TextureLoader* loader = renderer ? renderer->getTextureLoader() : nullptr)
            loader->updateTextureFromRGBA8(target.material->terrainControlTexture, t.paint.pixels.data(),
                t.paint.width, t.paint.height, true);
        CommitTerrainPaintState(t.paint);
        markSceneDirty();
        return true;
    });
}

// The brush preview is an editor-only decal under the cursor, not an edit: no step.
void SolvarinEngineBridge::updateTerrainBrushPreviewForEntity(const std::optional<std::string>& uuid, float x,
    float y, float screenWidth, float screenHeight, int32_t mode, int32_t layer, int32_t sculptTool, float radius,
    float hardness, int32_t maskPreset, const std::optional<std::string>& maskPath)
{
    performAsync([=, this] {
        // Leaving the Scene view or starting play removes the decal on the next update instead of
        // leaving it where it was.
        if (!m_engine || !uuid || strokesRefused()) {
            clearTerrainBrushPreviewInternal();
            return;
        }
        const std::optional<CursorTarget> cursor
            = ResolveTerrainPaintTargetAtCursor(*uuid, x, y, screenWidth, screenHeight);
        Renderer* renderer = m_engine->getRenderer();
        if (!cursor || !renderer || !renderer->getTextureLoader()) {
            clearTerrainBrushPreviewInternal();
            return;
        }
        TerrainState& t = terrain();
        TerrainBrushPreviewState& state = t.preview;
        const bool sculpt = mode == 1;
        const TerrainSculptToolCpp tool = MapTerrainSculptTool(sculptTool);
        // Only the brush's shape matters here, so strength and spacing are fixed values. Sculpting
        // uses layer 0, which keeps a change of the paint layer from rebuilding its texture.
        TerrainBrushParams params = MakeTerrainBrushParams(
            sculpt ? 0 : layer, std::max(radius, 0.05f), hardness, 0.5f, 0.25f, maskPreset, maskPath, true, false);
        TerrainBrushMaskSampler sampler;
        ConfigureTerrainBrushMaskSampler(sampler, params, t.masks);
        // The image is rebuilt only when something that changes its look is different. The radius
        // is not among these because the decal's scale carries it. A texture that could not be
        // built is tried again on the next update.
        if (!state.texture || state.sculptMode != int32_t(sculpt) || state.layer != params.layer
            || state.sculptTool != int32_t(tool) || state.maskPreset != params.maskPreset
            || state.maskPath != params.maskPath || std::fabs(params.hardness - state.hardness) > 1e-4f) {
            state.texture = BuildTerrainBrushPreviewTexture(*renderer, params, sampler);
            state.sculptMode = int32_t(sculpt);
            state.layer = params.layer;
            state.sculptTool = int32_t(tool);
            state.hardness = params.hardness;
            state.maskPreset = params.maskPreset;
            state.maskPath = params.maskPath;
        }
        Entity* entity = EnsureTerrainBrushPreviewEntity(activeScene(), state);
        if (!entity)
            return;
        Decal* decal = entity->addComponent<Decal>();
        decal->setAlbedoTexture(state.texture);
        decal->setNormalTexture(nullptr);
        decal->setORMTexture(nullptr);
        decal->setMaskTexture(nullptr);
        const Math::Vector3 tint = decalTint(sculpt, params.layer, tool);
        // The mode's tint is set on the decal itself, in addition to the colour already in the
        // texture.
        decal->color = Math::Vector4(tint.x, tint.y, tint.z, 1.0f);
        decal->opacity = 0.95f;
        decal->softness = 0.02f;
        decal->tiling = Math::Vector2(1.0f, 1.0f);
        decal->offset = Math::Vector2(0.0f, 0.0f);
        Transform* terrainTransform = cursor->target.binding.entity->getTransform();
        Transform* previewTransform = entity->getTransform();
        if (!terrainTransform || !previewTransform)
            return;
        // An up axis of almost no length cannot be normalised, so the world's Y axis takes its
        // place.
        Math::Vector3 n = terrainTransform->up();
        n = n.lengthSquared() < 1e-6f ? Math::Vector3(0, 1, 0) : n.normalized();
        // Lifted by 0.03 along the terrain's up axis, away from the surface.
        previewTransform->setPosition(cursor->hit.world + n * 0.03f);
        // A quarter turn about X lays the decal flat: its own Z axis comes to lie along the
        // terrain's up axis, which is why the thin side of the scale below is Z.
        previewTransform->setRotation(
            terrainTransform->getRotation() * Math::Quaternion::FromEulerAngles(Math::Vector3(-1.5707964f, 0, 0)));
        // The decal spans the brush's diameter: a radius of 3 gives 6, and the smallest radius of
        // 0.05 gives 0.1.
        const float s = std::max(2.0f * std::max(radius, 0.05f), 0.05f);
        previewTransform->setLocalScale(Math::Vector3(s, s, 0.12f));
    });
}

void SolvarinEngineBridge::clearTerrainBrushPreview()
{
    performAsync([this] { clearTerrainBrushPreviewInternal(); });
}

// Removes the decal's entity if the active scene still has it. Calling it without a preview does
// no harm.
void SolvarinEngineBridge::clearTerrainBrushPreviewInternal()
{
    TerrainBrushPreviewState& state = terrain().preview;
    if (!state.entityUUID.empty())
        if (Scene* scene = activeScene())
            if (Entity* entity = SceneCommands::getEntityByUUID(scene, state.entityUUID))
                scene->destroyEntity(entity);
    // Reset even when the entity was not found, so the next preview does not look for an old UUID.
    // This also drops the texture, which the next update then builds again.
    state = TerrainBrushPreviewState {};
}

} // namespace Solvarin
