/*
 * Exercises the project file in both directions: what creating writes, what loading accepts,
 * defaults or refuses, and what saving keeps of the file already on disk. Many tests write JSON
 * text to P/Project.sproj in a fresh folder, load it and compare the settings; several then save
 * and load again, which holds reader and writer to the same rules. Bad input can end in a
 * WrongKind exception, in a null project with a reason, or in a loaded project whose field keeps
 * its default, and the tests keep these outcomes apart. Refused saves are checked by comparing the
 * file with its earlier content.
 */
#include "Assets/Project.h"
#include "Core/Json/DocumentValues.h"

#include "Support/CapturedLog.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;
using Solvarin::Project;
using Solvarin::ProjectSettings;

namespace {

// Writes `document` as a project file in a fresh folder and loads it.
std::shared_ptr<Project> loadDocument(const TempFolder& dir, const std::string& text)
{
    // The folder name matters: a document without a name takes it from the folder, so such a
    // project is called "P" and gets the identifier com.solvarin.p.
    writeFile(dir / "P/Project.sproj", text);
    return Project::Load(dir / "P/Project.sproj");
}

// Parsing throws on malformed text, so a broken save ends the test here instead of yielding an
// empty value.
json fileJson(const std::string& path)
{
    return json::parse(readFile(path));
}

} // namespace

TEST(ProjectSettings, SanitizeIdentifierComponent)
{
    // Letters are lowercased, '_' and '-' become dots, and other characters, dots included, are
    // dropped: "build-2.0" gives "build.20". Dots at the ends are trimmed but inner runs stay, so
    // "a__b" keeps two. When nothing is left the result is "game".
    const std::pair<const char*, const char*> cases[] = {{"My Game", "mygame"},
        {"my_cool-game", "my.cool.game"}, {"--Test--", "test"}, {"build-2.0", "build.20"}, {"***", "game"},
        {"", "game"}, {"a__b", "a..b"}, {"Caf\xc3\xa9", "caf"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Solvarin::SanitizeIdentifierComponent(in), out) << in;
}

TEST(ProjectSettings, DefaultsAndPathHelpers)
{
    const Project project;
    EXPECT_EQ(project.settings.assetPaths, std::vector<std::string> {"Assets"});
    EXPECT_EQ(project.settings.defaultRenderProfile, "High");
    EXPECT_EQ(project.settings.buildTarget, "macOS");
    EXPECT_TRUE(project.settings.runtimeFrontend);
    EXPECT_EQ(project.settings.runtimePresentation.click.volume, 1.0f);
    EXPECT_EQ(project.gameModules, json::array());
    // Both lists are empty on a bare Project; the four profiles and seven bindings come from the
    // Default functions below. A file without inputBindings loads with those seven.
    EXPECT_TRUE(project.settings.renderProfiles.empty());
    EXPECT_TRUE(project.settings.inputBindings.empty());

    const auto profiles = Solvarin::DefaultRenderProfiles();
    ASSERT_EQ(profiles.size(), 4u);
    EXPECT_EQ(profiles[0].name, "Low");
    // Same name as defaultRenderProfile above, so the default setting refers to a profile that
    // exists in the default list.
    EXPECT_EQ(profiles[2].name, "High");
    EXPECT_EQ(profiles[2].quality.shadowResolution, 2048);
    EXPECT_EQ(profiles[3].quality.lodBias, -0.5f);
    EXPECT_EQ(Solvarin::DefaultQualityPresets().size(), 4u);
    const auto bindings = Solvarin::DefaultInputBindings();
    ASSERT_EQ(bindings.size(), 7u);
    EXPECT_EQ(bindings.front().action, "MoveForward");
    EXPECT_EQ(bindings.back().action, "Jump");
    EXPECT_EQ(bindings.back().key, "Space");

    EXPECT_EQ(Solvarin::JoinPath("/p/proj", "Assets"), "/p/proj/Assets");
    // ".." is resolved in the result, and in the next case an absolute second path replaces the
    // base altogether.
    EXPECT_EQ(Solvarin::JoinPath("/p/proj", "../shared/Assets"), "/p/shared/Assets");
    EXPECT_EQ(Solvarin::JoinPath("/p/proj", "/abs/Assets"), "/abs/Assets");
    // The path need not exist: "." is dropped, "folder/.." cancels out, and the rest is placed
    // under the current directory.
    const std::string missing = Solvarin::NormalizePath("no/such/./folder/../dir");
    EXPECT_EQ(missing, (fs::current_path() / "no/such/dir").string());
}

TEST(ProjectFile, CreatedProjectFileIsExact)
{
    TempFolder dir;
    // With an empty name the project takes the last folder of the path, "My Game", and the
    // identifiers use its sanitized form "mygame".
    auto project = Project::Create(dir / "My Game", "");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, "My Game");
    EXPECT_EQ(project->settings.productName, "My Game");
    EXPECT_EQ(project->settings.bundleIdentifier, "com.solvarin.mygame");
    EXPECT_EQ(project->settings.saveIdentity, "com.solvarin.mygame");
    for (const char* folder : {"Assets", "Scenes", "Library", "Settings"})
        EXPECT_TRUE(fs::is_directory(dir / ("My Game/" + std::string(folder)))) << folder;
    // The comparison covers key order, indentation and the final newline, so a change to what the
    // writer puts out needs the fixture changed with it. Nothing that differs between runs, such
    // as the temporary path, may enter the file.
    EXPECT_EQ(readFile(dir / "My Game/Project.sproj"),
        readFile(SOLVARIN_FIXTURES_DIR "/assets/created_project.sproj"));
}

