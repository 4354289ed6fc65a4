/*
 * Moves a mesh's lightmap UVs between memory and the scene document, as a binary side file or as
 * JSON arrays. Saving enters at write, which asks chooseForm for the form, has encode build the
 * bytes and publishes them under payloadPath, or falls back to writeInline. Loading enters at
 * read, which gets its source object from load or from the inline keys. Both sources share one
 * JSON shape, so apply treats them alike: it replaces uv1 on the given mesh or, when
 * cross-references are present, has rebuild make a new mesh. Nothing is remembered between calls.
 */
#include "Serialization/StaticLighting/LightmapUVPayload.h"

#include "Core/Json/DocumentValues.h"
#include "Core/Files/FileBytes.h"
#include "Core/Log.h"
#include "Rendering/Meshes/Mesh.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/StaticLighting/StaticLightingPaths.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin {
namespace {

// Shifts out the low byte first, so the file layout does not depend on the host's byte order:
// 0x01020304 is written as 04 03 02 01.
void putU32(std::string& out, uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
        static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    out.append(bytes, 4);
}

void putF32(std::string& out, float f)
{
    // memcpy carries the bit pattern over without breaking the aliasing rules, as a pointer cast
    // would. 1.0f has the bits 0x3F800000 and lands in the file as 00 00 80 3F.
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, bits);
}

