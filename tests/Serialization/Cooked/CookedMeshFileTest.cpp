#include "Support/TempFolder.h"

#include "Rendering/Meshes/Mesh.h"
#include "Serialization/Cooked/CookedMeshFile.h"
#include "Serialization/Cooked/VertexCodec.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace Solvarin;

namespace {

// Bytes allocated through operator new on the watching thread: the most held at once while a watch is set.
struct AllocationWatch {
    int64_t live = 0;
    int64_t peak = 0;
};
thread_local AllocationWatch* t_watch = nullptr;

} // namespace

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (AllocationWatch* watch = t_watch) {
        watch->live += int64_t(malloc_usable_size(p));
        watch->peak = std::max(watch->peak, watch->live);
    }
    return p;
}

void operator delete(void* p) noexcept
{
    if (p && t_watch)
        t_watch->live -= int64_t(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

// The most bytes `body` held at once on this thread through operator new.
template<typename Body> int64_t peakBytesOf(Body&& body)
{
    AllocationWatch watch;
    t_watch = &watch;
    body();
    t_watch = nullptr;
    return watch.peak;
}

std::shared_ptr<Mesh> makeQuad()
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(4);
    const float xs[4] = {0, 1, 1, 0}, zs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        vertices[i].position = {xs[i], 0.0f, zs[i]};
        vertices[i].normal = {0.0f, i == 3 ? -1.0f : 1.0f, 0.0f};
        vertices[i].uv0 = {xs[i], zs[i]};
        vertices[i].uv1 = {0.25f * i, 0.5f};
        vertices[i].tangent = {1.0f, 0.0f, 0.0f};
        vertices[i].bitangent = {0.0f, 0.0f, 1.0f};
        vertices[i].color = {1.2f, 0.5f, 0.0f, 1.0f};
    }
    mesh->hasExplicitLightmapUVs = true;
    mesh->setVertices(vertices);
    mesh->setIndices({0, 1, 2, 0, 2, 3});
    mesh->setSubmeshes({{0, 3, 0}, {3, 3, 1}});
    std::vector<SkinWeight> weights(4);
    for (uint32_t i = 0; i < 4; ++i) {
        weights[i].joints[0] = i;
        weights[i].weights[0] = 1.0f;
    }
    mesh->setSkinWeights(weights);
    mesh->setName("Quad");
    mesh->doubleSided = true;
    return mesh;
}

CookedMeshHeader headerOf(const std::vector<uint8_t>& bytes)
{
    CookedMeshHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

void setHeader(std::vector<uint8_t>& bytes, const CookedMeshHeader& h)
{
    std::memcpy(bytes.data(), &h, sizeof h);
}

} // namespace

TEST(CookedMeshFile, BothPrecisionsRoundTrip)
{
    const auto quad = makeQuad();
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "version 4" : "version 5");
        const std::vector<uint8_t> bytes = SerializeCookedMeshBinary(*quad, full);
        ASSERT_GE(bytes.size(), sizeof(CookedMeshHeader));
        EXPECT_EQ(headerOf(bytes).version, full ? 4u : 5u);
        std::string error;
        auto mesh = DeserializeCookedMeshBinary(bytes, &error);
        ASSERT_TRUE(mesh) << error;
        EXPECT_EQ(mesh->name, "Quad");
        EXPECT_TRUE(mesh->doubleSided);
        EXPECT_TRUE(mesh->hasExplicitLightmapUVs);
        ASSERT_EQ(mesh->vertices.size(), 4u);
        ASSERT_EQ(mesh->indices.size(), 6u);
        ASSERT_EQ(mesh->submeshes.size(), 2u);
        EXPECT_EQ(mesh->submeshes[1].materialIndex, 1u);
        ASSERT_EQ(mesh->skinWeights.size(), 4u);
        // Each triangle still names the same positions, whatever the new vertex order.
        for (size_t k = 0; k < 6; ++k) {
            const Vertex& got = mesh->vertices[mesh->indices[k]];
            const Vertex& want = quad->vertices[quad->indices[k]];
            EXPECT_NEAR(got.position.x, want.position.x, 1e-4f);
            EXPECT_NEAR(got.position.z, want.position.z, 1e-4f);
            EXPECT_EQ(got.normal.y, want.normal.y); // exactly -1 and 1
            EXPECT_NEAR(got.uv1.x, want.uv1.x, 1e-3f);
            EXPECT_EQ(got.color.x, full ? 1.2f : 1.0f); // 1.2 quantises to 255
            EXPECT_EQ(
                mesh->skinWeights[mesh->indices[k]].joints[0], quad->skinWeights[quad->indices[k]].joints[0]);
        }
        // A flat axis reads back as the bounds minimum.
        EXPECT_EQ(mesh->vertices[0].position.y, 0.0f);
    }
}

