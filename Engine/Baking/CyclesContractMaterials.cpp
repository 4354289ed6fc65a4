/*
 * Turns engine materials and mesh renderers into what the Cycles bake contract stores: JSON
 * material records, PNG copies of the textures they name, and triangle lists in world space.
 * BuildMaterialContract sends each texture slot through materialize, which asks
 * MaterializedTextureName for a file name and decodes only when no file of that name exists yet.
 * AppendRendererTriangles adds to the caller's mesh rather than replacing it, so several
 * renderers, or several index ranges of one, can be gathered into the same mesh. Apart from the
 * texture files, nothing carries over from one call to the next.
 */
#include "Baking/CyclesContractMaterials.h"

#include "Baking/BakePayloadFiles.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Math/Finite.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureUtilities.h"
#include "Scene/Components/Meshes/MeshRenderer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <system_error>

namespace Solvarin {

using Math::Vector2;
using Math::Vector3;
using Math::Vector4;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUndecodable = "Cycles cannot decode material texture; refusing a silent black fallback: ";
constexpr const char* kTextureSuffix = "_cycles_uv_v2.png";

double number(float value)
{
    // Widening is exact, so the JSON text shows the value the float really holds: 0.1f comes out
    // as 0.10000000149011612, not 0.1.
    return static_cast<double>(value);
}

json defaultRecord()
{
    // clearcoatRoughness goes through number() so that it prints the same digits as a Material
    // holding 0.1f; 0.5, 1.0 and 1.5 are exact in both types and need no such care.
    return json {{"name", "Solvarin Default"}, {"baseColor", {1.0, 1.0, 1.0, 1.0}}, {"metallic", 0.0},
        {"roughness", 0.5}, {"uvTiling", Vec2Json(1.0f, 1.0f)}, {"uvOffset", Vec2Json(0.0f, 0.0f)},
        {"emission", Vec3Json(Vector3(0.0f, 0.0f, 0.0f))}, {"emissionStrength", 0.0}, {"transmission", 0.0},
        {"clearcoat", 0.0}, {"clearcoatRoughness", number(0.1f)}, {"ior", 1.5}, {"renderMode", 0},
        {"alphaCutoff", 0.5}};
}

// Writes the copy through a temporary file, so an interrupted decode never
// leaves a half PNG that later bakes would take for the texture.
std::string materialize(const std::shared_ptr<Texture2D>& texture, const fs::path& contractFolder)
{
    if (!texture || texture->path.empty())
        return {};
    const std::string name = MaterializedTextureName(texture->path);
    const fs::path target = contractFolder / "textures" / name;
    std::error_code ec;
    // The name already stands for the source's path, size and time, so an existing copy is reused
    // without decoding. An error from the check counts as no file and leads to a fresh decode.
    if (!fs::is_regular_file(target, ec)) {
        if (std::string failed = CreateBakeFolders(target.parent_path()); !failed.empty())
            throw CyclesContractError("Unable to create the Cycles bake folder " + failed);
        AtomicFile::Options options;
        options.extension = ".png";
        const bool written = AtomicFile::publish(
            target,
            [&](const fs::path& temporary) {
                return MaterializeTextureForOfflineRenderer(texture->path, temporary.string());
            },
            options);
        if (!written) {
            // A folder that takes no file is no texture that cannot be decoded: say which it is.
            AtomicFile::Failure failure;
            // The result of publish is a plain yes or no, so an empty probe file finds the cause:
            // if it cannot be written the folder is at fault, otherwise the probe is removed and
            // the texture is blamed.
            const fs::path probe = target.parent_path() / ".writable";
            if (!AtomicFile::write(probe, std::span<const uint8_t>(), options, &failure))
                throw CyclesContractError("Cycles cannot write the material texture copy " + target.string() + ": "
                    + (failure.code ? failure.code.message() : failure.message));
            fs::remove(probe, ec);
            throw CyclesContractError(kUndecodable + texture->path);
        }
    }
    return std::string("textures/") + name;
}

// Works on twice the UV area. With zeroOnly false, anything up to 1e-12 counts as collapsed: legs
// of 5e-7 give 2.5e-13. With it true, just an exact zero or a non-finite area does. Mapped corners
// need that looser form, because an atlas scale of 0.01 on both axes shrinks a usable 1e-10 to
// 1e-14.
bool collapsed(const Vector2& a, const Vector2& b, const Vector2& c, bool zeroOnly)
{
    const float area = std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    if (!std::isfinite(area))
        return true;
    return zeroOnly ? area == 0.0f : !(area > 1e-12f);
}

Vector2 mapped(const Vector2& uv, const Vector4& scaleOffset)
{
    // Scale is in x and y, offset in z and w: uv (0.5, 0.5) with (0.25, 0.25, 0.5, 0) lands at
    // (0.625, 0.125).
    return {uv.x * scaleOffset.x + scaleOffset.z, uv.y * scaleOffset.y + scaleOffset.w};
}

} // namespace

