// Files named by scene documents are read only from the project or from
// beside the scene: absolute paths elsewhere, ".." escapes and symbolic links
// that lead out are refused with a line naming the record.
#include "Support/AssetProjectFixture.h"

#include "Core/Log.h"
#include "Rendering/Meshes/Mesh.h"
#include "Scene/Components/Meshes/ModelMeshReference.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Cooked/CookedMeshFile.h"
#include "Serialization/Records/MeshComponentRecords.h"
#include "Serialization/Cooked/MeshRecords.h"
#include "Serialization/Records/SceneSettingsRecords.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace Solvarin;
using json = nlohmann::json;

namespace {

std::shared_ptr<Mesh> triangleMesh()
{
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(3);
    vertices[1].position = {1, 0, 0};
    vertices[2].position = {0, 0, 1};
    mesh->setVertices(vertices);
    mesh->setIndices({0, 1, 2});
    return mesh;
}

constexpr const char* kObj = "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// A project with a scene folder, and a folder outside it that the project
// reaches through symbolic links.
class DocumentPaths : public AssetProjectTest {
protected:
    void SetUp() override
    {
        AssetProjectTest::SetUp();
        scenePath = project / "Scenes/Level.scscene";
        ASSERT_TRUE(SaveCookedMeshBinary(project / "Scenes/Level.meshes/in.smesh", *triangleMesh(), true));
        ASSERT_TRUE(SaveCookedMeshBinary(far / "out.smesh", *triangleMesh(), true));
        writeFile(project / "Scenes/m.obj", kObj);
        writeFile(far / "m.obj", kObj);
        writeFile(far / "far.png", "x");
        writeFile(far / "crate.fbx", "x");
        fs::create_symlink(far / "out.smesh", project / "Scenes/Level.meshes/link.smesh");
        fs::create_directory_symlink(far.path(), project / "Assets/Linked");
    }

    // `target` written relative to `from`, so that it climbs out with "..".
    static std::string climb(const std::string& target, const fs::path& from)
    {
        return fs::path(target).lexically_relative(from).string();
    }

    TempFolder far;
    std::string scenePath;
};

TEST_F(DocumentPaths, MeshReferencesLeavingTheProjectAreRefused)
{
    struct Case {
        const char* name;
        json ref;
        bool loads;
    };
    const Case cases[] = {
        {"beside the scene", "Level.meshes/in.smesh", true},
        {"project-relative", {{"path", "Scenes/Level.meshes/in.smesh"}, {"projectRelative", true}}, true},
        {"absolute outside", far / "out.smesh", false},
        {"climbs out of the scene folder", climb(far / "out.smesh", project / "Scenes"), false},
        {"climbs out of the project",
            {{"path", climb(far / "out.smesh", project.path())}, {"projectRelative", true}}, false},
        {"symbolic link out", "Level.meshes/link.smesh", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshCache cache;
        LogCapture log;
        EXPECT_EQ(LoadCookedMeshRef(c.ref, scenePath, cache, "renderMeshRef") != nullptr, c.loads);
        if (!c.loads) {
            EXPECT_NE(log.errors().find("renderMeshRef"), std::string::npos) << log.errors();
            EXPECT_NE(log.errors().find(".smesh"), std::string::npos) << log.errors();
            EXPECT_TRUE(cache.empty());
        }
    }

    // Without a project the scene's folder bounds what a reference may name,
    // and without either a relative reference may not climb.
    AssetDatabase::getInstance().setLibraryPath({});
    AssetDatabase::getInstance().setRootPath({});
    MeshCache cache;
    LogCapture log;
    EXPECT_TRUE(LoadCookedMeshRef("Level.meshes/in.smesh", scenePath, cache));
    EXPECT_FALSE(LoadCookedMeshRef(climb(far / "out.smesh", project / "Scenes"), scenePath, cache));
    EXPECT_FALSE(LoadCookedMeshRef("../../out.smesh", "", cache));
    EXPECT_NE(log.errors().find("../../out.smesh"), std::string::npos);

    // A scene named relative to the working folder, in a folder the disk does
    // not have (as one read from the content pak), still bounds its meshes.
    const fs::path working = fs::current_path();
    fs::current_path(project.path());
    LogCapture relative;
    EXPECT_FALSE(LoadCookedMeshRef("Packed.meshes/none.smesh", "Packed/Level.scscene", cache));
    EXPECT_EQ(relative.errors(), "");
    fs::current_path(working);
}

TEST_F(DocumentPaths, ModelReferencesLeavingTheProjectAreNotImported)
{
    // A refused reference keeps its path (a later save loses nothing) but no
    // import reads the file.
    struct Case {
        const char* name;
        std::string sourcePath;
        bool imported;
    };
    const Case cases[] = {
        {"beside the scene", "m.obj", true},
        {"absolute outside", far / "m.obj", false},
        {"climbs out of the asset folder", climb(far / "m.obj", project / "Assets"), false},
        {"symbolic link out", "Linked/m.obj", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Read");
        Entity* entity = scene.createEntity("E");
        ModelCache models;
        MeshCache meshes;
        const json components
            = {{"ModelMeshReference", {{"sourcePath", c.sourcePath}, {"meshIndex", 0}, {"sourceGuid", ""}}}};
        LogCapture log;
        ApplyMeshComponentRecords(*entity, components, {scenePath, &models, &meshes, nullptr});
        EXPECT_FALSE(entity->getComponent<ModelMeshReference>()->sourcePath.empty());
        EXPECT_EQ(models.size(), c.imported ? 1u : 0u);
        if (!c.imported) {
            EXPECT_NE(log.errors().find("ModelMeshReference sourcePath"), std::string::npos) << log.errors();
        }
    }
}

TEST_F(DocumentPaths, TextureReferencesLeavingTheProjectAreRefused)
{
    using SceneSerialization::ResolveTextureEntryPath;
    struct Case {
        const char* name;
        json entry;
        std::string expected;
    };
    const Case cases[] = {
        {"cooked name in the import cache", {{"cookedPath", "Library/ImportCache/x.ktx2"}},
            (project.path() / "Library/ImportCache/x.ktx2").string()},
        {"cooked name climbing out", {{"cookedPath", climb(far / "c.ktx2", project.path())}}, ""},
        {"project-relative climbing out",
            {{"path", climb(far / "far.png", project.path())}, {"projectRelative", true}}, ""},
        {"asset path through a link out", {{"path", "Linked/far.png"}}, ""},
        {"plain text through a link out", "Assets/Linked/far.png", ""},
        {"embedded texture of a model outside", "Assets/Linked/crate.fbx#embedded:0.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(ResolveTextureEntryPath(c.entry), c.expected);
        // The colour grading table is a texture the scene settings name; a
        // refused one keeps its path for the next save.
        if (!c.entry.contains("cookedPath")) {
            const std::string lut
                = SceneSerialization::DeserializePostProcessSettings(json {{"colorGradingLUT", c.entry}})
                      .colorGradingLUT;
            EXPECT_FALSE(lut.empty());
            if (!c.expected.empty()) {
                EXPECT_EQ(lut, c.expected);
            }
        }
        if (c.expected.empty()) {
            EXPECT_NE(log.errors().find("texture reference"), std::string::npos) << log.errors();
        }
    }
}

} // namespace