TEST(CookedMeshFile, DuplicatesMergedUnusedDroppedNoIndicesKept)
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(5);
    vertices[0].position = {0, 0, 0};
    vertices[1].position = {1, 0, 0};
    vertices[2].position = {0, 1, 0};
    vertices[3] = vertices[0]; // duplicate of 0
    vertices[4].position = {5, 5, 5}; // unused
    mesh->setVertices(vertices);
    mesh->setIndices({0, 1, 2, 3, 2, 1});
    auto cooked = DeserializeCookedMeshBinary(SerializeCookedMeshBinary(*mesh, true));
    ASSERT_TRUE(cooked);
    EXPECT_EQ(cooked->vertices.size(), 3u);
    EXPECT_EQ(cooked->indices[0], cooked->indices[3]);

    auto loose = std::make_shared<Mesh>();
    loose->setVertices(vertices);
    const auto bytes = SerializeCookedMeshBinary(*loose, false);
    EXPECT_EQ(headerOf(bytes).indexBlockSize, 0u);
    auto read = DeserializeCookedMeshBinary(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->vertices.size(), 5u);
    EXPECT_TRUE(read->indices.empty());
}

TEST(CookedMeshFile, BadFilesRefusedWithReason)
{
    const auto good = SerializeCookedMeshBinary(*makeQuad(), true);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "file of 0 bytes is shorter than its 12-byte header"},
        {"cut in the magic", [](auto& b) { b.resize(3); }, "file of 3 bytes is shorter than its 12-byte header"},
        {"cut in the head", [](auto& b) { b.resize(8); }, "file of 8 bytes is shorter than its 12-byte header"},
        {"cut foreign bytes", [](auto& b) { b = {'S', 'X'}; }, "not an SMSH"},
        {"magic", [](auto& b) { b[0] = 'X'; }, "not an SMSH"},
        {"version 6", [](auto& b) { b[4] = 6; }, "unsupported version"},
        {"flag bit 2",
            [](auto& b) {
                auto h = headerOf(b);
                h.flags = 4;
                setHeader(b, h);
            },
            "flag"},
        {"submesh size",
            [](auto& b) {
                auto h = headerOf(b);
                h.submeshBlockSize = 13;
                setHeader(b, h);
            },
            "submesh block"},
        {"truncated", [](auto& b) { b.resize(b.size() - 1); }, "past the end"},
        {"huge vertex count",
            [](auto& b) {
                auto h = headerOf(b);
                h.vertexCount = 0xffffffffu;
                setHeader(b, h);
            },
            "vertex count"},
        {"huge index count",
            [](auto& b) {
                auto h = headerOf(b);
                h.indexCount = 0xfffffff0u;
                setHeader(b, h);
            },
            "index count"},
        {"submesh past indices",
            [](auto& b) {
                const auto h = headerOf(b);
                const size_t at
                    = sizeof(CookedMeshHeader) + h.nameLength + h.vertexBlockSize + h.indexBlockSize;
                const uint32_t count = 99;
                std::memcpy(b.data() + at + 4, &count, 4);
            },
            "submesh 0"},
        {"vertex codec 2", [](auto& b) { b[sizeof(CookedMeshHeader) + headerOf(b).nameLength] = 0xa2; },
            "vertex block uses vertex codec version 2, above 1"},
        {"skin weight codec 2", [](auto& b) { b[b.size() - headerOf(b).skinWeightBlockSize] = 0xa2; },
            "skin weight vertex block uses vertex codec version 2"},
        {"vertex count one more",
            [](auto& b) {
                auto h = headerOf(b);
                ++h.vertexCount;
                setHeader(b, h);
            },
            "vertex block is shorter than its vertex count needs"},
        {"vertex count one less",
            [](auto& b) {
                auto h = headerOf(b);
                --h.vertexCount;
                setHeader(b, h);
            },
            "more than its vertex count needs"},
        {"skin weights not one a vertex",
            [](auto& b) {
                auto h = headerOf(b);
                h.skinWeightCount = 3;
                setHeader(b, h);
            },
            "skin weight count 3 is not the vertex count 4"},
        {"v1 length",
            [](auto& b) {
                b = {'S', 'M', 'S', 'H', 1, 0, 0, 0, 100, 0, 0, 0};
            },
            "payload length"},
        {"v1 array",
            [](auto& b) {
                b = {'S', 'M', 'S', 'H', 1, 0, 0, 0, 1, 0, 0, 0, 0x90};
            },
            "not a mesh record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        std::string error;
        EXPECT_FALSE(DeserializeCookedMeshBinary(bytes, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(CookedMeshFile, IndicesPastTheVerticesRefused)
{
    std::vector<Vertex> vertices(3);
    const uint32_t indices[3] = {0, 1, 7};
    std::vector<uint8_t> vertexBlock(meshopt_encodeVertexBufferBound(3, sizeof(Vertex)));
    vertexBlock.resize(meshopt_encodeVertexBuffer(
        vertexBlock.data(), vertexBlock.size(), vertices.data(), 3, sizeof(Vertex)));
    std::vector<uint8_t> indexBlock(meshopt_encodeIndexBufferBound(3, 8));
    indexBlock.resize(meshopt_encodeIndexBuffer(indexBlock.data(), indexBlock.size(), indices, 3));
    CookedMeshHeader h;
    h.version = 4;
    h.vertexCount = 3;
    h.indexCount = 3;
    h.vertexBlockSize = static_cast<uint32_t>(vertexBlock.size());
    h.indexBlockSize = static_cast<uint32_t>(indexBlock.size());
    std::vector<uint8_t> bytes(sizeof h);
    setHeader(bytes, h);
    bytes.insert(bytes.end(), vertexBlock.begin(), vertexBlock.end());
    bytes.insert(bytes.end(), indexBlock.begin(), indexBlock.end());
    std::string error;
    EXPECT_FALSE(DeserializeCookedMeshBinary(bytes, &error));
    EXPECT_NE(error.find("index 2 is 7"), std::string::npos) << error;
}

// A version 5 quad (six indices naming four vertices, no skin weights) whose
// vertex block is `block`, claiming `count` vertices.
std::vector<uint8_t> quadWithVertexBlock(const std::vector<uint8_t>& block, uint32_t count)
{
    auto quad = makeQuad();
    quad->setSkinWeights({});
    const auto good = SerializeCookedMeshBinary(*quad, false);
    CookedMeshHeader h = headerOf(good);
    const size_t vertexAt = sizeof h + h.nameLength;
    std::vector<uint8_t> bytes(good.begin(), good.begin() + vertexAt);
    bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.insert(bytes.end(), good.begin() + vertexAt + h.vertexBlockSize, good.end());
    h.vertexCount = count;
    h.vertexBlockSize = static_cast<uint32_t>(block.size());
    setHeader(bytes, h);
    return bytes;
}

TEST(CookedMeshFile, VertexCountBoundedByTheIndices)
{
    // Version 1 control bytes, every byte position zero (9 bytes a block of
    // 224 36-byte vertices, then the 45-byte tail): a consistent block of
    // 16.7 million copies of one vertex, the most a file may hold, 1.3 GB
    // decoded. The indices refuse it before anything is allocated for it.
    const uint32_t claimed = kMaxCookedMeshVertices;
    std::vector<uint8_t> block(1 + (claimed + 223) / 224 * 9 + 45, 0xaa);
    block[0] = 0xa1;
    std::fill(block.end() - 45, block.end(), 0);
    ASSERT_EQ(VertexCodec::check(block.data(), block.size(), sizeof(QuantizedVertex), claimed), "");
    std::string error;
    EXPECT_FALSE(DeserializeCookedMeshBinary(quadWithVertexBlock(block, claimed), &error));
    EXPECT_NE(error.find("vertex count " + std::to_string(claimed) + " is above the index count 6"),
        std::string::npos)
        << error;

    // Within the index count, but past the four vertices the indices use;
    // at the count they use, the same block makes a valid file.
    std::vector<uint8_t> six(1 + 9 + 45, 0);
    six[0] = 0xa1;
    std::fill(six.begin() + 1, six.begin() + 10, 0xaa);
    EXPECT_FALSE(DeserializeCookedMeshBinary(quadWithVertexBlock(six, 6), &error));
    EXPECT_NE(error.find("vertex count 6 is above the 4 vertices its indices use"), std::string::npos) << error;
    EXPECT_TRUE(DeserializeCookedMeshBinary(quadWithVertexBlock(six, 4), &error)) << error;
}

// A version-5 file claiming `count` vertices, without indices, over `block`.
std::vector<uint8_t> indexlessFile(uint32_t count, const std::vector<uint8_t>& block)
{
    CookedMeshHeader h;
    h.version = 5;
    h.vertexCount = count;
    h.vertexBlockSize = static_cast<uint32_t>(block.size());
    std::vector<uint8_t> bytes(sizeof h);
    setHeader(bytes, h);
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

// A version 5 file without indices of `count` vertices whose vertex block is
// control bytes alone (every byte position zero), made for `blockCount`.
std::vector<uint8_t> indexlessZeros(uint32_t count, uint32_t blockCount)
{
    const size_t blocks = (size_t(blockCount) + 223) / 224; // 224 36-byte vertices a block, 9 control bytes each
    std::vector<uint8_t> block(1 + 9 * blocks + 45, 0);
    block[0] = 0xa1;
    std::fill(block.begin() + 1, block.begin() + 1 + 9 * blocks, 0xaa);
    return indexlessFile(count, block);
}

TEST(CookedMeshFile, VertexCountLimitWithoutIndices)
{
    // A megabyte of control bytes claims 26 million vertices: refused by the
    // limit of every mesh, whatever the block holds.
    std::string error;
    EXPECT_FALSE(DeserializeCookedMeshBinary(indexlessZeros(26096672, 26096672), &error));
    EXPECT_EQ(error, "vertex count 26096672 is above the limit of 16777216 vertices a cooked mesh file may hold");

    // Without indices nothing takes more than the colliders' 262,144: a
    // consistent block of 674 KB just under the limit of indexed meshes, and
    // one past the limit without indices, are refused from the header before
    // the block is looked at (it was made for the limit).
    const std::string without = " without indices is above the limit of 262144 vertices a cooked mesh file "
                                "without indices may hold";
    for (const uint32_t count : {kMaxCookedMeshVertices - 1, kMaxCookedMeshIndexlessVertices + 1}) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(
            DeserializeCookedMeshBinary(indexlessZeros(count, kMaxCookedMeshIndexlessVertices), &error));
        EXPECT_EQ(error, "vertex count " + std::to_string(count) + without);
    }

    // At the limit the file is read (21 MB of vertices, one copy).
    auto mesh = DeserializeCookedMeshBinary(
        indexlessZeros(kMaxCookedMeshIndexlessVertices, kMaxCookedMeshIndexlessVertices), &error);
    ASSERT_TRUE(mesh) << error;
    EXPECT_EQ(mesh->vertices.size(), kMaxCookedMeshIndexlessVertices);
    EXPECT_TRUE(mesh->indices.empty());
    const Vertex& last = mesh->vertices.back();
    EXPECT_EQ(last.position.x, 0.0f);
    EXPECT_EQ(last.normal.y, 0.0f);
    EXPECT_EQ(last.color.w, 0.0f);

    // The writer keeps to the same limit.
    std::vector<Vertex> vertices(kMaxCookedMeshIndexlessVertices + 1);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].position = {float(i % 512), float(i / 512), 0.0f};
    Mesh loose;
    loose.setVertices(vertices);
    EXPECT_TRUE(SerializeCookedMeshBinary(loose, false).empty());
    vertices.pop_back();
    loose.setVertices(vertices);
    EXPECT_EQ(headerOf(SerializeCookedMeshBinary(loose, false)).vertexCount, kMaxCookedMeshIndexlessVertices);
}

TEST(CookedMeshFile, AnIndexlessBlockTooShortForItsCountIsWalkedBeforeItsVerticesAreAllocated)
{
    // 262,144 vertices would take 9 MB packed; the block holds 64 bytes of
    // junk after its version byte. Refused by the walk, not by a decode into
    // 21 MB of vertices, at the limit and far below it.
    for (const uint32_t count : {kMaxCookedMeshIndexlessVertices, 4096u}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> block(65, 0x5c);
        block[0] = 0xa1;
        const std::vector<uint8_t> bytes = indexlessFile(count, block);
        std::string error;
        std::shared_ptr<Mesh> mesh;
        const int64_t peak = peakBytesOf([&] { mesh = DeserializeCookedMeshBinary(bytes, &error); });
        EXPECT_FALSE(mesh);
        EXPECT_NE(error.find("vertex block"), std::string::npos) << error;
        EXPECT_LT(peak, 64 * 1024) << error;
    }
}

TEST(CookedMeshFile, WritesCodecVersionOneAndReadsVersionZero)
{
    const auto quad = makeQuad();
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "version 4" : "version 5");
        const std::vector<uint8_t> bytes = SerializeCookedMeshBinary(*quad, full);
        const CookedMeshHeader h = headerOf(bytes);
        const size_t vertexAt = sizeof h + h.nameLength;
        EXPECT_EQ(bytes[vertexAt], 0xa1);
        EXPECT_EQ(bytes[bytes.size() - h.skinWeightBlockSize], 0xa1);
        const auto current = DeserializeCookedMeshBinary(bytes);
        ASSERT_TRUE(current);

        // The same file as written until now: both vertex codec blocks version 0, from meshoptimizer 0.18.
        const size_t vertexSize = full ? sizeof(Vertex) : sizeof(QuantizedVertex);
        std::vector<uint8_t> raw(h.vertexCount * vertexSize);
        ASSERT_NE(meshopt_decodeVertexBuffer(
                      raw.data(), h.vertexCount, vertexSize, bytes.data() + vertexAt, h.vertexBlockSize),
            0)
            << "meshoptimizer 0.18 must refuse version 1 blocks, else this test checks nothing";
        std::vector<uint8_t> old(bytes.begin(), bytes.begin() + vertexAt);
        auto appendVersionZero = [&](const void* data, size_t count, size_t size) {
            std::vector<uint8_t> block(meshopt_encodeVertexBufferBound(count, size));
            block.resize(meshopt_encodeVertexBuffer(block.data(), block.size(), data, count, size));
            EXPECT_EQ(block[0], 0xa0);
            old.insert(old.end(), block.begin(), block.end());
            return static_cast<uint32_t>(block.size());
        };
        std::vector<uint8_t> quantized;
        const void* vertices = current->vertices.data();
        if (!full) {
            // Re-quantise exactly: take the stored bytes back from the version 1 block.
            quantized.resize(h.vertexCount * vertexSize);
            ASSERT_EQ(VertexCodec::decode(quantized.data(), h.vertexCount, vertexSize,
                          bytes.data() + vertexAt, h.vertexBlockSize),
                "");
            vertices = quantized.data();
        }
        CookedMeshHeader oldHeader = h;
        oldHeader.vertexBlockSize = appendVersionZero(vertices, h.vertexCount, vertexSize);
        const auto rest = bytes.begin() + vertexAt + h.vertexBlockSize;
        old.insert(old.end(), rest, rest + h.indexBlockSize + h.submeshBlockSize);
        oldHeader.skinWeightBlockSize
            = appendVersionZero(current->skinWeights.data(), h.skinWeightCount, sizeof(SkinWeight));
        setHeader(old, oldHeader);

        std::string error;
        const auto loaded = DeserializeCookedMeshBinary(old, &error);
        ASSERT_TRUE(loaded) << error;
        ASSERT_EQ(loaded->vertices.size(), current->vertices.size());
        EXPECT_EQ(std::memcmp(loaded->vertices.data(), current->vertices.data(),
                      current->vertices.size() * sizeof(Vertex)),
            0);
        EXPECT_EQ(std::memcmp(loaded->skinWeights.data(), current->skinWeights.data(),
                      current->skinWeights.size() * sizeof(SkinWeight)),
            0);
        EXPECT_EQ(loaded->indices, current->indices);
    }
}