json Vec3Json(const Vector3& v)
{
    return json::array({number(v.x), number(v.y), number(v.z)});
}

json Vec2Json(float x, float y)
{
    return json::array({number(x), number(y)});
}

std::string MaterializedTextureName(const std::string& sourcePath)
{
    std::string key = sourcePath;
    struct stat st {};
    // Size and time join the path on lines of their own, so 1024 bytes written at 12 s and 5 ns
    // add 1024 and 12.5. The nanoseconds are not padded: the text has to differ between versions
    // of a file, not read as a decimal.
    if (::stat(sourcePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        key += '\n' + std::to_string(static_cast<long long>(st.st_size)) + '\n'
            + std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + '.'
            + std::to_string(static_cast<long long>(st.st_mtim.tv_nsec));
    }
    return PayloadHash(key.data(), key.size()) + kTextureSuffix;
}

json BuildMaterialContract(const std::shared_ptr<Material>& material, const fs::path& contractFolder)
{
    if (!material)
        return defaultRecord();
    const Material& m = *material;
    const float big = 1000000.0f;
    json record {
        {"name", m.name},
        {"baseColor",
            {number(Math::clampFiniteOr(m.albedo.x, 1.0f, 0.0f, big)),
                number(Math::clampFiniteOr(m.albedo.y, 1.0f, 0.0f, big)),
                number(Math::clampFiniteOr(m.albedo.z, 1.0f, 0.0f, big)),
                number(Math::clampFiniteOr(m.albedo.w, 1.0f, 0.0f, 1.0f))}},
        {"metallic", number(Math::clampFiniteOr(m.metallic, 0.0f, 0.0f, 1.0f))},
        {"roughness", number(Math::clampFiniteOr(m.roughness, 0.5f, 0.0f, 1.0f))},
        {"normalScale", number(Math::clampFiniteOr(m.normalScale, 1.0f, 0.0f, 8.0f))},
        {"transmission", number(Math::clampFiniteOr(m.transmission, 0.0f, 0.0f, 1.0f))},
        {"clearcoat", number(Math::clampFiniteOr(m.clearcoat, 0.0f, 0.0f, 1.0f))},
        {"clearcoatRoughness", number(Math::clampFiniteOr(m.clearcoatRoughness, 0.1f, 0.0f, 1.0f))},
        {"ior", number(Math::clampFiniteOr(m.ior, 1.5f, 1.0f, 4.0f))},
        {"uvTiling", Vec2Json(m.uvTiling.x, m.uvTiling.y)},
        {"uvOffset", Vec2Json(m.uvOffset.x, m.uvOffset.y)},
        {"emission", Vec3Json(m.emission)},
        {"emissionStrength", number(Math::clampFiniteOr(m.emissionStrength, 0.0f, 0.0f, big))},
        {"renderMode", m.renderMode},
        {"alphaCutoff", number(Math::clampFiniteOr(m.alphaCutoff, 0.5f, 0.0f, 1.0f))},
    };
    const std::pair<const char*, const std::shared_ptr<Texture2D>*> slots[] = {
        {"albedoTexture", &m.albedoTexture},
        {"metallicTexture", &m.metallicTexture},
        {"roughnessTexture", &m.roughnessTexture},
        {"normalTexture", &m.normalTexture},
        {"aoTexture", &m.aoTexture},
        {"ormTexture", &m.ormTexture},
        {"emissionTexture", &m.emissionTexture},
        {"opacityTexture", &m.opacityTexture},
    };
    for (const auto& [key, texture] : slots) {
        std::string path = materialize(*texture, contractFolder);
        if (!path.empty())
            record[key] = std::move(path);
    }
    return record;
}

void AppendRendererTriangles(const ExportRenderer& renderer, ExportMesh& out, bool withLightmapUVs,
    uint32_t indexStart, uint32_t indexCount, const std::optional<Vector4>& scaleOffset)
{
    if (!renderer.mesh)
        return;
    const Mesh& mesh = *renderer.mesh;
    // Mesh indices count from this mesh's first vertex, so each is shifted by the vertices already
    // present: with 100 there, index 2 is stored as 102. The unshifted value is still needed to
    // look up uv1.
    const size_t base = out.positions.size();
    const size_t vertexCount = mesh.vertices.size();
    out.positions.reserve(base + vertexCount);
    out.normals.reserve(base + vertexCount);
    out.surfaceUVs.reserve(base + vertexCount);
    for (const Vertex& v : mesh.vertices) {
        out.positions.push_back(renderer.world.transformPoint(v.position));
        const Vector3 n = renderer.normal.transformDirection(v.normal);
        // A normal that is too short or not finite becomes straight up, which keeps the list in
        // step with positions.
        out.normals.push_back(
            n.lengthSquared() <= 1e-6f || !Math::finite(n) ? Vector3(0.0f, 1.0f, 0.0f) : n / n.length());
        out.surfaceUVs.push_back(v.uv0);
    }

    const Vector4 so = scaleOffset ? *scaleOffset
        : renderer.renderer           ? renderer.renderer->getStaticLighting().lightmapScaleOffset
                                      : Vector4(1.0f, 1.0f, 0.0f, 0.0f);
    const size_t indexTotal = mesh.indices.size();
    size_t end = indexTotal;
    const size_t start = std::min<size_t>(indexStart, end);
    // The sum is done in size_t, so a large count cannot wrap at 32 bits. With 12 indices, start 6
    // and count 12 end at 12; a start past the list leaves an empty range.
    if (indexCount != kWholeIndexRange && start + indexCount < end)
        end = start + indexCount;
    static const std::vector<std::shared_ptr<Material>> kNoMaterials;
    const auto& materials = renderer.renderer ? renderer.renderer->getMaterials() : kNoMaterials;
    for (size_t i = start; i + 2 < end; i += 3) {
        uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        const Vector3& pa = out.positions[base + a];
        const Vector3 f = (out.positions[base + b] - pa).cross(out.positions[base + c] - pa);
        if (!Math::finite(f) || !(f.lengthSquared() > 1e-20f))
            continue;
        if (withLightmapUVs) {
            const Vector2 &ua = mesh.vertices[a].uv1, &ub = mesh.vertices[b].uv1, &uc = mesh.vertices[c].uv1;
            if (collapsed(ua, ub, uc, false) || collapsed(mapped(ua, so), mapped(ub, so), mapped(uc, so), true))
                continue;
        }
        // Corners (0,0,0), (1,0,0), (0,0,1) give the cross product (0,-1,0); with all three
        // normals pointing up the dot product is -3, so b and c trade places. This comes before
        // the pushes below so that indices and atlas UVs share one corner order. Normals that
        // cancel out leave the winding as it is.
        const Vector3 s = out.normals[base + a] + out.normals[base + b] + out.normals[base + c];
        if (s.lengthSquared() > 1e-6f && f.dot(s) < 0.0f)
            std::swap(b, c);

        // The first submesh holding all three indices decides the slot: start 6 with count 6
        // covers i = 6 and i = 9. A triangle in no submesh takes slot 0.
        uint32_t slot = 0;
        for (const Submesh& sub : mesh.submeshes) {
            if (sub.indexStart <= i && i + 2 < static_cast<size_t>(sub.indexStart) + sub.indexCount) {
                slot = sub.materialIndex;
                break;
            }
        }
        out.indices.push_back(static_cast<uint32_t>(base + a));
        out.indices.push_back(static_cast<uint32_t>(base + b));
        out.indices.push_back(static_cast<uint32_t>(base + c));
        if (withLightmapUVs)
            for (uint32_t corner : {a, b, c})
                out.atlasUVs.push_back(mapped(mesh.vertices[corner].uv1, so));
        // Pushed even when null, because writeOccluder expects one material per triangle.
        out.triangleMaterials.push_back(slot < materials.size() ? materials[slot] : nullptr);
    }
}

} // namespace Solvarin
