/*
 * Turns an Assimp scene, or an error text, into one flat byte string and back, so that a read can
 * cross a process boundary. Encoding walks the scene and appends length-prefixed records; decoding
 * consumes the same fields in the same order and rebuilds objects that Assimp's own destructors
 * can free. Each write function has a read function that must mirror it field by field. Numbers
 * and structs are copied as they lie in memory, so both ends need the same type layouts and byte
 * order. Decoding checks each count against the bytes left before allocating, and its first
 * failure stops the rest.
 */
#include "Import/ModelSceneWire.h"

#include <assimp/anim.h>
#include <assimp/camera.h>
#include <assimp/light.h>
#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/texture.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Solvarin {

namespace {

// First bytes of a reply, compared before anything else is interpreted.
constexpr char kMagic[4] = {'S', 'V', 'M', 'W'};
// Path texts of the touched-file list; Assimp's own strings are capped at MAXLEN.
constexpr uint32_t kMaxPathBytes = 4096;
// `encode` cuts the list to this length and `decode` refuses a longer one, so both must use the
// same limits.
constexpr uint32_t kMaxTouchedFiles = 4096;

// Per-vertex array flags of a mesh record.
constexpr uint32_t kNormals = 1u << 0;
constexpr uint32_t kTangents = 1u << 1;
constexpr uint32_t kBitangents = 1u << 2;
constexpr uint32_t kFirstColorSet = 1u << 3;
// The texture coordinate bits follow directly after the colour bits. With Assimp's 8 colour sets
// and 8 coordinate sets, colours take bits 3 to 10 and coordinates bits 11 to 18, which fits the
// 32-bit flags.
constexpr uint32_t kFirstUVSet = kFirstColorSet << AI_MAX_NUMBER_OF_COLOR_SETS;

// Appends raw memory to a growing string. Nothing marks a field's type or name, so the order of
// the calls is the format.
class Writer {
public:
    void bytes(const void* data, size_t size) { m_out.append(static_cast<const char*>(data), size); }
    template <typename T> void value(const T& v) { bytes(&v, sizeof v); }
    void u32(uint32_t v) { value(v); }
    void text(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
    // Writes the length and the characters without the terminator, which `Reader::name` puts back.
    void name(const aiString& s)
    {
        u32(s.length);
        bytes(s.data, s.length);
    }
    template <typename T> void array(const T* items, size_t count) { bytes(items, sizeof(T) * count); }
    // Moves the buffer out, so this is the writer's last call.
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

/// Reads little pieces of an untrusted buffer; the first failure sticks and names the record.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    bool failed() const { return !m_problem.empty(); }
    const std::string& problem() const { return m_problem; }
    size_t left() const { return m_bytes.size() - m_at; }

    // Keeps the first problem, since later ones merely follow from it. The false result lets
    // callers fail and return in one statement.
    bool fail(const std::string& problem)
    {
        if (m_problem.empty())
            m_problem = problem;
        return false;
    }
    bool bytes(void* out, size_t size, const char* what)
    {
        if (failed())
            return false;
        // Compares with the bytes left instead of adding to the position, so a huge size cannot
        // wrap around.
        if (size > left())
            return fail(std::string("truncated ") + what);
        std::memcpy(out, m_bytes.data() + m_at, size);
        m_at += size;
        return true;
    }
    // Gives a zeroed value after a failure, so callers can read several fields in a row and test
    // `failed()` once at the end.
    template <typename T> T value(const char* what)
    {
        T v {};
        bytes(&v, sizeof v, what);
        return v;
    }
    uint32_t u32(const char* what) { return value<uint32_t>(what); }
    /// A count of records of at least `minBytes` each, refused when the bytes left cannot hold them.
    uint32_t count(const char* what, size_t minBytes, uint32_t limit = std::numeric_limits<uint32_t>::max())
    {
        const uint32_t n = u32(what);
        if (failed())
            return 0;
        if (n > limit) {
            fail(std::string(what) + " count " + std::to_string(n) + " is too large");
            return 0;
        }
        // With 10 bytes left and records of at least 4, a count of 2 passes and 3 is refused.
        // Dividing avoids the overflow that `n * minBytes` could cause, and the bound keeps a
        // damaged count from causing a huge allocation.
        if (minBytes > 0 && n > left() / minBytes) {
            fail(std::string(what) + " count " + std::to_string(n) + " exceeds the bytes left");
            return 0;
        }
        return n;
    }
    std::string text(const char* what, uint32_t limit)
    {
        // Each character takes one byte, so a text longer than the remaining input is refused
        // before its string is allocated.
        const uint32_t n = count(what, 1, limit);
        std::string s(failed() ? 0 : n, '\0');
        bytes(s.data(), s.size(), what);
        return s;
    }
    void name(aiString& out, const char* what)
    {
        // One character below `MAXLEN`, because the terminator has to fit into the fixed buffer of
        // `aiString`.
        const uint32_t n = count(what, 1, MAXLEN - 1);
        if (failed())
            return;
        out.length = n;
        bytes(out.data, n, what);
        out.data[n] = '\0';
    }
    /// A new[] array of `n` items read raw; null for none or on failure (nothing is allocated before the check).
    template <typename T> T* array(uint32_t n, const char* what)
    {
        if (n == 0)
            return nullptr;
        // The second test is needed even after `count`, because several arrays share one count: a
        // mesh's vertex count sizes its positions, normals and the other vertex arrays.
        if (failed() || n > left() / sizeof(T)) {
            fail(std::string("truncated ") + what);
            return nullptr;
        }
        // The caller owns the array. It is stored in Assimp objects whose destructors use
        // `delete[]`, so it must come from `new[]`.
        T* items = new T[n];
        bytes(items, sizeof(T) * n, what);
        return items;
    }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
    std::string m_problem;
};

// `ReadMesh` must consume exactly this sequence. Fields that are not written, such as
// `mAnimMeshes`, arrive with their default values.
void WriteMesh(Writer& w, const aiMesh& m)
{
    w.name(m.mName);
    w.u32(m.mPrimitiveTypes);
    w.u32(m.mMaterialIndex);
    w.u32(m.mMethod);
    w.value(m.mAABB);
    w.u32(m.mNumVertices);
    // The flags go ahead of the arrays, because they alone tell the reader which arrays follow.
    uint32_t flags = 0;
    if (m.mNormals)
        flags |= kNormals;
    if (m.mTangents)
        flags |= kTangents;
    if (m.mBitangents)
        flags |= kBitangents;
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
        if (m.mColors[c])
            flags |= kFirstColorSet << c;
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t)
        if (m.mTextureCoords[t])
            flags |= kFirstUVSet << t;
    const bool positions = m.mVertices != nullptr;
    w.u32(positions ? 1 : 0);
    w.u32(flags);
    const unsigned n = m.mNumVertices;
    if (positions)
        w.array(m.mVertices, n);
    if (m.mNormals)
        w.array(m.mNormals, n);
    if (m.mTangents)
        w.array(m.mTangents, n);
    if (m.mBitangents)
        w.array(m.mBitangents, n);
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
        if (m.mColors[c])
            w.array(m.mColors[c], n);
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t) {
        // The component count is written for every slot, even an unused one, while the coordinates
        // follow only when the slot has them.
        w.u32(m.mNumUVComponents[t]);
        if (m.mTextureCoords[t])
            w.array(m.mTextureCoords[t], n);
    }
    // A null array is written as zero faces whatever `mNumFaces` says, so the count matches the
    // records that follow.
    w.u32(m.mFaces ? m.mNumFaces : 0);
    for (unsigned f = 0; m.mFaces && f < m.mNumFaces; ++f) {
        const aiFace& face = m.mFaces[f];
        const unsigned count = face.mIndices ? face.mNumIndices : 0;
        w.u32(count);
        w.array(face.mIndices, count);
    }
    w.u32(m.mBones ? m.mNumBones : 0);
    for (unsigned b = 0; m.mBones && b < m.mNumBones; ++b) {
        // Stands in for a null bone, so that the number and order of bones stay as announced.
        const aiBone empty;
        const aiBone& bone = m.mBones[b] ? *m.mBones[b] : empty;
        w.name(bone.mName);
        w.value(bone.mOffsetMatrix);
        const unsigned weights = bone.mWeights ? bone.mNumWeights : 0;
        w.u32(weights);
        w.array(bone.mWeights, weights);
    }
}

