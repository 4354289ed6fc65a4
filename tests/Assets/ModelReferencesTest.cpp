/*
 * Checks which file names a model file refers to, and whether such a name may be followed from the
 * model's folder. The reading tests write small glTF, GLB, OBJ and MTL files to a temporary folder
 * and compare the full list of names, order included. The last test resolves single names against
 * a folder with symbolic links in it and looks at the refusal, the relative path and the existence
 * flag.
 */
#include "Assets/ModelReferences.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Solvarin::ModelReferences;
using Solvarin::ModelReferenceTarget;
using Names = std::vector<std::string>;

namespace {

/// A binary glTF holding `json` as its one chunk.
std::string glbHolding(std::string json)
{
    // GLB chunks must be a multiple of four bytes long, and a JSON chunk is padded with spaces,
    // which a JSON parser skips.
    while (json.size() % 4 != 0)
        json.push_back(' ');
    // GLB stores its integers with the low byte first: 20 becomes the bytes 20, 0, 0, 0.
    const auto word = [](uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // The total length counts the 12-byte file header and the 8-byte chunk header, hence 20 plus
    // the JSON.
    return "glTF" + word(2) + word(uint32_t(20 + json.size())) + word(uint32_t(json.size())) + "JSON" + json;
}

} // namespace

TEST(ModelReferencesTest, GltfBuffersAndImagesOnceEachDecodedAndWithoutInlineData)
{
    TempFolder dir;
    const std::string json
        = R"({"buffers":[{"uri":"Crate.bin"},{"uri":"data:application/octet-stream;base64,AAAA"}],
        "images":[{"uri":"tex/wood%20grain.png"},{"uri":"Crate.bin"},{"bufferView":0},{"uri":7},{"uri":"bad%zzname.png"}]})";
    writeFile(dir / "Crate.gltf", json);
    writeFile(dir / "Crate.glb", glbHolding(json));
    // Crate.bin is used as buffer and image but listed once. The data URI, the image without a URI
    // and the numeric URI add nothing. %20 becomes a space, while the invalid escape %zz stays as
    // written.
    const Names expected {"Crate.bin", "tex/wood grain.png", "bad%zzname.png"};
    EXPECT_EQ(ModelReferences::read(dir / "Crate.gltf").names, expected);
    EXPECT_EQ(ModelReferences::read(dir / "Crate.glb").names, expected);

    // What is no glTF names nothing; the reader reports the file.
    writeFile(dir / "Broken.gltf", "{\"buffers\":[{\"uri\":\"a.bin\"}");
    writeFile(dir / "Broken.glb", "glTF and then nothing");
    writeFile(dir / "Rock.fbx", "Crate.bin");
    for (const char* name : {"Broken.gltf", "Broken.glb", "Rock.fbx", "Missing.gltf"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ModelReferences::read(dir / name).names.empty());
    }
}

TEST(ModelReferencesTest, ObjLibrariesAndTheirMapsWithOptionsSkipped)
{
    TempFolder dir;
    // A library name may contain spaces and loses the blanks around it. The line starting with
    // mtllibrary must not pass for mtllib.
    writeFile(dir / "Tree.obj", "# tree\nmtllib Tree.mtl\nmtllibrary no\nv 0 0 0\nmtllib  other lib.mtl \n");
    // Options take varying numbers of values: -s has three here and -o one, so skipping must stop
    // at the first word that is no number. In "-o 1 -2.png" the last word looks like a negative
    // number but is the file name. Keywords match in either case, and the CRLF ending is dropped.
    writeFile(dir / "Tree.mtl",
        "newmtl bark\n"
        "map_Kd -s 1 1 1 -o 0.5 maps/bark.png\n"
        "  MAP_KS -clamp on -bm 0.3 spec map.png\r\n"
        "bump -mm 0 1 -imfchan r maps/bump.png\n"
        "map_d -o 1 -2.png\n"
        "Kd 1 1 1\n"
        "map_Kd maps/bark.png\n");
    // The maps of a library come right after it, before the next library, and the repeated bark
    // map appears once. The second library is listed although it was never written.
    EXPECT_EQ(ModelReferences::read(dir / "Tree.obj").names,
        (Names {"Tree.mtl", "maps/bark.png", "spec map.png", "maps/bump.png", "-2.png", "other lib.mtl"}));
}

TEST(ModelReferencesTest, NamesLeadingOutOfTheFolderAreRefused)
{
    TempFolder dir;
    const fs::path folder = dir.path() / "Model";
    fs::create_directories(folder / "tex");
    writeFile((folder / "tex" / "a.png").string(), "png");
    writeFile(dir / "secret.png", "png");
    // Both links lie inside the folder but lead out of it, so comparing path text alone would let
    // them through.
    fs::create_symlink(dir.path() / "secret.png", folder / "link.png");
    fs::create_directory_symlink(dir.path(), folder / "up");
    const struct {
        const char* name;
        const char* refusal;
        const char* relative;
        bool exists;
    } cases[] = {
        {"tex/a.png", "", "tex/a.png", true},
        {"./tex/../tex/a.png", "", "tex/a.png", true},
        {"tex/missing.png", "", "tex/missing.png", false},
        {"C:\\textures\\a.png", "", "C:\\textures\\a.png", false},
        {"../secret.png", "outside its folder", "", false},
        {"tex/../../secret.png", "outside its folder", "", false},
        {"/etc/hosts", "an absolute path", "", false},
        {"file:///etc/hosts", "a URI", "", false},
        {"https://example.com/a.png", "a URI", "", false},
        {"link.png", "a link leading outside its folder", "", false},
        {"up/secret.png", "a link leading outside its folder", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelReferenceTarget target = ModelReferenceTarget::resolve(folder, c.name);
        EXPECT_EQ(target.refusal, c.refusal);
        EXPECT_EQ(target.relative, fs::path(c.relative));
        // Refused names report false even when the target is there, as with ../secret.png.
        EXPECT_EQ(target.exists, c.exists);
    }
}