// A version-1 file whose record holds `count` zero vertices of the 18-float layout (or `count` nil entries) and no
// indices, "indices" first or last.
std::vector<uint8_t> versionOneIndexless(uint32_t count, bool nils = false, bool indicesFirst = false)
{
    const std::initializer_list<uint8_t> indices {0xa7, 'i', 'n', 'd', 'i', 'c', 'e', 's', 0x90};
    std::vector<uint8_t> record {0x82};
    if (indicesFirst)
        record.insert(record.end(), indices);
    record.insert(record.end(), {0xa8, 'v', 'e', 'r', 't', 'i', 'c', 'e', 's', 0xdd});
    for (int shift = 24; shift >= 0; shift -= 8)
        record.push_back(uint8_t(count >> shift));
    for (uint32_t i = 0; i < count; ++i) {
        if (nils) {
            record.push_back(0xc0);
            continue;
        }
        record.insert(record.end(), {0xdc, 0x00, 18});
        record.insert(record.end(), 18, 0x00);
    }
    if (!indicesFirst)
        record.insert(record.end(), indices);
    std::vector<uint8_t> bytes {'S', 'M', 'S', 'H', 1, 0, 0, 0};
    const auto length = static_cast<uint32_t>(record.size());
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(length >> shift));
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

TEST(CookedMeshFile, AVersionOneRecordWithoutIndicesKeepsTheSameLimit)
{
    std::string error;
    EXPECT_FALSE(DeserializeCookedMeshBinary(versionOneIndexless(kMaxCookedMeshIndexlessVertices + 1), &error));
    EXPECT_EQ(error, "vertex count 262145 without indices is above the limit of 262144 vertices a cooked mesh "
                     "file without indices may hold");
    const auto mesh = DeserializeCookedMeshBinary(versionOneIndexless(kMaxCookedMeshIndexlessVertices), &error);
    ASSERT_TRUE(mesh) << error;
    EXPECT_EQ(mesh->vertices.size(), kMaxCookedMeshIndexlessVertices);
}