aiMesh* ReadMesh(Reader& r)
{
    // Owns the mesh until the end: on failure the destructor frees whatever arrays were already
    // attached.
    auto mesh = std::make_unique<aiMesh>();
    aiMesh& m = *mesh;
    r.name(m.mName, "mesh name");
    m.mPrimitiveTypes = r.u32("mesh");
    m.mMaterialIndex = r.u32("mesh");
    m.mMethod = r.u32("mesh");
    m.mAABB = r.value<aiAABB>("mesh");
    // A failed count gives 0, and `array` then returns null for each vertex array below.
    const uint32_t n = r.count("vertex", sizeof(aiVector3D));
    m.mNumVertices = n;
    const bool positions = r.u32("mesh") != 0;
    const uint32_t flags = r.u32("mesh");
    if (positions)
        m.mVertices = r.array<aiVector3D>(n, "positions");
    if (flags & kNormals)
        m.mNormals = r.array<aiVector3D>(n, "normals");
    if (flags & kTangents)
        m.mTangents = r.array<aiVector3D>(n, "tangents");
    if (flags & kBitangents)
        m.mBitangents = r.array<aiVector3D>(n, "bitangents");
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
        if (flags & (kFirstColorSet << c))
            m.mColors[c] = r.array<aiColor4D>(n, "colours");
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t) {
        m.mNumUVComponents[t] = r.u32("mesh");
        if (flags & (kFirstUVSet << t))
            m.mTextureCoords[t] = r.array<aiVector3D>(n, "texture coordinates");
    }
    const uint32_t faces = r.count("face", sizeof(uint32_t));
    if (faces > 0 && !r.failed()) {
        m.mFaces = new aiFace[faces];
        // Set as soon as the array exists, so that pointer and count agree if a later face fails.
        m.mNumFaces = faces;
        for (uint32_t f = 0; f < faces && !r.failed(); ++f) {
            const uint32_t count = r.count("face index", sizeof(uint32_t));
            m.mFaces[f].mNumIndices = count;
            m.mFaces[f].mIndices = r.array<unsigned int>(count, "face indices");
        }
    }
    // Smallest bone record: an empty name's length, the offset matrix and the weight count.
    const uint32_t bones = r.count("bone", sizeof(uint32_t) + sizeof(aiMatrix4x4) + sizeof(uint32_t));
    if (bones > 0 && !r.failed()) {
        // The parentheses null every slot, so the mesh's destructor can run over bones that were
        // not reached.
        m.mBones = new aiBone*[bones]();
        m.mNumBones = bones;
        for (uint32_t b = 0; b < bones && !r.failed(); ++b) {
            auto* bone = m.mBones[b] = new aiBone();
            r.name(bone->mName, "bone name");
            bone->mOffsetMatrix = r.value<aiMatrix4x4>("bone");
            bone->mNumWeights = r.count("bone weight", sizeof(aiVertexWeight));
            bone->mWeights = r.array<aiVertexWeight>(bone->mNumWeights, "bone weights");
        }
    }
    return r.failed() ? nullptr : mesh.release();
}