TEST(ProjectFile, SaveKeepsForeignKeysMergesFolderNamesAndDropsAbsentOptionals)
{
    TempFolder dir;
    auto project = Project::Create(dir / "P", "P");
    ASSERT_TRUE(project);
    const std::string file = dir / "P/Project.sproj";
    // The file is edited behind the open project, so memory and disk disagree when save() runs and
    // the checks show which side wins for each key.
    json onDisk = fileJson(file);
    onDisk["editorWorkspace"] = {{"layout", "wide"}};
    onDisk["assets"] = "Content";
    onDisk["gameModules"] = json::array({{{"id", "disk"}}});
    onDisk["saveDirectoryName"] = "Old";
    writeFile(file, onDisk.dump(2) + "\n");
    // Taken after the edits, because the backup must hold the file as it stood just before the
    // save, not as it was created.
    const std::string previous = readFile(file);

    // The module list on disk wins over this one: the saved id is still "disk".
    project->gameModules = json::array({{{"id", "memory"}}});
    // An empty list is saved as no key at all, and a missing key loads the seven defaults.
    // Clearing the bindings therefore does not survive a reload.
    project->settings.inputBindings.clear();
    project->settings.startupScene = "Scenes/Main.sscene";
    ASSERT_TRUE(project->save());

    const json saved = fileJson(file);
    EXPECT_EQ(saved["editorWorkspace"], json({{"layout", "wide"}}));
    EXPECT_EQ(saved["assets"], "Content");
    EXPECT_EQ(saved["gameModules"][0]["id"], "disk");
    // The project in memory has no save directory name, so the "Old" written to disk is removed,
    // unlike the unknown key editorWorkspace, which is kept.
    EXPECT_FALSE(saved.contains("saveDirectoryName"));
    EXPECT_FALSE(saved.contains("inputBindings"));
    EXPECT_EQ(saved["startupScene"], "Scenes/Main.sscene");
    EXPECT_EQ(readFile(file + ".bak"), previous);
    EXPECT_EQ(readFile(file).back(), '\n');

    auto reloaded = Project::Load(file);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->settings.inputBindings.size(), 7u);
    // The folder name found on disk decides the path after a reload, although the project was
    // created with "Assets".
    EXPECT_EQ(reloaded->assetsPath, dir.path().string() + "/P/Content");
}

TEST(ProjectFile, SaveRefusesWithoutTouchingTheDisk)
{
    TempFolder dir;
    auto project = Project::Create(dir / "P", "P");
    ASSERT_TRUE(project);
    const std::string file = dir / "P/Project.sproj";

    // Saving merges into the existing file, so text it cannot parse stops the save; otherwise the
    // damaged but perhaps repairable content would be overwritten.
    writeFile(file, "{ \"name\": \"broken\", ");
    EXPECT_FALSE(project->save());
    EXPECT_EQ(readFile(file), "{ \"name\": \"broken\", ");

    // With the file gone, its content can no longer cause the refusal, and the existence checks
    // show that nothing was written.
    fs::remove(file);
    // The byte 0xff never occurs in valid UTF-8, so this name cannot be written as JSON text.
    project->name = "Bad \xff name";
    EXPECT_FALSE(project->save());
    EXPECT_FALSE(fs::exists(file));

    // The valid name is restored so that the packaged flag is the only reason left to refuse.
    project->name = "P";
    project->packaged = true;
    EXPECT_FALSE(project->save());
    EXPECT_FALSE(fs::exists(file));
    // Covers the three refusals together, since no step in between removes a backup.
    EXPECT_FALSE(fs::exists(file + ".bak"));
}

