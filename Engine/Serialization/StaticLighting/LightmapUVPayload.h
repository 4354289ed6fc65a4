#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

class Mesh;

/// Lightmap UVs of a renderer's mesh in a scene document, and the rebuild of a
/// split lightmapped mesh from them. A JSON scene saved to a file stores the
/// lists in a ".sluv" payload under
/// "Library/BakedLighting/<stem>.lightmap-meshes/<entity UUID>.sluv" and names
/// it in "lightmapUVPayload"; otherwise they go inline in the renderer's
/// "staticLighting" object ("lightmapUVs", "lightmapVertexXrefs",
/// "lightmapIndices", "lightmapSubmeshes").
///
/// Payload: "SLUV", u32 version (2), vertexCount, indexCount, withIndices,
/// submeshCount (version 2 only; version 1 files have a 20-byte header and no
/// indices), then per vertex uv1 (2 floats), and with indices the
/// cross-references, the indices and the submeshes (start, count, material).
/// All little-endian. Called by the scene serializer on its thread.
class LightmapUVPayload {
public:
    static constexpr uint32_t kVersion = 2;
    static constexpr size_t kHeaderSize = 24;
    static constexpr size_t kHeaderSizeVersion1 = 20;

    /// How a mesh's lightmap UVs are stored.
    enum class Form {
        /// Payload with the UVs only.
        Payload,
        /// Payload with UVs, cross-references, indices and submeshes.
        PayloadWithIndices,
        /// JSON arrays in the record.
        Inline,
    };

    /// Payload without indices unless the mesh has one cross-reference per
    /// vertex and indices; then with indices when its submeshes chain over
    /// the whole index list in whole triangles, else inline.
    static Form chooseForm(const Mesh& mesh);
    /// The payload bytes of `mesh`.
    static std::string encode(const Mesh& mesh, bool withIndices);
    /// Checks `data` completely and turns it into the in-memory source object
    /// of `apply`. False with the reason in `error` (when given).
    static bool decode(const uint8_t* data, size_t size, nlohmann::json& out, std::string* error = nullptr);

    /// Absolute path of the payload of one entity in the scene at `scenePath`.
    /// The stem keeps ASCII letters, digits, "-" and "_" (others become "_");
    /// an empty stem is "scene".
    static std::string payloadPath(
        const std::string& projectRoot, const std::string& scenePath, const std::string& entityUUIDText);

    /// Adds "lightmapUVPayload" or the inline keys for `mesh` (at least one
    /// vertex) to `staticLighting`. Falls back to the inline form, with a log
    /// line, when the payload cannot be published; an empty scene path always
    /// gives the inline form.
    static void write(nlohmann::json& staticLighting, const Mesh& mesh, const std::string& scenePath,
        const std::string& entityUUIDText, const std::string& projectRoot);
    /// The inline keys. Cross-references, indices and submeshes go with the
    /// UVs whenever the mesh has one cross-reference per vertex, so a split
    /// mesh can be rebuilt from the record alone.
    static void writeInline(nlohmann::json& staticLighting, const Mesh& mesh);

    /// Reads the "staticLighting" object of a renderer whose mesh is `mesh`.
    /// Sets `meshToSet` to the mesh the renderer (and its skinned renderer)
    /// must be given again, or null when nothing was applied. False only when
    /// a named payload could not be read (the caller then clears the
    /// renderer's lightmap assignment). Throws the JSON library's type error
    /// for an inline UV value that is not a number.
    static bool read(const nlohmann::json& staticLighting, const std::shared_ptr<Mesh>& mesh,
        const std::string& projectRoot, std::shared_ptr<Mesh>& meshToSet);
    /// Loads and decodes the payload named by a "lightmapUVPayload" value (a
    /// path string or an object with "path"). The path must lie inside the
    /// project. False with a log line naming the problem.
    static bool load(const nlohmann::json& reference, const std::string& projectRoot, nlohmann::json& out);
    /// Applies a source object to `mesh`: uv1 in place when the counts match,
    /// or a rebuilt lightmapped mesh when cross-references are given. Returns
    /// the mesh to set on the renderer, or null when nothing was applied.
    static std::shared_ptr<Mesh> apply(const nlohmann::json& source, const std::shared_ptr<Mesh>& mesh);
};

} // namespace Solvarin