void WriteMaterial(Writer& w, const aiMaterial& m)
{
    // Counts only properties that have data. The loop below must skip by the same test, or the
    // reader would lose its place.
    uint32_t count = 0;
    for (unsigned p = 0; p < m.mNumProperties; ++p)
        count += m.mProperties[p] && m.mProperties[p]->mData ? 1 : 0;
    w.u32(count);
    for (unsigned p = 0; p < m.mNumProperties; ++p) {
        const aiMaterialProperty* property = m.mProperties[p];
        if (!property || !property->mData)
            continue;
        w.name(property->mKey);
        w.u32(property->mSemantic);
        w.u32(property->mIndex);
        w.u32(static_cast<uint32_t>(property->mType));
        w.u32(property->mDataLength);
        w.bytes(property->mData, property->mDataLength);
    }
}

aiMaterial* ReadMaterial(Reader& r)
{
    auto material = std::make_unique<aiMaterial>();
    // Five words are the least a property takes: key length, semantic, index, type and byte count.
    const uint32_t count = r.count("material property", 5 * sizeof(uint32_t));
    for (uint32_t p = 0; p < count && !r.failed(); ++p) {
        aiString key;
        r.name(key, "material key");
        const uint32_t semantic = r.u32("material property");
        const uint32_t index = r.u32("material property");
        const uint32_t type = r.u32("material property");
        const uint32_t length = r.count("material property byte", 1);
        if (r.failed())
            break;
        std::string data(length, '\0');
        r.bytes(data.data(), length, "material property");
        if (type < aiPTI_Float || type > aiPTI_Buffer)
            r.fail("material property of unknown type " + std::to_string(type));
        // Assimp's string getter trusts the stored length: it must fill the property exactly.
        if (type == aiPTI_String) {
            uint32_t stored = 0;
            if (length >= sizeof(uint32_t))
                std::memcpy(&stored, data.data(), sizeof stored);
            // A string property is a 4-byte length, the characters and a terminator: "abc" stores
            // 3 and must be 4 + 3 + 1 = 8 bytes long. The `MAXLEN` test keeps the text within what
            // an `aiString` can hold.
            if (length < sizeof(uint32_t) + 1 || stored >= MAXLEN || stored + sizeof(uint32_t) + 1 != length)
                r.fail("material string of inconsistent length");
        }
        // An empty property has been consumed from the input but is not added, since Assimp
        // expects data for each property.
        if (r.failed() || length == 0)
            continue;
        // Copies the bytes, so the local buffer may go away after each round.
        material->AddBinaryProperty(
            data.data(), length, key.C_Str(), semantic, index, static_cast<aiPropertyTypeInfo>(type));
    }
    return r.failed() ? nullptr : material.release();
}