// The writer keeps to the reader's one limit: a save of exactly 16 MiB is written and reads back, one byte more is
// refused with one line and the file stays as it was (a compact file grows by its indentation).
TEST(ProjectFile, SaveKeepsWithinTheReadersLimit)
{
    TempFolder dir;
    auto project = Project::Create(dir / "P", "P");
    ASSERT_TRUE(project);
    const std::string file = dir / "P/Project.sproj";
    const json created = fileJson(file);
    // Starts from the created document on each call, so the pad length is the only thing that
    // varies. The text is written without indentation, which save() then adds.
    const auto padded = [&](size_t length) {
        json onDisk = created;
        onDisk["pad"] = std::string(length, 'x');
        writeFile(file, onDisk.dump() + "\n");
    };
    // Reads through the standard library, independently of the byte reader behind readFile.
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    padded(0);
    ASSERT_TRUE(project->save());
    // Size of a saved file whose pad is empty. Each 'x' adds one byte to that, so a pad of size -
    // empty characters gives a saved file of exactly size bytes. Were empty 3000, the first pass
    // would need 16777216 - 3000 = 16774216 characters.
    const uint64_t empty = fs::file_size(file);
    for (const uint64_t size : {Project::kMaxFileBytes, Project::kMaxFileBytes + 1}) {
        SCOPED_TRACE(size);
        // In the second pass the compact file on disk is still below the limit, so it can be read;
        // it is the indented output that comes to one byte too many. This makes the writer's own
        // check the one under test.
        padded(size - empty);
        const std::string before = bytesOf(file);
        CapturedLog::beginErrors();
        const bool saved = project->save();
        const std::string errors = CapturedLog::endErrors();
        if (size <= Project::kMaxFileBytes) {
            ASSERT_TRUE(saved) << errors;
            EXPECT_EQ(fs::file_size(file), size);
            EXPECT_TRUE(Project::Load(file));
            continue;
        }
        EXPECT_FALSE(saved);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of some 16 MiB on
        // failure.
        EXPECT_TRUE(bytesOf(file) == before);
        // Each logged line ends in a newline, so one newline means the refusal was reported once.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("Cannot save " + file + ": the file would be 16777217 bytes, above the limit of "
                              "16777216 bytes"),
            std::string::npos)
            << errors;
    }
}

TEST(ProjectFile, EmptyIdentitiesAreDerivedOnSaveButNotOnLoadOfPresentKeys)
{
    TempFolder dir;
    auto project = Project::Create(dir / "P", "Blue Sky");
    ASSERT_TRUE(project);
    // The three cleared fields do not behave alike: the bundle identifier is derived from the name
    // again, the product name becomes the project name, and the save identity is written empty.
    project->settings.bundleIdentifier.clear();
    project->settings.saveIdentity.clear();
    project->settings.productName.clear();
    ASSERT_TRUE(project->save());
    const json saved = fileJson(dir / "P/Project.sproj");
    EXPECT_EQ(saved["bundleIdentifier"], "com.solvarin.bluesky");
    EXPECT_EQ(saved["saveIdentity"], "");
    EXPECT_EQ(saved["productName"], "Blue Sky");

    // A key that is present but empty is taken as given. When bundleIdentifier is absent it is
    // derived, as LoadFallsBackWhereTheFormatAllows checks.
    auto loaded = loadDocument(dir, R"({"name":"N","bundleIdentifier":""})");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings.bundleIdentifier, "");
    EXPECT_EQ(loaded->settings.saveIdentity, "");
}

