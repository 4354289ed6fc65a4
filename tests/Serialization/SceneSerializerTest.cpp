#include "Serialization/SceneSerializer.h"

#include "Assets/PakArchive.h"
#include "Core/Log.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/PakBuilder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using Solvarin::LogCapture;
using Solvarin::PakArchive;
using Solvarin::Scene;
using Solvarin::SceneSerializer;

namespace {

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(SceneSerializerAtomicWrite, KeepsPreviousTextInBakAndLeavesNoTemporaryFile)
{
    TempFolder dir;
    const std::string target = dir / "nested/deeper/Project.sproj";

    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(target, "first\n"));
    EXPECT_EQ(readFile(target), "first\n");
    EXPECT_FALSE(fs::exists(target + ".bak"));

    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(target, "second\n"));
    EXPECT_EQ(readFile(target), "second\n");
    EXPECT_EQ(readFile(target + ".bak"), "first\n");

    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(target, "third\n"));
    EXPECT_EQ(readFile(target + ".bak"), "second\n");
    EXPECT_EQ(namesIn(fs::path(target).parent_path()),
        (std::set<std::string> {"Project.sproj", "Project.sproj.bak"}));
}

// The backup is its own file: rewriting the target in place or through another name of it, or a backup
// that is itself a name of the target, leaves the kept text as it was.
TEST(SceneSerializerAtomicWrite, BackupIsNotReachedThroughOtherNamesOfTheTarget)
{
    TempFolder dir;
    const std::string target = dir / "scene.sscene";
    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(target, "first"));
    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(target, "second"));
    writeFile(target, "edited in place");
    EXPECT_EQ(readFile(target + ".bak"), "first");

    fs::create_hard_link(target, dir / "alias");
    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(target, "third"));
    writeFile(dir / "alias", "written through the alias");
    EXPECT_EQ(readFile(target + ".bak"), "edited in place");
    EXPECT_EQ(readFile(target), "third");

    fs::remove(dir / "alias");
    fs::remove(target + ".bak");
    fs::create_hard_link(target, target + ".bak");
    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(target, "fourth"));
    EXPECT_EQ(readFile(target + ".bak"), "third");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"scene.sscene", "scene.sscene.bak"}));
}

// Pieces join to the whole text, with and without a scene path, on a scene large enough for several.
TEST(SceneSerializerPieces, PiecesJoinToTheWholeText)
{
    Scene scene("Pieces");
    Solvarin::Entity* parent = nullptr;
    for (int i = 0; i < 4000; ++i) {
        Solvarin::Entity* entity = scene.createEntity("Entity " + std::to_string(i));
        if (i % 10 == 0)
            parent = entity;
        else
            entity->getTransform()->setParent(parent->getTransform());
    }
    for (const std::string scenePath : {"", "Scenes/Main.sscene"}) {
        SCOPED_TRACE(scenePath);
        std::vector<std::string> pieces;
        ASSERT_TRUE(SceneSerializer::SerializeSceneInPieces(
            &scene, scenePath, [&](std::string&& piece) { pieces.push_back(std::move(piece)); }));
        EXPECT_GT(pieces.size(), 1u);
        std::string joined;
        for (const std::string& piece : pieces)
            joined += piece;
        EXPECT_EQ(joined,
            scenePath.empty() ? SceneSerializer::SerializeScene(&scene)
                              : SceneSerializer::SerializeScene(&scene, scenePath));
    }
    EXPECT_FALSE(SceneSerializer::SerializeSceneInPieces(nullptr, "", [](std::string&&) {}));
}

// A text in pieces is published whole or not at all: the target keeps its text and its backup, and no
// temporary file or folder is left when the producer fails after a piece or hands nothing.
TEST(SceneSerializerPieces, PublishesOnlyAWholeText)
{
    TempFolder dir;
    const std::string target = dir / "scene.sscene";
    auto producer = [](std::vector<std::string> pieces, bool whole) {
        return [pieces, whole](const std::function<bool(std::string_view)>& write) {
            for (const std::string& piece : pieces)
                if (!write(piece))
                    return false;
            return whole;
        };
    };
    ASSERT_TRUE(SceneSerializer::WriteScenePiecesAtomically(target, producer({"fir", "", "st"}, true)));
    EXPECT_EQ(readFile(target), "first");
    ASSERT_TRUE(SceneSerializer::WriteScenePiecesAtomically(target, producer({"sec", "ond"}, true)));
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(readFile(target + ".bak"), "first");

    LogCapture log;
    EXPECT_FALSE(SceneSerializer::WriteScenePiecesAtomically(target, producer({"thi"}, false)));
    EXPECT_FALSE(SceneSerializer::WriteScenePiecesAtomically(target, producer({}, true)));
    EXPECT_FALSE(SceneSerializer::WriteScenePiecesAtomically(dir / "new/scene.sscene", producer({""}, true)));
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(readFile(target + ".bak"), "first");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"scene.sscene", "scene.sscene.bak"}));

    EXPECT_EQ(log.errors(), "");

    writeFile(dir / "blocker", "x");
    EXPECT_FALSE(SceneSerializer::WriteScenePiecesAtomically(dir / "blocker/child.sscene", producer({"a"}, true)));
    // Renaming a file over a folder fails after the temporary file was written.
    fs::create_directories(dir / "folderTarget");
    EXPECT_FALSE(SceneSerializer::WriteScenePiecesAtomically(dir / "folderTarget", producer({"a"}, true)));
    EXPECT_NE(log.errors().find("Cannot create folder for " + (dir / "blocker/child.sscene")), std::string::npos);
    EXPECT_NE(log.errors().find("Cannot replace " + (dir / "folderTarget")), std::string::npos);
    EXPECT_EQ(namesIn(dir.path()),
        (std::set<std::string> {"blocker", "folderTarget", "scene.sscene", "scene.sscene.bak"}));
}