void WriteTexture(Writer& w, const aiTexture& t)
{
    w.u32(t.mWidth);
    w.u32(t.mHeight);
    w.bytes(t.achFormatHint, HINTMAXTEXTURELEN);
    w.name(t.mFilename);
    // A height of 0 marks a compressed image whose width is its size in bytes; otherwise the data
    // is width times height texels.
    const size_t bytes = t.mHeight == 0 ? size_t(t.mWidth) : size_t(t.mWidth) * t.mHeight * sizeof(aiTexel);
    w.u32(t.pcData ? 1 : 0);
    if (t.pcData)
        w.bytes(t.pcData, bytes);
}

aiTexture* ReadTexture(Reader& r)
{
    auto texture = std::make_unique<aiTexture>();
    aiTexture& t = *texture;
    t.mWidth = r.u32("texture");
    t.mHeight = r.u32("texture");
    r.bytes(t.achFormatHint, HINTMAXTEXTURELEN, "texture");
    // The hint is copied raw from the input, so it is terminated here before anyone reads it as a
    // string.
    t.achFormatHint[HINTMAXTEXTURELEN - 1] = '\0';
    r.name(t.mFilename, "texture name");
    const bool data = r.u32("texture") != 0;
    // A texture without data ends here, with `pcData` null.
    if (r.failed() || !data)
        return r.failed() ? nullptr : texture.release();
    // Compressed images keep their byte count in the width.
    const uint64_t texels = uint64_t(t.mWidth) * t.mHeight;
    // The product of two 32-bit sizes fits in 64 bits, and comparing it with the bytes left
    // divided by the texel size keeps the multiplication below from wrapping.
    if (t.mHeight == 0 ? t.mWidth > r.left() : texels > r.left() / sizeof(aiTexel)) {
        r.fail("texture of " + std::to_string(t.mWidth) + "x" + std::to_string(t.mHeight) + " exceeds the bytes left");
        return nullptr;
    }
    const uint64_t bytes = t.mHeight == 0 ? uint64_t(t.mWidth) : texels * sizeof(aiTexel);
    // `pcData` is an array of texels even for compressed images, so the byte count is rounded up:
    // 10 bytes need (10 + 3) / 4 = 3 texels. Only the 10 bytes are then filled from the input.
    t.pcData = new aiTexel[(bytes + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
    r.bytes(t.pcData, static_cast<size_t>(bytes), "texture");
    return r.failed() ? nullptr : texture.release();
}

// Time and value go out separately, which leaves struct padding and other key members out of the
// format. A vector key takes 8 + 12 = 20 bytes.
template <typename Key> void WriteKeys(Writer& w, const Key* keys, unsigned count)
{
    const unsigned n = keys ? count : 0;
    w.u32(n);
    for (unsigned k = 0; k < n; ++k) {
        w.value(keys[k].mTime);
        w.value(keys[k].mValue);
    }
}

// The count check covers the full size of all keys, so the loop cannot run out of input. The
// caller owns the returned array, and `count` is 0 when it is null.
template <typename Key> Key* ReadKeys(Reader& r, unsigned& count, const char* what)
{
    count = r.count(what, sizeof(double) + sizeof(Key::mValue));
    if (r.failed() || count == 0)
        return nullptr;
    Key* keys = new Key[count];
    for (unsigned k = 0; k < count; ++k) {
        keys[k].mTime = r.value<double>(what);
        keys[k].mValue = r.value<decltype(Key::mValue)>(what);
    }
    return keys;
}

void WriteAnimation(Writer& w, const aiAnimation& a)
{
    w.name(a.mName);
    w.value(a.mDuration);
    w.value(a.mTicksPerSecond);
    w.u32(a.mChannels ? a.mNumChannels : 0);
    for (unsigned c = 0; a.mChannels && c < a.mNumChannels; ++c) {
        // A null channel is written as a default one, keeping the number of channel records equal
        // to the count above.
        const aiNodeAnim empty;
        const aiNodeAnim& channel = a.mChannels[c] ? *a.mChannels[c] : empty;
        w.name(channel.mNodeName);
        w.u32(static_cast<uint32_t>(channel.mPreState));
        w.u32(static_cast<uint32_t>(channel.mPostState));
        WriteKeys(w, channel.mPositionKeys, channel.mNumPositionKeys);
        WriteKeys(w, channel.mRotationKeys, channel.mNumRotationKeys);
        WriteKeys(w, channel.mScalingKeys, channel.mNumScalingKeys);
    }
    // The importer only names mesh and morph channels as animation it leaves out.
    w.u32(a.mMeshChannels ? a.mNumMeshChannels : 0);
    for (unsigned c = 0; a.mMeshChannels && c < a.mNumMeshChannels; ++c)
        w.name(a.mMeshChannels[c] ? a.mMeshChannels[c]->mName : aiString());
    w.u32(a.mMorphMeshChannels ? a.mNumMorphMeshChannels : 0);
    for (unsigned c = 0; a.mMorphMeshChannels && c < a.mNumMorphMeshChannels; ++c)
        w.name(a.mMorphMeshChannels[c] ? a.mMorphMeshChannels[c]->mName : aiString());
}

// Returns the array even when a name fails part way: the animation then owns it and frees the
// channels made so far, and the unread slots are null.
template <typename Channel> Channel** ReadNamedChannels(Reader& r, unsigned& count, const char* what)
{
    count = r.count(what, sizeof(uint32_t));
    if (r.failed() || count == 0)
        return nullptr;
    auto** channels = new Channel*[count]();
    for (unsigned c = 0; c < count && !r.failed(); ++c) {
        channels[c] = new Channel();
        r.name(channels[c]->mName, what);
    }
    return channels;
}

aiAnimation* ReadAnimation(Reader& r)
{
    auto animation = std::make_unique<aiAnimation>();
    aiAnimation& a = *animation;
    r.name(a.mName, "animation name");
    a.mDuration = r.value<double>("animation");
    a.mTicksPerSecond = r.value<double>("animation");
    // Smallest channel record: name length, the two behaviours and the three key counts.
    const uint32_t channels = r.count("animation channel", 6 * sizeof(uint32_t));
    if (channels > 0 && !r.failed()) {
        a.mChannels = new aiNodeAnim*[channels]();
        a.mNumChannels = channels;
        for (uint32_t c = 0; c < channels && !r.failed(); ++c) {
            auto* channel = a.mChannels[c] = new aiNodeAnim();
            r.name(channel->mNodeName, "channel name");
            channel->mPreState = static_cast<aiAnimBehaviour>(r.u32("channel"));
            channel->mPostState = static_cast<aiAnimBehaviour>(r.u32("channel"));
            channel->mPositionKeys = ReadKeys<aiVectorKey>(r, channel->mNumPositionKeys, "position key");
            channel->mRotationKeys = ReadKeys<aiQuatKey>(r, channel->mNumRotationKeys, "rotation key");
            channel->mScalingKeys = ReadKeys<aiVectorKey>(r, channel->mNumScalingKeys, "scaling key");
        }
    }
    // Filled in the order `WriteAnimation` uses, mesh channels before morph channels.
    a.mMeshChannels = ReadNamedChannels<aiMeshAnim>(r, a.mNumMeshChannels, "mesh channel");
    a.mMorphMeshChannels = ReadNamedChannels<aiMeshMorphAnim>(r, a.mNumMorphMeshChannels, "morph channel");
    return r.failed() ? nullptr : animation.release();
}

/// Fills a scene array of `count` records read by `read`; the array owns what was read so far on failure.
template <typename T, typename Read>
void ReadRecords(Reader& r, T**& items, unsigned& count, size_t minBytes, const char* what, Read read)
{
    const uint32_t n = r.count(what, minBytes);
    if (r.failed() || n == 0)
        return;
    // Nulled slots and a count set before the first record let the scene's destructor free a
    // half-filled array. `read` returns null on failure, which also ends the loop.
    items = new T*[n]();
    count = n;
    for (uint32_t i = 0; i < n && !r.failed(); ++i)
        items[i] = read(r);
}

template <typename T, typename Write> void WriteRecords(Writer& w, T* const* items, unsigned count, Write write)
{
    const unsigned n = items ? count : 0;
    w.u32(n);
    for (unsigned i = 0; i < n; ++i) {
        // A null entry becomes a default record instead of being dropped, because nodes refer to
        // meshes, and meshes to materials, by position.
        const T empty {};
        write(w, items[i] ? *items[i] : empty);
    }
}

void WriteNodes(Writer& w, const aiNode* root)
{
    // Pre-order with each node's parent index, so the reader builds the tree without recursion.
    std::vector<std::pair<const aiNode*, int64_t>> order;
    // An explicit stack, so a very deep hierarchy cannot exhaust the call stack. For a root with
    // children A and B, where A has child C, the order is root, A, C, B with parents -1, 0, 1, 0.
    std::vector<std::pair<const aiNode*, int64_t>> stack;
    if (root)
        stack.emplace_back(root, -1);
    while (!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        const auto index = static_cast<int64_t>(order.size());
        order.emplace_back(node, parent);
        // Pushed last to first, so that the first child is popped first and siblings keep their
        // order. Null children are left out.
        for (unsigned c = node->mNumChildren; c-- > 0;)
            if (node->mChildren && node->mChildren[c])
                stack.emplace_back(node->mChildren[c], index);
    }
    w.u32(static_cast<uint32_t>(order.size()));
    for (const auto& [node, parent] : order) {
        w.value(static_cast<int32_t>(parent));
        w.name(node->mName);
        w.value(node->mTransformation);
        const unsigned meshes = node->mMeshes ? node->mNumMeshes : 0;
        w.u32(meshes);
        w.array(node->mMeshes, meshes);
    }
}

aiNode* ReadNodes(Reader& r)
{
    // A node takes at least its parent index, name length, matrix and mesh count. The bound also
    // limits the two `reserve` calls below.
    const uint32_t n = r.count("node", 2 * sizeof(uint32_t) + sizeof(aiMatrix4x4) + sizeof(uint32_t));
    if (r.failed() || n == 0)
        return nullptr;
    std::vector<aiNode*> nodes;
    // Runs parallel to `nodes`: entry i collects the children of node i until their number is
    // known and the final array can be allocated.
    std::vector<std::vector<aiNode*>> children;
    nodes.reserve(n);
    children.reserve(n);
    auto root = std::make_unique<aiNode>();
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
        // Node 2 may name parent 0 or 1, but not itself or a later node. That rules out cycles and
        // keeps the index valid for `nodes`. The test comes before the allocation, so a refused
        // node leaves nothing to free.
        const int32_t parent = r.value<int32_t>("node");
        // The first node is the root; every other names an earlier one.
        if (i == 0 ? parent != -1 : (parent < 0 || uint32_t(parent) >= i)) {
            r.fail("node with parent " + std::to_string(parent) + " out of order");
            break;
        }
        // The root is held by the `unique_ptr`; every other node is reachable only through its
        // parent's list until the loop at the end attaches it.
        aiNode* node = i == 0 ? root.get() : new aiNode();
        if (i > 0) {
            node->mParent = nodes[size_t(parent)];
            children[size_t(parent)].push_back(node);
        }
        nodes.push_back(node);
        children.emplace_back();
        r.name(node->mName, "node name");
        node->mTransformation = r.value<aiMatrix4x4>("node");
        node->mNumMeshes = r.count("node mesh", sizeof(uint32_t));
        node->mMeshes = r.array<unsigned int>(node->mNumMeshes, "node meshes");
        if (!node->mMeshes)
            node->mNumMeshes = 0;
    }
    // Hand every node to its parent, so the root's destructor frees what was read even after a failure.
    for (size_t i = 0; i < nodes.size(); ++i) {
        // A leaf keeps its null child array and zero count.
        if (children[i].empty())
            continue;
        nodes[i]->mNumChildren = static_cast<unsigned>(children[i].size());
        nodes[i]->mChildren = new aiNode*[children[i].size()];
        std::copy(children[i].begin(), children[i].end(), nodes[i]->mChildren);
    }
    return r.failed() ? nullptr : root.release();
}

} // namespace