TEST(ProjectFile, WrongTypedKeysRaiseAnErrorNamingTheKeyAndTheKindExpected)
{
    // Messages give the full path of the value, with members joined by dots and list positions in
    // brackets counted from 0. The second preset is the faulty one in the qualityPresets case,
    // hence index 1. Zero and one are not taken as booleans.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":5})", R"("name" must be a string, not a number)"},
        {R"({"assets":3})", R"("assets" must be a string, not a number)"},
        {R"({"buildTarget":true})", R"("buildTarget" must be a string, not a boolean)"},
        {R"({"startupScene":null})", R"("startupScene" must be a string, not null)"},
        {R"({"runtimeFrontend":"yes"})", R"("runtimeFrontend" must be a boolean, not a string)"},
        {R"({"renderProfiles":[{"name":7}]})", R"("renderProfiles[0].name" must be a string, not a number)"},
        {R"({"renderProfiles":[{"quality":{"shadowQuality":"2"}}]})",
            R"("renderProfiles[0].quality.shadowQuality" must be an integer, not a string)"},
        {R"({"qualityPresets":[{},{"quality":{"overrideProject":1}}]})",
            R"("qualityPresets[1].quality.overrideProject" must be a boolean, not a number)"},
        {R"({"inputBindings":[{"action":"Fire","scale":"x"}]})", R"("inputBindings[0].scale" must be a number, not a string)"},
        {R"({"inputBindings":[{"invert":0}]})", R"("inputBindings[0].invert" must be a boolean, not a number)"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        TempFolder dir;
        try {
            loadDocument(dir, text);
            // Records a failure without leaving the loop, so the remaining cases still run. An
            // exception of another type is not caught here and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const Solvarin::DocumentValues::WrongKind& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// Every field of a project file, given a value of another kind, is either refused with an error or skipped
// with a warning; both name the key and the kind expected, and the warning names the file. The document is
// the writer's own with every optional group filled, so a field the reader gains is covered too.
TEST(ProjectFile, EveryFieldOfTheWrongKindIsNamedWithTheKindExpected)
{
    TempFolder dir;
    auto created = Project::Create(dir / "P", "P");
    ASSERT_TRUE(created);
    json doc = fileJson(created->projectFilePath);
    doc["saveDirectoryName"] = "Saves";
    json presentation = json::object();
    // The keys come from the same table that the later round-trip test walks, so a string added to
    // the table is filled in here without an edit.
    for (const auto& field : Solvarin::presentationStrings)
        presentation[field.key] = "x";
    presentation["uiResources"] = {"a"};
    presentation["animatedEntities"] = {"b"};
    presentation["uiAudio"] = {{"click", {{"file", "c.wav"}, {"volume", 0.5}}},
        {"pageTurns", json::array({{{"file", "t.wav"}, {"volume", 0.5}}})}};
    doc["runtimePresentation"] = presentation;
    // Guards the walk: if the writer left out these lists, their members would silently go
    // unchecked.
    ASSERT_TRUE(doc["renderProfiles"].is_array() && doc["inputBindings"].is_array());

    // Every member below the root, as a JSON pointer and as the dotted path the messages use.
    std::vector<std::pair<json::json_pointer, std::string>> fields;
    // A std::function is used because the lambda has to call itself by name. Objects and arrays
    // are recorded as well as the values inside them, so each container is also tried with the
    // wrong kind; only the root, whose path is empty, is skipped.
    const std::function<void(const json&, const json::json_pointer&, const std::string&)> walk
        = [&](const json& value, const json::json_pointer& pointer, const std::string& path) {
              if (!path.empty())
                  fields.emplace_back(pointer, path);
              if (value.is_object())
                  for (const auto& [key, member] : value.items())
                      walk(member, pointer / key, path.empty() ? key : path + "." + key);
              else if (value.is_array())
                  for (size_t i = 0; i < value.size(); ++i)
                      walk(value[i], pointer / i, path + "[" + std::to_string(i) + "]");
          };
    walk(doc, json::json_pointer(), "");
    size_t checked = 0;
    for (const auto& [pointer, path] : fields) {
        // Never read by the project (the module host reads the module list).
        if (path == "version" || path.rfind("gameModules", 0) == 0)
            continue;
        SCOPED_TRACE(path);
        // A new copy for each field, so exactly one value is wrong at a time and the message can
        // only be about that one.
        json broken = doc;
        json& value = broken[pointer];
        // The replacement must differ in kind: a string becomes 5, an array becomes an object, and
        // a number, boolean or object becomes "text".
        value = value.is_string() ? json(5) : value.is_array() ? json::object() : json("text");
        const std::string file = (dir / "P/Project.sproj");
        writeFile(file, broken.dump());
        Solvarin::LogCapture log;
        std::string said;
        try {
            // The log counts only when a project was returned. A null result leaves the text empty
            // and fails the check below, because a wrong kind must end in an exception or a
            // warning.
            if (Project::Load(file))
                said = log.all();
        } catch (const Solvarin::DocumentValues::WrongKind& e) {
            said = e.what();
        }
        EXPECT_NE(said.find("\"" + path + "\" must be "), std::string::npos) << said;
        // The JSON library's own exception wording must not reach the user.
        EXPECT_EQ(said.find("json.exception"), std::string::npos) << said;
        // Only the warnings have to name the file; the exception text carries just the key and the
        // kinds.
        if (said.find("; ignored") != std::string::npos || said.find("is ignored") != std::string::npos) {
            EXPECT_NE(said.find(Solvarin::NormalizePath(file) + ": "), std::string::npos) << said;
        }
        ++checked;
    }
    // Without a lower bound the test would pass if the walk found few fields or none.
    EXPECT_GT(checked, 40u);
}

TEST(ProjectFile, LoadFallsBackWhereTheFormatAllows)
{
    TempFolder dir;
    // Here a wrong kind is skipped, not raised: a number as saveDirectoryName, an array as
    // runtimePresentation, a string as renderProfiles. The unusual version number does not stop
    // the load either.
    auto project = loadDocument(dir, R"({
        "version": 99, "saveDirectoryName": 5, "runtimePresentation": [], "assetPaths": 3,
        "renderProfiles": "fast", "qualityPresets": [],
        "inputBindings": [1, {"action": "Fire"}]
    })");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, "P");
    EXPECT_EQ(project->settings.saveDirectoryName, "");
    EXPECT_EQ(project->settings.assetPaths, std::vector<std::string> {"Assets"});
    EXPECT_EQ(project->settings.renderProfiles.size(), 4u);
    // An empty list counts as no list and gets the four defaults.
    EXPECT_EQ(project->settings.qualityPresets.size(), 4u);
    // The entry 1 is dropped and "Fire" stays. One usable entry is enough to keep the seven
    // default bindings out.
    ASSERT_EQ(project->settings.inputBindings.size(), 1u);
    const auto& fire = project->settings.inputBindings[0];
    EXPECT_EQ(fire.action, "Fire");
    // Members missing from an entry take plain initial values and are not looked up in the default
    // bindings.
    EXPECT_EQ(fire.key, "");
    EXPECT_EQ(fire.mouseButton, "");
    EXPECT_EQ(fire.scale, 1.0f);
    EXPECT_FALSE(fire.invert);
    EXPECT_EQ(project->gameModules, json::array());
    EXPECT_EQ(project->settings.bundleIdentifier, "com.solvarin.p");
    // Loading a project that is not packaged creates the standard folders when they are missing.
    for (const char* folder : {"Assets", "Scenes", "Library", "Settings"})
        EXPECT_TRUE(fs::is_directory(dir / ("P/" + std::string(folder)))) << folder;
}

TEST(ProjectFile, LoadReadsProfilesQualityAndDefaultProfileName)
{
    TempFolder dir;
    auto project = loadDocument(dir, R"({
        "defaultRenderProfile": "High",
        "renderProfiles": [
            {"name": "Fast", "quality": {"shadowQuality": 0.9, "anisotropy": true, "renderScale": 0.5,
                                          "shadowResolution": 1e12, "textureQuality": 3,
                                          "overrideProject": true}},
            {"name": "Fancy", "quality": 5},
            "skipped"
        ],
        "qualityPresets": [{}]
    })");
    ASSERT_TRUE(project);
    const auto& profiles = project->settings.renderProfiles;
    // The bare string is dropped, while "Fancy" stays: a quality of the wrong kind costs the
    // profile only its settings, not its place in the list.
    ASSERT_EQ(profiles.size(), 2u);
    // The file asks for "High", which its own list does not contain, so the name falls back to the
    // first profile.
    EXPECT_EQ(project->settings.defaultRenderProfile, "Fast");
    // Integers come only from integer values in range: a fraction, a boolean or a huge number keeps
    // the default instead of truncating or saturating.
    EXPECT_EQ(profiles[0].quality.shadowQuality, 2);
    // The file says true, which an integer field does not take as 1.
    EXPECT_EQ(profiles[0].quality.anisotropy, 8);
    EXPECT_EQ(profiles[0].quality.renderScale, 0.5f);
    EXPECT_EQ(profiles[0].quality.shadowResolution, 1024);
    EXPECT_EQ(profiles[0].quality.textureQuality, 3);
    EXPECT_TRUE(profiles[0].quality.overrideProject);
    EXPECT_EQ(profiles[1].quality.shadowResolution, 1024);
    EXPECT_EQ(profiles[1].quality.anisotropy, 8);
    EXPECT_TRUE(profiles[1].quality.realtimeShadows);
    ASSERT_EQ(project->settings.qualityPresets.size(), 1u);
    // An empty object is still a valid entry, so the list keeps its single preset, which gets a
    // placeholder name, and the defaults are not added.
    EXPECT_EQ(project->settings.qualityPresets[0].name, "Preset");
}

TEST(ProjectFile, PresentationSoundsAreValidatedAndRoundTrip)
{
    TempFolder dir;
    auto project = loadDocument(dir, R"({"runtimePresentation": {
        "uiDocument": "ui/front.rml", "flame": 3, "uiResources": ["a", 1, "b"],
        "uiAudio": {"click": {"file": "c.wav", "volume": -0.0},
                    "pageTurns": [{"file": "a.wav", "volume": 1.5}, {"file": "b.wav"}, {"volume": 0.5},
                                  {"file": "d.wav", "volume": "loud"}, {"file": "f.wav", "volume": 1e39},
                                  {"file": "e.wav", "volume": 0.25}]}
    }})");
    ASSERT_TRUE(project);
    const auto& p = project->settings.runtimePresentation;
    EXPECT_EQ(p.uiDocument, "ui/front.rml");
    EXPECT_EQ(p.flame, "");
    // The number between the two strings is left out and the order of the rest is kept.
    EXPECT_EQ(p.uiResources, (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(p.click.file, "c.wav");
    // Of six entries "b.wav" and "e.wav" remain. A volume of 1.5 is out of range, one entry has no
    // file, "loud" is not a number and 1e39 does not fit a float. A missing volume is allowed and
    // becomes 1.
    ASSERT_EQ(p.pageTurns.size(), 2u);
    EXPECT_EQ(p.pageTurns[0].file, "b.wav");
    EXPECT_EQ(p.pageTurns[0].volume, 1.0f);
    EXPECT_EQ(p.pageTurns[1].volume, 0.25f);

    // Every string field goes through the one table, both ways.
    for (const auto& field : Solvarin::presentationStrings)
        project->settings.runtimePresentation.*field.member = std::string("v-") + field.key;
    project->settings.runtimePresentation.pageTurns[1].volume = 0.9f;
    ASSERT_TRUE(project->save());
    const json saved = fileJson(project->projectFilePath);
    // Compared with a literal key, since a key misspelled in the table would still pass the round
    // trip below.
    EXPECT_EQ(saved["runtimePresentation"]["weatherFocus"], "v-weatherFocus");
    // 0.9 has no exact float form; the nearest float, widened to double, prints as these digits.
    // The writer does not round it back to 0.9.
    EXPECT_EQ(saved["runtimePresentation"]["uiAudio"]["pageTurns"][1]["volume"].dump(), "0.8999999761581421");
    auto again = Project::Load(project->projectFilePath);
    ASSERT_TRUE(again);
    for (const auto& field : Solvarin::presentationStrings)
        EXPECT_EQ(again->settings.runtimePresentation.*field.member, std::string("v-") + field.key);
    EXPECT_EQ(again->settings.runtimePresentation.pageTurns.size(), 2u);
}

TEST(ProjectFile, UnreadableFilesGiveNull)
{
    TempFolder dir;
    EXPECT_FALSE(Project::Load(""));
    EXPECT_FALSE(Project::Load(dir / "missing/Project.sproj"));
    EXPECT_FALSE(loadDocument(dir, "[1, 2]"));
    // The trailing comma makes this invalid JSON, whereas the case before it is valid JSON whose
    // root is not an object.
    EXPECT_FALSE(loadDocument(dir, R"({"name": "x",})"));
    EXPECT_FALSE(Project::Create("", "x"));
}

TEST(ProjectFile, ReadersRefuseWhatTheyCannotTakeWithTheReason)
{
    // The one limit of the project file, at it and one byte past: a JSON object padded with spaces.
    const std::string head = R"({"name": "Padded", "saveIdentity": "com.solvarin.padded"})";
    struct Case {
        const char* name;
        // A function and not a string, so the texts of 16 MiB are built one case at a time.
        std::function<std::string()> text;
        std::string reason; // empty: the file loads
    };
    // The object is the first level; `levels` arrays under it.
    const auto nested = [&](int levels) {
        return head.substr(0, head.size() - 1) + ", \"deep\": " + std::string(size_t(levels), '[')
            + std::string(size_t(levels), ']') + "}";
    };
    // Offsets count from 0, so the first byte after the head is at head.size().
    const std::string nul = "the document holds a NUL byte at byte " + std::to_string(head.size());
    const Case cases[] = {
        {"nested at the depth limit", [&] { return nested(511); }, ""},
        {"nested one level past the depth limit", [&] { return nested(512); },
            "the document nests deeper than 512 levels"},
        {"a NUL and half an object after the text", [&] { return head + std::string(1, '\0') + "{\"name\": \"Ha"; },
            nul},
        {"at the limit", [&] { return head + std::string(Project::kMaxFileBytes - head.size(), ' '); }, ""},
        {"one byte past the limit", [&] { return head + std::string(Project::kMaxFileBytes + 1 - head.size(), ' '); },
            "the file is 16777217 bytes, above the limit of 16777216 bytes"},
        {"no bytes", [] { return std::string(); }, "not a project file"},
        {"not JSON", [] { return std::string("\x89PNG\r\n\x1a\n"); }, "not a project file"},
        {"an array", [] { return std::string("[1, 2]"); }, "not a project file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        writeFile(dir / "P/Project.sproj", c.text());
        // Each text goes through both entry points, which must agree on the outcome and give the
        // same reason.
        const Solvarin::Result<json> read = Project::ReadDocument(dir / "P/Project.sproj");
        std::string problem;
        const std::shared_ptr<Project> project = Project::Load(dir / "P/Project.sproj", &problem);
        if (c.reason.empty()) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->at("name"), "Padded");
            ASSERT_TRUE(project) << problem;
            EXPECT_EQ(project->name, "Padded");
            continue;
        }
        EXPECT_EQ(read.error(), c.reason);
        EXPECT_FALSE(project);
        EXPECT_EQ(problem, c.reason);
    }
    // An empty path gives the same reason as a file that is not a project.
    std::string problem;
    EXPECT_FALSE(Project::Load("", &problem));
    EXPECT_EQ(problem, "not a project file");
}