// Assembles the value byte by byte, so `p` needs no alignment. Each byte is widened to uint32_t
// before its shift; otherwise p[3] << 24 would overflow a signed int once its top bit is set. The
// caller guarantees four readable bytes.
uint32_t getU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Inverse of putF32. Any bit pattern is accepted here, NaN and infinity included; apply and
// rebuild later pass each value through finiteFloat.
float getF32(const uint8_t* p)
{
    const uint32_t bits = getU32(p);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Submeshes must tile [0, indexCount) in order, in whole non-empty triangles.
template<typename Range> bool chainsOver(const Range& submeshes, uint64_t indexCount)
{
    // Running end of the previous submesh, in 64 bits so the counts cannot wrap. With indexCount
    // 9, (start 0, count 6) and (6, 3) move it 0, 6, 9 and pass; (0, 6) and (9, 3) fail because 9
    // is not 6.
    uint64_t sum = 0;
    for (const Submesh& s : submeshes) {
        if (s.indexStart != sum || s.indexCount == 0 || s.indexCount % 3 != 0
            || uint64_t(s.indexStart) + s.indexCount > indexCount)
            return false;
        sum += s.indexCount;
    }
    // Catches a tail of indices that no submesh covers. An empty submesh list passes only for an
    // indexCount of 0.
    return sum == indexCount;
}

// The result is false in every case, so a caller can record the reason and leave in a single
// return statement.
bool failPayload(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Entity UUID texts are hexadecimal; anything else must not become a file name.
bool isPlainUUIDText(const std::string& text)
{
    // Sixteen hexadecimal digits are what a 64-bit value needs at most. An empty text would leave
    // the file without a name of its own.
    if (text.empty() || text.size() > 16)
        return false;
    // The cast matters: isxdigit has undefined behaviour for a negative char, which a non-ASCII
    // byte is where char is signed.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Makes a folder name from the scene file's name: "Levels/My Scene.v2.json" has the stem "My
// Scene.v2" and gives "My_Scene_v2".
std::string payloadStem(const std::string& scenePath)
{
    std::string stem = fs::path(scenePath).stem().string();
    for (char& c : stem) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The ASCII test comes before isalnum, so the result does not vary with the locale. Bytes
        // are replaced one at a time, so a two-byte UTF-8 character becomes two underscores.
        const bool keep = (u < 0x80 && std::isalnum(u)) || c == '-' || c == '_';
        if (!keep)
            c = '_';
    }
    return stem.empty() ? std::string("scene") : stem;
}

// True only for integers the library holds as unsigned. Negative numbers, fractions and strings
// are refused, so the get<uint64_t> calls that follow convert nothing.
bool isUnsigned(const json& v)
{
    return v.is_number_unsigned();
}

// Rebuilds the split lightmapped mesh on top of `source`; null when any list
// does not fit.
std::shared_ptr<Mesh> rebuild(
    const json& uvs, const json& xrefs, const json& indices, const json& submeshes, const Mesh& source)
{
    const size_t sourceCount = source.vertices.size();
    // Either sign of skinning counts, the flag or a non-empty weight list.
    const bool skinned = source.hasSkinWeights || !source.skinWeights.empty();
    std::vector<Vertex> vertices;
    std::vector<uint32_t> newXrefs;
    std::vector<SkinWeight> weights;
    vertices.reserve(uvs.size());
    newXrefs.reserve(uvs.size());
    // Each new vertex copies the source vertex its cross-reference names and replaces only uv1.
    // With cross-references [0, 1, 2, 1], new vertex 3 is a second copy of source vertex 1 with
    // its own lightmap position. xrefs[i] is read without a length test because apply has already
    // compared the two sizes.
    for (size_t i = 0; i < uvs.size(); ++i) {
        const json& entry = uvs[i];
        const json& x = xrefs[i];
        // The type tests must stand before get, which throws on a non-number. The range is
        // compared in 64 bits, before the value is narrowed.
        if (!entry.is_array() || entry.size() < 2 || !isUnsigned(x) || x.get<uint64_t>() >= sourceCount)
            return nullptr;
        const auto from = static_cast<size_t>(x.get<uint64_t>());
        Vertex v = source.vertices[from];
        const auto u = DocumentValues::finiteFloat(entry[0]);
        const auto w = DocumentValues::finiteFloat(entry[1]);
        if (!u || !w)
            return nullptr;
        v.uv1 = Math::Vector2(*u, *w);
        vertices.push_back(v);
        newXrefs.push_back(static_cast<uint32_t>(from));
        // Keeps the weights parallel to the new vertices. A source vertex beyond the end of the
        // weight list gets a default entry, so later vertices do not shift.
        if (skinned)
            weights.push_back(from < source.skinWeights.size() ? source.skinWeights[from] : SkinWeight {});
    }

    std::vector<uint32_t> newIndices;
    newIndices.reserve(indices.size());
    for (const json& index : indices) {
        // Indices address the rebuilt vertex list, which may be longer than the source's, so the
        // bound is vertices.size() and not sourceCount.
        if (!isUnsigned(index) || index.get<uint64_t>() >= vertices.size())
            return nullptr;
        newIndices.push_back(static_cast<uint32_t>(index.get<uint64_t>()));
    }

    std::vector<Submesh> newSubmeshes;
    uint64_t sum = 0;
    for (const json& s : submeshes) {
        if (!s.is_array() || s.size() < 3 || !isUnsigned(s[0]) || !isUnsigned(s[1]) || !isUnsigned(s[2]))
            return nullptr;
        const uint64_t start = s[0].get<uint64_t>();
        const uint64_t count = s[1].get<uint64_t>();
        const uint64_t material = s[2].get<uint64_t>();
        // The order keeps the sum from wrapping: start equals `sum`, which never exceeds the index
        // count, and count is bounded before start + count is formed. The material limit keeps the
        // cast below from dropping high bits.
        if (start != sum || count == 0 || count % 3 != 0 || count > newIndices.size()
            || start + count > newIndices.size() || material > std::numeric_limits<uint32_t>::max())
            return nullptr;
        newSubmeshes.push_back(Submesh {
            static_cast<uint32_t>(start), static_cast<uint32_t>(count), static_cast<uint32_t>(material)});
        sum += count;
    }
    // Stricter than chainsOver: an empty submesh list is refused even when there are no indices,
    // so a rebuilt mesh has at least one submesh and one triangle.
    if (newSubmeshes.empty() || sum != newIndices.size() || newIndices.size() < 3
        || newIndices.size() % 3 != 0)
        return nullptr;

    // Built only after every list has passed, and `source` is const, so a refusal leaves the
    // original mesh as it was.
    auto mesh = std::make_shared<Mesh>();
    mesh->setName(source.name);
    mesh->doubleSided = source.doubleSided;
    // Before the vertices, so setVertices keeps uv1 as read.
    mesh->hasExplicitLightmapUVs = true;
    mesh->setVertices(std::move(vertices));
    mesh->setIndices(std::move(newIndices));
    mesh->setSubmeshes(std::move(newSubmeshes));
    // Kept on the new mesh so that a later save finds one cross-reference per vertex and
    // chooseForm can store the split again.
    mesh->sourceVertexIndices = std::move(newXrefs);
    if (skinned)
        mesh->setSkinWeights(std::move(weights));
    return mesh;
}

} // namespace

LightmapUVPayload::Form LightmapUVPayload::chooseForm(const Mesh& mesh)
{
    // Without a cross-reference for each vertex there is no split to describe, so the UVs alone
    // are enough and apply matches them by position.
    if (mesh.sourceVertexIndices.size() != mesh.vertices.size() || mesh.indices.empty())
        return Form::Payload;
    // decode refuses a payload that sets the index flag but has no submeshes, so this mesh is not
    // given one.
    if (mesh.submeshes.empty())
        return Form::Inline;
    // decode applies the same chain rule to the bytes, so a mesh that breaks it here would produce
    // a payload that cannot be loaded.
    return chainsOver(mesh.submeshes, mesh.indices.size()) ? Form::PayloadWithIndices : Form::Inline;
}

std::string LightmapUVPayload::encode(const Mesh& mesh, bool withIndices)
{
    const auto vertexCount = static_cast<uint32_t>(mesh.vertices.size());
    const auto indexCount = withIndices ? static_cast<uint32_t>(mesh.indices.size()) : 0u;
    const auto submeshCount = withIndices ? static_cast<uint32_t>(mesh.submeshes.size()) : 0u;
    std::string out;
    // The same sum decode demands of the file size. 4 vertices, 6 indices and 1 submesh take 24 +
    // 32 + 40 + 12 = 108 bytes; without indices the mesh takes 24 + 32 = 56.
    out.reserve(kHeaderSize + 8ull * vertexCount
        + (withIndices ? 4ull * (vertexCount + indexCount) + 12ull * submeshCount : 0));
    out.append("SLUV", 4);
    // The order of these calls fixes the offsets that decode and load read: version at 4, vertex
    // count at 8, index count at 12, index flag at 16, submesh count at 20.
    putU32(out, kVersion);
    putU32(out, vertexCount);
    putU32(out, indexCount);
    putU32(out, withIndices ? 1u : 0u);
    putU32(out, submeshCount);
    for (const Vertex& v : mesh.vertices) {
        putF32(out, v.uv1.x);
        putF32(out, v.uv1.y);
    }
    if (withIndices) {
        // The header holds no count for this list; decode assumes vertexCount entries.
        // `withIndices` may therefore be true only for a mesh with one cross-reference per vertex,
        // which chooseForm establishes for write.
        for (uint32_t x : mesh.sourceVertexIndices)
            putU32(out, x);
        for (uint32_t i : mesh.indices)
            putU32(out, i);
        for (const Submesh& s : mesh.submeshes) {
            putU32(out, s.indexStart);
            putU32(out, s.indexCount);
            putU32(out, s.materialIndex);
        }
    }
    return out;
}

bool LightmapUVPayload::decode(const uint8_t* data, size_t size, json& out, std::string* error)
{
    // Covers the reads at offsets 0 to 19 only. The submesh count at offset 20 waits for the
    // second size test, because a version 1 file may end there.
    if (size < kHeaderSizeVersion1)
        return failPayload(error, "shorter than its header");
    if (std::memcmp(data, "SLUV", 4) != 0)
        return failPayload(error, "not a lightmap UV payload (bad magic)");
    const uint32_t version = getU32(data + 4);
    const uint32_t vertexCount = getU32(data + 8);
    const uint32_t indexCount = getU32(data + 12);
    const uint32_t withIndices = getU32(data + 16);
    if (version != 1 && version != 2)
        return failPayload(error, "unsupported version " + std::to_string(version));
    if (vertexCount == 0)
        return failPayload(error, "no vertices");
    // Stays 0 for version 1, so the count and size checks below serve both versions.
    uint32_t submeshCount = 0;
    size_t header = kHeaderSizeVersion1;
    if (version == 1) {
        if (withIndices != 0)
            return failPayload(error, "version 1 cannot carry indices");
    } else {
        if (size < kHeaderSize)
            return failPayload(error, "shorter than its header");
        submeshCount = getU32(data + 20);
        header = kHeaderSize;
    }
    // The flag and the counts must agree: both counts non-zero when it is set, both zero when it
    // is clear. Any non-zero flag value counts as set.
    if (withIndices != 0 ? (indexCount == 0 || submeshCount == 0) : (indexCount != 0 || submeshCount != 0))
        return failPayload(error, "index and submesh counts do not match the index flag");
    // Computed in 64 bits: even with all three counts at their 32-bit maximum the sum stays below
    // 2^37 and cannot wrap.
    const uint64_t expected = header + 8ull * vertexCount
        + (withIndices != 0 ? 4ull * (uint64_t(vertexCount) + indexCount) : 0ull) + 12ull * submeshCount;
    // Equality is required, so trailing bytes are refused as well as missing ones. From here on
    // the section reads stay within `size`, and the JSON built below is in proportion to the file.
    if (expected != size)
        return failPayload(error,
            "size " + std::to_string(size) + " does not match the expected " + std::to_string(expected));

    // Sections follow in the order encode writes them. For 4 vertices and 6 indices the
    // cross-references begin 32 bytes after the header, the indices at 48 and the submeshes at 72.
    const uint8_t* p = data + header;
    const uint8_t* xrefs = p + 8ull * vertexCount;
    const uint8_t* indices = xrefs + 4ull * vertexCount;
    const uint8_t* submeshes = indices + 4ull * indexCount;
    if (withIndices != 0) {
        // The rule of chainsOver, applied to the raw bytes before any JSON is built.
        uint64_t sum = 0;
        for (uint32_t s = 0; s < submeshCount; ++s) {
            const uint32_t start = getU32(submeshes + 12ull * s);
            const uint32_t count = getU32(submeshes + 12ull * s + 4);
            if (start != sum || count == 0 || count % 3 != 0 || uint64_t(start) + count > indexCount)
                return failPayload(error, "submesh " + std::to_string(s) + " breaks the submesh chain");
            sum += count;
        }
        if (sum != indexCount)
            return failPayload(error, "submeshes do not cover the index list");
    }

    json uvs = json::array();
    for (uint32_t v = 0; v < vertexCount; ++v)
        uvs.push_back(json::array({getF32(p + 8ull * v), getF32(p + 8ull * v + 4)}));
    // First write to `out`: a payload refused above leaves the caller's object untouched. The keys
    // must match those of writeInline, because apply reads both.
    out = json::object();
    out["lightmapUVs"] = std::move(uvs);
    if (withIndices != 0) {
        // Cross-references and indices are passed on without a range check. rebuild makes it,
        // since only there is the source mesh at hand.
        json x = json::array();
        for (uint32_t v = 0; v < vertexCount; ++v)
            x.push_back(getU32(xrefs + 4ull * v));
        json idx = json::array();
        for (uint32_t i = 0; i < indexCount; ++i)
            idx.push_back(getU32(indices + 4ull * i));
        json subs = json::array();
        for (uint32_t s = 0; s < submeshCount; ++s)
            subs.push_back(json::array({getU32(submeshes + 12ull * s), getU32(submeshes + 12ull * s + 4),
                getU32(submeshes + 12ull * s + 8)}));
        out["lightmapVertexXrefs"] = std::move(x);
        out["lightmapIndices"] = std::move(idx);
        out["lightmapSubmeshes"] = std::move(subs);
    }
    return true;
}

std::string LightmapUVPayload::payloadPath(
    const std::string& projectRoot, const std::string& scenePath, const std::string& entityUUIDText)
{
    // The folder comes from the default location, not from the scene's output directory.
    // "Scenes/Level 1.scene" with the entity text "1a2b" ends in
    // "Level_1.lightmap-meshes/1a2b.sluv". The entity text is used as given; write checks it
    // first.
    const std::string folder = StaticLightingPaths::resolve(projectRoot,
        std::string(StaticLightingPaths::kDefaultFolder) + "/" + payloadStem(scenePath) + ".lightmap-meshes");
    return (fs::path(folder) / (entityUUIDText + ".sluv")).lexically_normal().string();
}

void LightmapUVPayload::writeInline(json& staticLighting, const Mesh& mesh)
{
    json uvs = json::array();
    for (const Vertex& v : mesh.vertices)
        uvs.push_back(json::array({v.uv1.x, v.uv1.y}));
    staticLighting["lightmapUVs"] = std::move(uvs);
    // With no split to describe, the UVs stand alone and apply matches them to the mesh by
    // position.
    if (mesh.sourceVertexIndices.size() != mesh.vertices.size())
        return;
    // The library turns these vectors into arrays of unsigned numbers, the only kind rebuild
    // accepts.
    staticLighting["lightmapVertexXrefs"] = mesh.sourceVertexIndices;
    staticLighting["lightmapIndices"] = mesh.indices;
    json submeshes = json::array();
    for (const Submesh& s : mesh.submeshes)
        submeshes.push_back(json::array({s.indexStart, s.indexCount, s.materialIndex}));
    staticLighting["lightmapSubmeshes"] = std::move(submeshes);
}

void LightmapUVPayload::write(json& staticLighting, const Mesh& mesh, const std::string& scenePath,
    const std::string& entityUUIDText, const std::string& projectRoot)
{
    const Form form = chooseForm(mesh);
    // A payload needs a scene path to name its folder and a plain UUID text to name its file;
    // without either one the record carries the lists itself.
    if (form == Form::Inline || scenePath.empty() || !isPlainUUIDText(entityUUIDText)) {
        writeInline(staticLighting, mesh);
        return;
    }
    const std::string path = payloadPath(projectRoot, scenePath, entityUUIDText);
    bool published = false;
    std::string why;
    {
        // The inline form loses nothing: a side file that cannot be written is a warning, never the scene's
        // failure, whose own line must come first.
        const LogFailureDiversion diverted;
        published = SceneSerializer::WriteScenePayloadAtomically(
            path, encode(mesh, form == Form::PayloadWithIndices));
        // Fetched inside the block because `diverted` ends with it. The text is then used by the
        // warning, which is logged after the diversion is over.
        why = diverted.firstReason();
    }
    if (!published) {
        Log::warning("SceneSerializer",
            "Could not write lightmap UV payload " + path + (why.empty() ? "" : " (" + why + ")")
                + "; storing the UVs inline");
        writeInline(staticLighting, mesh);
        return;
    }
    // The document names the payload relative to the project root. With an empty result there is
    // nothing to name it by, so the lists go inline.
    const std::string relative = StaticLightingPaths::makeRelative(projectRoot, path);
    if (relative.empty()) {
        writeInline(staticLighting, mesh);
        return;
    }
    staticLighting["lightmapUVPayload"] = relative;
}

bool LightmapUVPayload::load(const json& reference, const std::string& projectRoot, json& out)
{
    // Stays empty for a reference of any other shape, which then counts as naming no payload.
    std::string text;
    if (reference.is_string())
        text = reference.get<std::string>();
    else if (reference.is_object()) {
        const auto it = reference.find("path");
        if (it != reference.end() && it->is_string())
            text = it->get<std::string>();
    }
    if (text.empty())
        return false;
    // Tested on the text as written in the document and before any file access, so a path refused
    // here is never opened.
    if (!StaticLightingPaths::isInsideProject(projectRoot, text)) {
        Log::error("SceneSerializer", "Lightmap UV payload " + text + " lies outside the project; ignored");
        return false;
    }
    const std::string path = StaticLightingPaths::resolve(projectRoot, text);
    std::vector<uint8_t> bytes;
    const FileReadStatus read = ReadDiskFileBytes(path, bytes);
    if (read == FileReadStatus::NotOpened)
        return false;
    std::string error;
    // An empty file is not a read error: it goes on with size 0 and is reported as shorter than
    // its header.
    if (read != FileReadStatus::Read && read != FileReadStatus::Empty) {
        error = "cannot be read";
    } else {
        // A header-only decode tells whether the stated counts fit the file.
        const size_t fileSize = read == FileReadStatus::Read ? bytes.size() : 0;
        const uint8_t* header = bytes.data();
        // The version needs 8 bytes to be present. A shorter file counts as version 0 and so takes
        // the larger header size, and the test below then guards the read at offset 20. Only
        // version 1 gets by with 20 bytes.
        const uint32_t version = fileSize >= 8 ? getU32(header + 4) : 0;
        const size_t headerSize = version == 1 ? kHeaderSizeVersion1 : kHeaderSize;
        if (fileSize < headerSize) {
            error = "shorter than its header";
        } else {
            const uint32_t vertexCount = getU32(header + 8);
            const uint32_t indexCount = getU32(header + 12);
            const uint32_t withIndices = getU32(header + 16);
            const uint32_t submeshCount = version == 1 ? 0 : getU32(header + 20);
            // Same arithmetic as in decode, done on the header alone, so a file whose stated
            // counts do not fit is turned away before decode looks at its sections.
            const uint64_t expected = headerSize + 8ull * vertexCount
                + (withIndices != 0 ? 4ull * (uint64_t(vertexCount) + indexCount) : 0ull)
                + 12ull * submeshCount;
            if (expected != fileSize)
                error = "size " + std::to_string(fileSize) + " does not match the expected "
                    + std::to_string(expected);
            else if (decode(bytes.data(), bytes.size(), out, &error))
                return true;
        }
    }
    Log::error("SceneSerializer", "Lightmap UV payload " + path + " rejected: " + error);
    return false;
}

std::shared_ptr<Mesh> LightmapUVPayload::apply(const json& source, const std::shared_ptr<Mesh>& mesh)
{
    if (!mesh || !source.is_object())
        return nullptr;
    const auto uvs = source.find("lightmapUVs");
    if (uvs == source.end() || !uvs->is_array())
        return nullptr;

    // The presence of this key selects the path: a rebuilt mesh from all four lists, or UVs
    // matched by position. Once it is present, a missing or mistyped companion list means nothing
    // is applied.
    const auto xrefs = source.find("lightmapVertexXrefs");
    if (xrefs != source.end()) {
        const auto indices = source.find("lightmapIndices");
        const auto submeshes = source.find("lightmapSubmeshes");
        if (!xrefs->is_array() || indices == source.end() || !indices->is_array() || submeshes == source.end()
            || !submeshes->is_array() || uvs->size() != xrefs->size())
            return nullptr;
        return rebuild(*uvs, *xrefs, *indices, *submeshes, *mesh);
    }
    // Indices without cross-references describe a split that cannot be traced back to the mesh.
    // Matching by position also needs equal counts: 30 UVs for a mesh of 24 vertices are refused.
    if (source.contains("lightmapIndices") || uvs->size() != mesh->vertices.size())
        return nullptr;

    // Edited as a copy, so a bad entry halfway through leaves the mesh unchanged. On success the
    // mesh object itself is updated, and every holder of this shared pointer sees the new UVs.
    std::vector<Vertex> vertices = mesh->vertices;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const json& entry = (*uvs)[i];
        if (!entry.is_array() || entry.size() < 2)
            return nullptr;
        const auto u = DocumentValues::finiteFloat(entry[0]);
        const auto v = DocumentValues::finiteFloat(entry[1]);
        if (!u || !v)
            return nullptr;
        vertices[i].uv1 = Math::Vector2(*u, *v);
    }
    mesh->setVertices(std::move(vertices));
    return mesh;
}

bool LightmapUVPayload::read(const json& staticLighting, const std::shared_ptr<Mesh>& mesh,
    const std::string& projectRoot, std::shared_ptr<Mesh>& meshToSet)
{
    // Cleared first, so an early return or an exception cannot leave the caller with a mesh from
    // an earlier call.
    meshToSet.reset();
    if (!staticLighting.is_object())
        return true;
    const auto named = staticLighting.find("lightmapUVPayload");
    // A named payload takes precedence over inline keys. If it cannot be loaded, the inline keys
    // are not tried in its place.
    if (named == staticLighting.end()) {
        meshToSet = apply(staticLighting, mesh);
        return true;
    }
    json payload;
    if (!load(*named, projectRoot, payload))
        return false;
    // A payload that loads but does not fit the mesh leaves `meshToSet` null and still returns
    // true; only a failed load returns false.
    meshToSet = apply(payload, mesh);
    return true;
}

} // namespace Solvarin
