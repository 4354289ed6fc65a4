/*
 * Checks the byte format that carries an assimp scene or an error text in a reply. A small
 * hand-built scene is encoded, decoded and encoded again, and both the bytes and chosen values
 * must agree. The same reply cut short at any length, or with a byte added, must be refused.
 * Malformed replies are put together word by word with Bytes, and decode must give the expected
 * reason for refusing them.
 */
#include "Import/ModelSceneWire.h"

#include <assimp/anim.h>
#include <assimp/camera.h>
#include <assimp/light.h>
#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/texture.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Solvarin;

namespace {

// The arrays must come from new[], because aiScene and the types under it release them with
// delete[]. The result is handed straight to such an owner.
template <typename T> T* copyOf(std::initializer_list<T> items)
{
    T* out = new T[items.size()];
    std::copy(items.begin(), items.end(), out);
    return out;
}

/// A scene with one of everything the wire carries.
std::unique_ptr<aiScene> sampleScene()
{
    auto scene = std::make_unique<aiScene>();
    scene->mFlags = 8;
    scene->mName = aiString("Sample");
    auto* root = scene->mRootNode = new aiNode("Root");
    auto* child = new aiNode("Child");
    auto* leaf = new aiNode("Leaf");
    // The translation lands in the fourth column, so a4, b4 and c4 become 1, 2 and 3; the decoding
    // test reads b4.
    aiMatrix4x4::Translation(aiVector3D(1, 2, 3), child->mTransformation);
    child->mNumMeshes = 1;
    child->mMeshes = copyOf<unsigned>({0});
    // addChildren copies the pointer and sets mParent. Child gets a node of its own and a later
    // sibling, so a decoder that confuses depth with order would hang Leaf or Second under the
    // wrong parent.
    root->addChildren(1, &child);
    child->addChildren(1, &leaf);
    aiNode* second = new aiNode("Second");
    root->addChildren(1, &second);

    auto* mesh = new aiMesh();
    mesh->mName = aiString("Tri");
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = 3;
    mesh->mVertices = copyOf<aiVector3D>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh->mNormals = copyOf<aiVector3D>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    mesh->mTangents = copyOf<aiVector3D>({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    mesh->mBitangents = copyOf<aiVector3D>({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    // Channel 0 stays null while channel 1 is filled, so the test can tell a kept channel index
    // from channels packed to the front.
    mesh->mTextureCoords[1] = copyOf<aiVector3D>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh->mNumUVComponents[1] = 2;
    mesh->mColors[0] = copyOf<aiColor4D>({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}});
    mesh->mNumFaces = 2;
    mesh->mFaces = new aiFace[2];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = copyOf<unsigned>({0, 1, 2});
    mesh->mFaces[1].mNumIndices = 1;
    mesh->mFaces[1].mIndices = copyOf<unsigned>({2});
    mesh->mNumBones = 1;
    mesh->mBones = new aiBone*[1] {new aiBone()};
    mesh->mBones[0]->mName = aiString("Child");
    mesh->mBones[0]->mOffsetMatrix.a4 = 7;
    mesh->mBones[0]->mNumWeights = 2;
    mesh->mBones[0]->mWeights = copyOf<aiVertexWeight>({{0, 0.25f}, {2, 0.75f}});
    mesh->mMaterialIndex = 0;
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1] {mesh};

    auto* material = new aiMaterial();
    const aiString name("Stone"), file("*0");
    const aiColor4D diffuse(0.5f, 0.25f, 1, 1);
    material->AddProperty(&name, AI_MATKEY_NAME);
    material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&file, AI_MATKEY_TEXTURE_DIFFUSE(0));
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1] {material};

    auto* texture = new aiTexture();
    // mHeight stays 0, which in assimp marks a compressed image with mWidth as its size in bytes.
    // The five bytes need two aiTexel of four bytes each.
    texture->mWidth = 5;
    std::strcpy(texture->achFormatHint, "png");
    texture->pcData = new aiTexel[2];
    std::memcpy(texture->pcData, "abcde", 5);
    texture->mFilename = aiString("inner.png");
    scene->mNumTextures = 1;
    scene->mTextures = new aiTexture*[1] {texture};

    auto* animation = new aiAnimation();
    animation->mName = aiString("Walk");
    animation->mDuration = 2;
    animation->mTicksPerSecond = 30;
    auto* channel = new aiNodeAnim();
    channel->mNodeName = aiString("Child");
    channel->mNumPositionKeys = 2;
    channel->mPositionKeys = copyOf<aiVectorKey>({{0.0, {0, 0, 0}}, {1.5, {0, 4, 0}}});
    channel->mNumRotationKeys = 1;
    channel->mRotationKeys = copyOf<aiQuatKey>({{0.5, aiQuaternion(0.5f, 0.5f, 0.5f, 0.5f)}});
    channel->mNumScalingKeys = 1;
    channel->mScalingKeys = copyOf<aiVectorKey>({{0.0, {2, 2, 2}}});
    animation->mNumChannels = 1;
    animation->mChannels = new aiNodeAnim*[1] {channel};
    animation->mNumMorphMeshChannels = 1;
    animation->mMorphMeshChannels = new aiMeshMorphAnim*[1] {new aiMeshMorphAnim()};
    animation->mMorphMeshChannels[0]->mName = aiString("Face");
    scene->mNumAnimations = 1;
    scene->mAnimations = new aiAnimation*[1] {animation};

    scene->mNumCameras = 1;
    scene->mCameras = new aiCamera*[1] {new aiCamera()};
    scene->mCameras[0]->mName = aiString("Cam");
    scene->mNumLights = 1;
    scene->mLights = new aiLight*[1] {new aiLight()};
    scene->mLights[0]->mName = aiString("Lamp");
    return scene;
}

std::string sampleReply()
{
    const auto scene = sampleScene();
    return ModelSceneWire::encode({"/p/model.obj", "/p/model.mtl"}, scene.get(), "");
}

// Little-endian words of a hand-made reply.
struct Bytes {
    std::string out;
    // Copies the value as it lies in memory, which gives little-endian bytes on a little-endian
    // host. Returning the object itself lets a reply be written as one chain.
    Bytes& word(uint32_t v)
    {
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    Bytes& raw(const std::string& bytes)
    {
        out += bytes;
        return *this;
    }
    Bytes& zeros(size_t n) { return raw(std::string(n, '\0')); }
};

Bytes header() { return Bytes().raw("SVMW").word(ModelSceneWire::kVersion); }

// A scene reply up to its mesh records: no files, no flags, no name, one root node without meshes.
Bytes sceneUpToMeshes()
{
    // After the header come file count 0, kind 1 for a scene, flags 0 and name length 0. Then one
    // node: parent 0xFFFFFFFF for none, name length 0, its matrix and mesh count 0. A field added
    // to or moved in the format must be followed here, or the cases built on this stop at the
    // wrong place.
    return header().word(0).word(1).word(0).word(0).word(1).word(0xFFFFFFFFu).word(0).zeros(sizeof(aiMatrix4x4)).word(0);
}

} // namespace

TEST(ModelSceneWire, CarriesEverythingTheImporterReads)
{
    const std::string reply = sampleReply();
    ModelWireMessage message;
    std::string problem;
    ASSERT_TRUE(ModelSceneWire::decode(reply, message, problem)) << problem;
    EXPECT_EQ(message.touchedFiles, (std::vector<std::string> {"/p/model.obj", "/p/model.mtl"}));
    ASSERT_TRUE(message.scene);
    // What the reader built encodes to the same bytes: nothing carried was lost or changed.
    EXPECT_EQ(ModelSceneWire::encode(message.touchedFiles, message.scene.get(), ""), reply);

    // Equal bytes alone would miss a field that encode and decode both leave out, so decoded
    // values are also compared with those of the sample.
    const aiScene& s = *message.scene;
    ASSERT_EQ(s.mRootNode->mNumChildren, 2u);
    const aiNode* child = s.mRootNode->mChildren[0];
    EXPECT_STREQ(child->mName.C_Str(), "Child");
    EXPECT_EQ(child->mParent, s.mRootNode);
    EXPECT_EQ(child->mTransformation.b4, 2.0f);
    ASSERT_EQ(child->mNumChildren, 1u);
    EXPECT_STREQ(child->mChildren[0]->mName.C_Str(), "Leaf");
    EXPECT_STREQ(s.mRootNode->mChildren[1]->mName.C_Str(), "Second");
    const aiMesh& mesh = *s.mMeshes[0];
    EXPECT_EQ(mesh.mTextureCoords[0], nullptr);
    ASSERT_NE(mesh.mTextureCoords[1], nullptr);
    EXPECT_EQ(mesh.mNumUVComponents[1], 2u);
    EXPECT_EQ(mesh.mColors[0][2].a, 0.5f);
    EXPECT_EQ(mesh.mFaces[1].mNumIndices, 1u);
    EXPECT_EQ(mesh.mBones[0]->mWeights[1].mWeight, 0.75f);
    EXPECT_EQ(mesh.mBones[0]->mOffsetMatrix.a4, 7.0f);
    aiString name;
    ASSERT_EQ(s.mMaterials[0]->Get(AI_MATKEY_NAME, name), AI_SUCCESS);
    EXPECT_STREQ(name.C_Str(), "Stone");
    ASSERT_EQ(s.mMaterials[0]->GetTexture(aiTextureType_DIFFUSE, 0, &name), AI_SUCCESS);
    EXPECT_STREQ(name.C_Str(), "*0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.mTextures[0]->pcData), 5), "abcde");
    EXPECT_STREQ(s.mTextures[0]->achFormatHint, "png");
    const aiNodeAnim& channel = *s.mAnimations[0]->mChannels[0];
    EXPECT_EQ(channel.mPositionKeys[1].mTime, 1.5);
    EXPECT_EQ(channel.mPositionKeys[1].mValue.y, 4.0f);
    EXPECT_EQ(s.mAnimations[0]->mNumMorphMeshChannels, 1u);
    EXPECT_STREQ(s.mCameras[0]->mName.C_Str(), "Cam");
    EXPECT_STREQ(s.mLights[0]->mName.C_Str(), "Lamp");

    // The message still holds the first scene, so this also checks that an error reply clears it.
    // The reference s and those taken from it must not be used after this call.
    ASSERT_TRUE(ModelSceneWire::decode(ModelSceneWire::encode({}, nullptr, "Unknown format"), message, problem));
    EXPECT_FALSE(message.scene);
    EXPECT_EQ(message.error, "Unknown format");
}

TEST(ModelSceneWire, RefusesEveryTruncationAndTrailingBytes)
{
    const std::string reply = sampleReply();
    // Starts with an empty reply and stops one byte short of the whole. Every cut must leave a
    // reason and no partly built scene.
    for (size_t length = 0; length < reply.size(); ++length) {
        ModelWireMessage message;
        std::string problem;
        ASSERT_FALSE(ModelSceneWire::decode(std::string_view(reply).substr(0, length), message, problem))
            << "accepted " << length << " of " << reply.size() << " bytes";
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(message.scene);
    }
    ModelWireMessage message;
    std::string problem;
    EXPECT_FALSE(ModelSceneWire::decode(reply + "x", message, problem));
    EXPECT_EQ(problem, "1 bytes after the reply");
}

TEST(ModelSceneWire, RefusesBadHeadersAndCountsBeyondTheBytes)
{
    std::string otherVersion = sampleReply();
    // Byte 4 follows the four letters of the magic and is the low byte of the version word. The
    // value written must differ from kVersion.
    otherVersion[4] = 2;
    std::string otherMagic = sampleReply();
    otherMagic[0] = 'X';
    // Stops just before the vertex count of the first mesh, so that a case can append a count of
    // its own.
    const std::string meshStart = Bytes(sceneUpToMeshes()).word(1).word(0).word(4).word(0).word(0).zeros(sizeof(aiAABB)).out;
    // An oversized count must be compared with the bytes left before anything is allocated for it.
    // The vertex count 0x40000000 times 12 bytes is 3 * 2^32, which wraps to 0 in 32 bits and
    // would seem to fit. A node name of 1024 is refused although its bytes are there, since
    // aiString needs one of its MAXLEN places for the ending zero. A parent of 0xFFFFFFFF reads as
    // -1, which the second node may not have.
    const struct Case {
        const char* name;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"other version", otherVersion, "unsupported model reply version 2"},
        {"other magic", otherMagic, "not a model reply"},
        {"unknown kind", header().word(0).word(7).out, "unknown model reply kind 7"},
        {"touched files beyond the bytes", header().word(1000).out, "touched file count 1000 exceeds the bytes left"},
        {"path longer than the bytes", header().word(1).word(50).raw("abc").out,
            "touched file count 50 exceeds the bytes left"},
        {"error longer than the bytes", header().word(0).word(0).word(9).raw("short").out,
            "error count 9 exceeds the bytes left"},
        {"vertices beyond the bytes", Bytes {meshStart}.word(0x40000000).zeros(200).out,
            "vertex count 1073741824 exceeds the bytes left"},
        {"faces beyond the bytes", Bytes {meshStart}.word(0).word(0).word(0).zeros(8 * 4).word(0x7FFFFFFF).zeros(200).out,
            "face count 2147483647 exceeds the bytes left"},
        {"nodes beyond the bytes", header().word(0).word(1).word(0).word(0).word(90000).out,
            "node count 90000 exceeds the bytes left"},
        {"node name of MAXLEN", header().word(0).word(1).word(0).word(0).word(1).word(0xFFFFFFFFu).word(MAXLEN).zeros(MAXLEN).out,
            "node name count 1024 is too large"},
        {"second root", header().word(0).word(1).word(0).word(0).word(2).word(0xFFFFFFFFu).word(0)
                .zeros(sizeof(aiMatrix4x4)).word(0).word(0xFFFFFFFFu).zeros(200).out,
            "node with parent -1 out of order"},
        {"texture beyond the bytes", Bytes(sceneUpToMeshes()).word(0).word(0).word(1).word(100).word(100).zeros(HINTMAXTEXTURELEN).word(0).word(1).out,
            "texture of 100x100 exceeds the bytes left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelWireMessage message;
        std::string problem;
        EXPECT_FALSE(ModelSceneWire::decode(c.bytes, message, problem));
        // The exact text shows that the reply was refused at the intended field and not at an
        // earlier one.
        EXPECT_EQ(problem, c.problem);
    }
}