TEST(ProjectFile, PackagedProjectCreatesNothingAndNeverSaves)
{
    TempFolder dir;
    // Must be written before the load, which is when the project is found to be packaged.
    writeFile(dir / "P/Content.spak", "SOLVRPAK");
    auto project = loadDocument(dir, R"({"name": "Shipped"})");
    ASSERT_TRUE(project);
    EXPECT_TRUE(project->packaged);
    // A project without the pack file would have these folders after loading.
    EXPECT_FALSE(fs::exists(dir / "P/Assets"));
    EXPECT_FALSE(fs::exists(dir / "P/Library"));
    const std::string before = readFile(dir / "P/Project.sproj");
    EXPECT_FALSE(project->save());
    EXPECT_EQ(readFile(dir / "P/Project.sproj"), before);
}

TEST(ProjectFile, FloatsPastFloatRangeKeepDefaults)
{
    TempFolder dir;
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38. Converting it would
    // give infinity, so the field keeps its default.
    auto project = loadDocument(dir, R"({
        "renderProfiles": [{"name": "Fast", "quality": {"renderScale": 1e39, "lodBias": -1e39}}]
    })");
    ASSERT_TRUE(project);
    const auto& profiles = project->settings.renderProfiles;
    ASSERT_EQ(profiles.size(), 1u);
    // The expected values come from a default record, so the test holds when the defaults change.
    const Solvarin::QualitySettingsRecord defaults;
    EXPECT_EQ(profiles[0].quality.renderScale, defaults.renderScale);
    EXPECT_EQ(profiles[0].quality.lodBias, defaults.lodBias);
}