// The count in the array's header is the check: 262,145 rows once cost 479 MB of vertices and values before the
// refusal, and as many nil entries passed as a mesh of no vertices.
TEST(CookedMeshFile, AVersionOneRecordWithoutIndicesIsRefusedFromItsCountBeforeItsVerticesAreBuilt)
{
    const struct {
        const char* name;
        bool nils, indicesFirst;
    } cases[] = {{"rows, indices last", false, false}, {"rows, indices first", false, true}, {"nil entries", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = versionOneIndexless(kMaxCookedMeshIndexlessVertices + 1, c.nils, c.indicesFirst);
        std::string error;
        std::shared_ptr<Mesh> mesh;
        const int64_t peak = peakBytesOf([&] { mesh = DeserializeCookedMeshBinary(bytes, &error); });
        EXPECT_FALSE(mesh);
        EXPECT_EQ(error, "vertex count 262145 without indices is above the limit of 262144 vertices a cooked mesh "
                         "file without indices may hold");
        EXPECT_LT(peak, 64 * 1024);
    }
}

// A version-1 file of a record given as its bytes: a map of `members`, each a key and its value's bytes.
std::vector<uint8_t> versionOneFile(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members)
{
    std::vector<uint8_t> record {uint8_t(0x80 | members.size())};
    for (const auto& [key, value] : members) {
        record.push_back(uint8_t(0xa0 | key.size()));
        record.insert(record.end(), key.begin(), key.end());
        record.insert(record.end(), value.begin(), value.end());
    }
    std::vector<uint8_t> bytes {'S', 'M', 'S', 'H', 1, 0, 0, 0};
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(record.size() >> shift));
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

// An array header of `count` and `present` nil entries (the rest cut off).
std::vector<uint8_t> nilArray(uint32_t count, uint32_t present)
{
    std::vector<uint8_t> bytes {
        0xdd, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)};
    bytes.insert(bytes.end(), present, 0xc0);
    return bytes;
}

