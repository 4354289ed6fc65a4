// Static-lighting side files: the manifest and the lightmap UV payloads.
#include "FuzzTargets.h"

#include "Rendering/Meshes/Mesh.h"
#include "Serialization/StaticLighting/LightmapUVPayload.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin::Fuzz {
namespace {

// Checks two readers of static-lighting data by a round trip: arbitrary bytes are read, a refusal
// by the reader ends the input with 0, and what it accepts is written out and read again. For the
// manifest, the JSON text of both rounds must match. The UV payload passes through a mesh in
// between, so its comparison covers apply and encode as well as decode. A return of 0 reports
// nothing, while require and violation report a broken promise.
int lightingManifest(const uint8_t* data, size_t size)
{
    const fs::path root = freshFolder("lighting");
    const fs::path file = root / "Library" / "BakedLighting" / "Main.lightmaps.json";
    fs::create_directories(file.parent_path());
    if (!writeBytes(file, data, size))
        return 0;
    StaticLightingManifest manifest;
    try {
        if (!LoadStaticLightingManifest(file.string(), manifest, root.string()))
            return 0;
    } catch (const json::type_error&) {
        return 0; // documented: a key of the wrong type raises the type error
    }
    std::string text;
    try {
        text = SerializeStaticLightingManifestJson(manifest, root.string()).dump(2);
    } catch (const json::exception&) {
        return 0; // text that is not UTF-8 cannot be written as JSON
    }
    const fs::path copy = root / "Library" / "BakedLighting" / "Copy.lightmaps.json";
    require(writeText(copy, text), "lighting_manifest", "cannot write the copy");
    StaticLightingManifest again;
    try {
        // The copy lies in the same folder and is read with the same root, so a difference comes
        // from the content and not from the place. A JSON exception is a violation here, since the
        // input is now the serializer's own output.
        require(LoadStaticLightingManifest(copy.string(), again, root.string()), "lighting_manifest",
            "a written manifest does not load");
    } catch (const json::exception& e) {
        violation("lighting_manifest", std::string("a written manifest raises: ") + e.what());
    }
    requireSameJson("lighting_manifest", "the manifest changes on a second round", text,
        SerializeStaticLightingManifestJson(again, root.string()).dump(2));
    return 0;
}

// A mesh of `count` vertices and one index per vertex, for `apply`.
std::shared_ptr<Mesh> meshOf(size_t count)
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(count);
    // Rounds down to whole triangles: 8 vertices give the 6 indices 0 to 5, and vertices 6 and 7
    // stay unused.
    std::vector<uint32_t> indices(count - count % 3);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint32_t(i);
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(indices));
    return mesh;
}

int lightmapUV(const uint8_t* data, size_t size)
{
    json source;
    std::string error;
    if (!LightmapUVPayload::decode(data, size, source, &error))
        return 0;
    // uvs refers into source, so source has to stay as decoded until the last comparison.
    const json& uvs = source.at("lightmapUVs");
    // Two numbers make one vertex, but a cross-reference can name a higher one: 8 numbers give 4
    // vertices, and an xref of 5 raises that to 6.
    size_t vertices = uvs.size() / 2;
    if (const auto xrefs = source.find("lightmapVertexXrefs"); xrefs != source.end())
        for (const json& x : *xrefs)
            vertices = std::max<size_t>(vertices, x.get<size_t>() + 1);
    // An xref is a plain number, so a few bytes could otherwise ask for a mesh of billions of
    // vertices.
    if (vertices == 0 || vertices > 65536)
        return 0;
    const std::shared_ptr<Mesh> applied = LightmapUVPayload::apply(source, meshOf(vertices));
    if (!applied)
        return 0;
    // What applies writes a payload again that decodes to the same UVs.
    const LightmapUVPayload::Form form = LightmapUVPayload::chooseForm(*applied);
    if (form == LightmapUVPayload::Form::Inline)
        return 0;
    const std::string bytes
        = LightmapUVPayload::encode(*applied, form == LightmapUVPayload::Form::PayloadWithIndices);
    json again;
    require(LightmapUVPayload::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), again, &error),
        "lightmap_uv", "a written payload does not decode: " + error);
    require(again.at("lightmapUVs") == uvs, "lightmap_uv", "a written payload holds other UVs");
    return 0;
}

SOLVARIN_FUZZ_TARGET("lighting_manifest", lightingManifest);
SOLVARIN_FUZZ_TARGET("lightmap_uv", lightmapUV);

} // namespace
} // namespace Solvarin::Fuzz