TEST(ProjectFile, NumbersAFieldCannotHoldKeepTheFieldAndWhatLoadsSavesAndReloads)
{
    struct Field {
        const char* name;
        bool integer;
        double initial;
        const char* document; // `%` stands for the value
        // Widens the field to double, so integer and float fields share one loop and one
        // comparison.
        double (*read)(const Project&);
    };
    // One integer field and two float fields, each in a different list. The accessors use at(0),
    // which throws if the load left the list empty.
    const Field fields[] = {
        {"quality.shadowResolution", true, 1024, R"({"renderProfiles":[{"quality":{"shadowResolution":%}}]})",
            [](const Project& p) {
                return double(p.settings.renderProfiles.at(0).quality.shadowResolution);
            }},
        {"quality.renderScale", false, 1.0, R"({"qualityPresets":[{"quality":{"renderScale":%}}]})",
            [](const Project& p) { return double(p.settings.qualityPresets.at(0).quality.renderScale); }},
        {"inputBindings.scale", false, 1.0, R"({"inputBindings":[{"action":"Fire","scale":%}]})",
            [](const Project& p) { return double(p.settings.inputBindings.at(0).scale); }},
    };
    // Marks "the field keeps its initial value" in the table below. It works as a marker because
    // it equals none of the values the table expects to be read.
    constexpr double kept = std::numeric_limits<double>::lowest();
    struct Value {
        const char* text;
        std::optional<double> asFloat, asInteger; // nullopt: the load raises the wrong-kind error
    };
    // Expected float results pass through float first, since 1.9 is stored as the nearest float. A
    // boolean counts as 1 for a float field but leaves an integer field alone, and a quoted number
    // is refused by both.
    const Value values[] = {
        {"3", 3.0, 3.0},
        {"1.9", double(1.9f), kept},
        {"1e30", double(1e30f), kept},
        {"1e39", kept, kept},
        {"-1e39", kept, kept},
        {"true", 1.0, kept},
        {"\"3\"", std::nullopt, std::nullopt},
    };
    for (const Field& f : fields) {
        for (const Value& v : values) {
            SCOPED_TRACE(std::string(f.name) + " = " + v.text);
            std::string text = f.document;
            text.replace(text.find('%'), 1, v.text);
            TempFolder dir;
            const std::optional<double> expected = f.integer ? v.asInteger : v.asFloat;
            if (!expected) {
                EXPECT_THROW(loadDocument(dir, text), Solvarin::DocumentValues::WrongKind);
                continue;
            }
            auto project = loadDocument(dir, text);
            ASSERT_TRUE(project);
            const double read = f.read(*project);
            // For shadowResolution with 1.9 the table says kept, so 1024 is expected; for scale
            // with the same text, the float nearest to 1.9.
            EXPECT_EQ(read, *expected == kept ? f.initial : *expected);
            ASSERT_TRUE(project->save());
            // The JSON library writes a non-finite number as null, so that word in the file would
            // mean infinity had got into a field.
            EXPECT_EQ(readFile(dir / "P/Project.sproj").find("null"), std::string::npos);
            auto again = Project::Load(dir / "P/Project.sproj");
            ASSERT_TRUE(again);
            // The saved value must read back exactly, which also rules out a loss of digits in the
            // file.
            EXPECT_EQ(f.read(*again), read);
        }
    }
}

TEST(ProjectFile, ANonFiniteSettingRefusesTheSaveNamingItsPath)
{
    TempFolder dir;
    auto project = Project::Create(dir / "P", "P");
    ASSERT_TRUE(project);
    const std::string before = readFile(dir / "P/Project.sproj");
    project->settings.renderProfiles = Solvarin::DefaultRenderProfiles();
    // Only the second profile is spoiled, so the index in the message proves that the faulty entry
    // was located. Infinity has no JSON form, and the library would write null in its place.
    project->settings.renderProfiles[1].quality.lodBias = std::numeric_limits<float>::infinity();
    CapturedLog::beginErrors();
    EXPECT_FALSE(project->save());
    const std::string err = CapturedLog::endErrors();
    EXPECT_NE(err.find("\"renderProfiles[1].quality.lodBias\" is not finite"), std::string::npos) << err;
    // The refusal comes before the file is touched, so the last good save survives.
    EXPECT_EQ(readFile(dir / "P/Project.sproj"), before);
}