// Only the top-level "vertices" and "indices" headers count, wherever they sit among the other members: the
// vertex limit refuses one past it from the header alone, and indices, even listed last, lift the indexless
// limit.
TEST(CookedMeshFile, AVersionOneRecordsCountsComeFromItsTopLevelHeaders)
{
    const std::string indexless
        = "vertex count 262145 without indices is above the limit of 262144 vertices a "
          "cooked mesh file without indices may hold";
    const std::vector<uint8_t> three {0x93, 0, 1, 2};
    const std::vector<uint8_t> submeshes {0x91, 0x81, 0xa5, 's', 't', 'a', 'r', 't', 0x93, 0, 0, 0};
    const uint32_t past = kMaxCookedMeshIndexlessVertices + 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"one past the vertex limit, cut after the header",
            versionOneFile({{"vertices", nilArray(kMaxCookedMeshVertices + 1, 0)}}),
            "vertex count 16777217 is above the limit of 16777216 vertices a cooked mesh file may hold"},
        {"at the vertex limit, cut after the header",
            versionOneFile({{"indices", three}, {"vertices", nilArray(kMaxCookedMeshVertices, 0)}}),
            "payload is not a mesh record"},
        {"no indices member", versionOneFile({{"vertices", nilArray(past, past)}}), indexless},
        {"an object member first",
            versionOneFile({{"submeshes", submeshes}, {"vertices", nilArray(past, past)}}), indexless},
        // Nil entries make no vertices: the record is refused by the full read, not by its counts.
        {"indices first", versionOneFile({{"indices", three}, {"vertices", nilArray(past, past)}}),
            "payload lacks vertices or indices"},
        {"indices last", versionOneFile({{"vertices", nilArray(past, past)}, {"indices", three}}),
            "payload lacks vertices or indices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(DeserializeCookedMeshBinary(c.bytes, &error));
        EXPECT_EQ(error, c.error);
    }
}