TEST(SceneSerializerAtomicWrite, EmptyExistingFileIsNotBackedUp)
{
    TempFolder dir;
    const std::string target = dir / "scene.sscene";
    writeFile(target, "");
    ASSERT_TRUE(SceneSerializer::WriteScenePayloadAtomically(target, "{}"));
    EXPECT_FALSE(fs::exists(target + ".bak"));
    EXPECT_EQ(readFile(target), "{}");
}

TEST(SceneSerializerAtomicWrite, FailuresLeaveTargetAndFolderUntouched)
{
    TempFolder dir;
    const std::string target = dir / "scene.sscene";
    writeFile(target, "keep");
    writeFile(dir / "blocker", "x");
    fs::create_directories(dir / "folderTarget");

    EXPECT_FALSE(SceneSerializer::WriteScenePayloadAtomically(target, ""));
    EXPECT_FALSE(SceneSerializer::WriteScenePayloadAtomically(dir / "blocker/child.sscene", "text"));
    // Renaming a file over a folder fails after the temporary file was written.
    EXPECT_FALSE(SceneSerializer::WriteScenePayloadAtomically(dir / "folderTarget", "text"));

    EXPECT_EQ(readFile(target), "keep");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"blocker", "folderTarget", "scene.sscene"}));
}

// A failed write says why in the system's words, so the editor can show it.
TEST(SceneSerializerAtomicWrite, FailuresNameTheSystemsReason)
{
    TempFolder dir;
    writeFile(dir / "blocker", "x");
    // The temporary beside a 250-character name is longer than a file name may be.
    const std::string longName = dir / (std::string(240, 'n') + ".sscene");
    LogCapture log;
    EXPECT_FALSE(SceneSerializer::WriteScenePayloadAtomically(dir / "blocker/child.sscene", "text"));
    EXPECT_FALSE(SceneSerializer::WriteScenePayloadAtomically(longName, "text"));
    EXPECT_FALSE(SceneSerializer::WriteScenePiecesAtomically(longName, [](const auto& piece) { return piece("a"); }));
    const std::string errors = log.errors();
    EXPECT_NE(errors.find("Cannot create folder for " + (dir / "blocker/child.sscene") + ": Not a directory\n"),
        std::string::npos) << errors;
    EXPECT_NE(errors.find("Failed to write " + longName + ": File name too long\n"), std::string::npos) << errors;
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"blocker"}));
}