// The scene is only read and stays with the caller. `error` is written only when there is no
// scene.
std::string ModelSceneWire::encode(
    const std::vector<std::string>& touchedFiles, const aiScene* scene, const std::string& error)
{
    Writer w;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kVersion);
    // Files beyond the limit and path bytes beyond the cap are dropped silently, so that `decode`
    // accepts the reply.
    const size_t files = std::min<size_t>(touchedFiles.size(), kMaxTouchedFiles);
    w.u32(static_cast<uint32_t>(files));
    for (size_t i = 0; i < files; ++i)
        w.text(touchedFiles[i].substr(0, kMaxPathBytes));
    // The kind of reply: 1 is followed by a scene, 0 by the error text.
    w.u32(scene ? 1 : 0);
    if (!scene) {
        w.text(error);
        return w.take();
    }
    const aiScene& s = *scene;
    w.u32(s.mFlags);
    w.name(s.mName);
    // `decode` reads these sections in the same order, nodes first and lights last.
    WriteNodes(w, s.mRootNode);
    WriteRecords(w, s.mMeshes, s.mNumMeshes, WriteMesh);
    WriteRecords(w, s.mMaterials, s.mNumMaterials, WriteMaterial);
    WriteRecords(w, s.mTextures, s.mNumTextures, WriteTexture);
    WriteRecords(w, s.mAnimations, s.mNumAnimations, WriteAnimation);
    // For cameras and lights only the name crosses; the other fields come back as Assimp's
    // defaults.
    WriteRecords(w, s.mCameras, s.mNumCameras, [](Writer& out, const aiCamera& c) { out.name(c.mName); });
    WriteRecords(w, s.mLights, s.mNumLights, [](Writer& out, const aiLight& l) { out.name(l.mName); });
    return w.take();
}