// A record's nesting stops both its count scan and its read at the depth limit: the library's MessagePack
// reader recurses once a level, and 100,000 levels (100 KB) overflowed the stack.
TEST(CookedMeshFile, AVersionOneRecordNestedPastTheDepthLimitIsRefused)
{
    const auto nested = [](size_t depth) {
        std::vector<uint8_t> arrays(depth, 0x91); // each an array of one element
        arrays.push_back(0xc0);
        return arrays;
    };
    const std::string tooDeep = "mesh record nests deeper than 512 levels";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"100,000 levels of vertices", versionOneFile({{"vertices", nested(100000)}, {"indices", {0x90}}}), tooDeep},
        {"513 levels, the record one of them", versionOneFile({{"indices", nested(512)}}), tooDeep},
        {"512 levels", versionOneFile({{"indices", nested(511)}}), "payload lacks vertices or indices"},
        {"nested past the limit behind the counted members",
            versionOneFile({{"indices", {0x90}}, {"vertices", {0x90}}, {"submeshes", nested(100000)}}), tooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(DeserializeCookedMeshBinary(c.bytes, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(CookedMeshFile, OlderVersionsAndVersionOne)
{
    auto bytes = SerializeCookedMeshBinary(*makeQuad(), true);
    auto h = headerOf(bytes);
    h.version = 2;
    h.flags = 2;
    setHeader(bytes, h);
    auto mesh = DeserializeCookedMeshBinary(bytes);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->doubleSided);
    EXPECT_FALSE(mesh->hasExplicitLightmapUVs);
}

TEST(CookedMeshFile, SaveIsAtomicAndReportsFailure)
{
    TempFolder temp;
    const auto file = temp.path() / "scene.meshes" / "a.smesh";
    ASSERT_TRUE(SaveCookedMeshBinary(file, *makeQuad(), false));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u); // no temporary file left behind
    writeFile(temp / "blocker", "x");
    EXPECT_FALSE(SaveCookedMeshBinary(temp.path() / "blocker" / "b.smesh", *makeQuad(), false));

    auto broken = std::make_shared<Mesh>();
    broken->setVertices(std::vector<Vertex>(3));
    broken->setIndices({0, 1, 9});
    EXPECT_TRUE(SerializeCookedMeshBinary(*broken, false).empty());
}