// A text that is no scene: the deserializers refuse it without a word, and the loader that has the file says
// where the reader stopped or what it found instead, in one line naming the file.
TEST(SceneSerializerFiles, UnreadableTextNamesWhereTheReaderStopped)
{
    TempFolder dir;
    std::string nested(513, '[');
    nested += std::string(513, ']');
    const std::string within = "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}";
    const struct {
        std::string text;
        std::string line; // after "Scene file <file> "; empty: the text loads
    } cases[] = {
        {"", "is not valid JSON: the document is empty"},
        {"{\n  \"entities\": [\n    {\"name\": \"A\"},\n    {\"na",
            "is not valid JSON: parse error at line 4, column 9: syntax error while parsing object key "
            "- invalid string: missing closing quote; last read: '\"na'; expected string literal"},
        {"[1, 2]", "holds no scene: its JSON is not an object"},
        {nested, "is refused: the document nests deeper than 512 levels"},
        {"{\"entities\": []}" + std::string(1, '\0') + "{\"entities\": ", "is refused: the document holds a NUL byte at byte 16"},
        {within, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::string file = dir / "Broken.sscene";
        std::ofstream(file, std::ios::binary) << c.text;
        {
            Scene scene("Broken");
            LogCapture log;
            EXPECT_EQ(SceneSerializer::DeserializeScene(&scene, c.text, file), c.line.empty());
            EXPECT_EQ(log.all(), "");
        }
        Scene scene("Broken");
        LogCapture log;
        EXPECT_EQ(SceneSerializer::LoadScene(&scene, file), c.line.empty());
        EXPECT_EQ(log.all(), c.line.empty() ? "" : "[SceneSerializer] Scene file " + file + " " + c.line + "\n");
    }
}

// A cooked scene's bytes as the text's: the binary reader keeps to its two start-up lines, the loader names
// the file.
TEST(SceneSerializerFiles, UnreadableCookedScenesAreNamedByTheirLoader)
{
    TempFolder dir;
    std::vector<uint8_t> nested(513, 0x91); // arrays of one element, 513 deep
    nested.push_back(0xC0);
    const struct {
        std::vector<uint8_t> bytes;
        std::string line; // after "Cooked scene <file> "
    } cases[] = {
        {nested, "is refused: the document nests deeper than 512 levels"},
        {{0x92, 0x01, 0x02}, "holds no scene: its MessagePack value is not an object"},
        {{0x81, 0xA1, 'a', 0xA1, 0xFF}, "has a string that is not UTF-8 at \"a\""},
        {{}, "is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = dir / "Broken.scscene";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        {
            Scene scene("Broken");
            LogCapture log;
            EXPECT_FALSE(SceneSerializer::DeserializeSceneBinary(&scene, c.bytes, file));
            EXPECT_EQ(log.all(), "");
        }
        Scene scene("Broken");
        LogCapture log;
        EXPECT_FALSE(SceneSerializer::LoadScene(&scene, file));
        EXPECT_EQ(log.all(), "[SceneSerializer] Cooked scene " + file + " " + c.line + "\n");
    }
}

// Each member of a scene's head of another kind is said of the file, with the key and the kind expected: one
// the reader takes as is stops the load and leaves the scene as it was; one the format lets fall back is a
// warning and the load goes on.
TEST(SceneSerializerFiles, HeadMembersOfTheWrongKindNameTheFileAndTheKey)
{
    TempFolder dir;
    const std::string file = dir / "Wrong.sscene";
    const struct {
        const char* text;
        bool loads;
        std::string line; // after "[SceneSerializer] Scene file <file>: "
    } cases[] = {
        {R"({"name": 5, "entities": []})", false, R"("name" must be a string, not a number)"},
        {R"({"assetRoot": {"path": 3}})", false, R"("assetRoot.path" must be a string, not a number)"},
        {R"({"assetRoot": {"path": "A", "relativeToScene": "yes"}})", false,
            R"("assetRoot.relativeToScene" must be a boolean, not a string)"},
        {R"({"assetRoot": 7})", true, R"("assetRoot" must be a string or an object, not a number; ignored)"},
        {R"({"entities": {}})", true, R"("entities" must be an array, not an object; ignored)"},
        {R"({"runtimeSkinnedBanks": []})", true, R"("runtimeSkinnedBanks" must be an object, not an array; ignored)"},
        {R"({"sceneSettings": 5})", true, R"("sceneSettings" must be an object, not a number; ignored)"},
        {R"({"sceneSettings": {"fog": "thick"}})", true, R"("sceneSettings.fog" must be an object, not a string; ignored)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(file) << c.text;
        Scene scene("Kept");
        scene.createEntity("Survivor");
        LogCapture log;
        EXPECT_EQ(SceneSerializer::LoadScene(&scene, file), c.loads);
        const std::string said = "[SceneSerializer] Scene file " + file + ": " + c.line + "\n";
        EXPECT_NE(log.all().find(said), std::string::npos) << log.all();
        EXPECT_EQ(log.all().find("json.exception"), std::string::npos) << log.all();
        if (!c.loads) {
            EXPECT_EQ(scene.getName(), "Kept");
            EXPECT_NE(scene.findEntityByName("Survivor"), nullptr);
        }
    }
}

TEST(SceneSerializerFiles, ScenesMissingOnDiskAreReadFromTheContentPak)
{
    TempFolder dir;
    PakBuilder pak;
    pak.add("Scenes/Packed.sscene", R"({"entities":[{"uuid":"1","name":"From Pak"}]})");
    pak.add("Scenes/Both.sscene", R"({"entities":[{"uuid":"1","name":"From Pak"}]})");
    const Bytes bytes = pak.build();
    writeFile(dir / "Build/GameData/Content.spak", std::string(bytes.begin(), bytes.end()));
    writeFile(dir / "Build/GameData/Scenes/Both.sscene", R"({"entities":[{"uuid":"1","name":"From Disk"}]})");
    PakArchive::reset();

    struct Case {
        const char* file;
        const char* entity;
    } cases[] = {{"Packed.sscene", "From Pak"}, {"Both.sscene", "From Disk"}, {"Neither.sscene", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / (std::string("Build/GameData/Scenes/") + c.file);
        Scene scene("Target");
        LogCapture log;
        EXPECT_EQ(SceneSerializer::LoadScene(&scene, path), c.entity != nullptr);
        if (c.entity) {
            EXPECT_NE(scene.findEntityByName(c.entity), nullptr);
            EXPECT_EQ(log.errors(), "");
        } else {
            EXPECT_EQ(log.errors(), "[SceneSerializer] Cannot read scene file: " + path + "\n");
        }
    }
    PakArchive::reset();
}