bool ModelSceneWire::decode(std::string_view bytes, ModelWireMessage& message, std::string& problem)
{
    // Clears what the caller's message held before, including an earlier scene.
    message = ModelWireMessage();
    Reader r(bytes);
    char magic[4] {};
    r.bytes(magic, sizeof magic, "header");
    if (!r.failed() && std::memcmp(magic, kMagic, sizeof magic) != 0)
        r.fail("not a model reply");
    const uint32_t version = r.u32("header");
    // A changed record layout needs a new `kVersion`, since a mismatch in the fields themselves is
    // not reliably detected.
    if (!r.failed() && version != kVersion)
        r.fail("unsupported model reply version " + std::to_string(version));
    // The list comes before the kind, so a failed read reports its touched files as well.
    const uint32_t files = r.count("touched file", sizeof(uint32_t), kMaxTouchedFiles);
    for (uint32_t i = 0; i < files && !r.failed(); ++i)
        message.touchedFiles.push_back(r.text("touched file", kMaxPathBytes));
    const uint32_t kind = r.u32("header");
    if (!r.failed() && kind > 1)
        r.fail("unknown model reply kind " + std::to_string(kind));
    if (!r.failed() && kind == 0) {
        // The bytes left serve as the limit, so an error text has no fixed maximum length.
        message.error = r.text("error", uint32_t(r.left()));
    } else if (!r.failed()) {
        auto scene = std::make_unique<aiScene>();
        aiScene& s = *scene;
        s.mFlags = r.u32("scene");
        r.name(s.mName, "scene name");
        // Null without a failure when the reply holds no nodes, just as the encoder writes a scene
        // without a root.
        s.mRootNode = ReadNodes(r);
        const size_t word = sizeof(uint32_t);
        // The sizes are lower bounds, not exact ones: a mesh without vertices, faces or bones
        // takes 23 words, and 20 is enough to limit the count. A bound above the real minimum
        // would refuse good replies.
        ReadRecords(r, s.mMeshes, s.mNumMeshes, 20 * word, "mesh", ReadMesh);
        ReadRecords(r, s.mMaterials, s.mNumMaterials, word, "material", ReadMaterial);
        ReadRecords(r, s.mTextures, s.mNumTextures, 4 * word, "texture", ReadTexture);
        ReadRecords(r, s.mAnimations, s.mNumAnimations, 4 * word, "animation", ReadAnimation);
        ReadRecords(r, s.mCameras, s.mNumCameras, word, "camera", [](Reader& in) {
            auto* camera = new aiCamera();
            in.name(camera->mName, "camera name");
            return camera;
        });
        ReadRecords(r, s.mLights, s.mNumLights, word, "light", [](Reader& in) {
            auto* light = new aiLight();
            in.name(light->mName, "light name");
            return light;
        });
        message.scene = std::move(scene);
    }
    // Bytes left over mean that writer and reader disagree about the layout, so the reply is
    // refused even though every field could be read.
    if (!r.failed() && r.left() > 0)
        r.fail(std::to_string(r.left()) + " bytes after the reply");
    if (r.failed()) {
        // Drops everything decoded so far, touched files included, so that a caller never sees
        // part of a scene.
        message = ModelWireMessage();
        problem = r.problem();
        return false;
    }
    return true;
}

} // namespace Solvarin
