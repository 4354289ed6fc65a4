/*
 * Loads fixture libraries and hand-written project declarations through GameModules::loadProject
 * and checks the exact error, the lines logged to stderr and what remains published afterwards. A
 * test builds a JSON list of module entries with fixture(), passes it to load(), then reads the
 * outcome from load()'s return value, from logLines and failedModule, and from the static queries
 * of GameModules. Scenes come in where a loaded module must be seen from an entity, through
 * ModuleHost handles and service lookups. The loaded project is shared state behind static calls,
 * so a test sees the result of its latest successful load until clear() runs.
 */
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleCall.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using nlohmann::json;
using namespace Solvarin;
using namespace SolvarinTest;
namespace fs = std::filesystem;

// A project folder to copy fixture libraries into; loads on this thread.
class GameModuleLoaderTest : public testing::Test {
protected:
    // What a test loaded lives behind static calls and would outlast the fixture object. gtest
    // runs TearDown before the members are destroyed, so the execution scope and the project
    // folder still exist while the modules are dropped.
    void TearDown() override { GameModules::clear(); }

    /// Loads and returns the error text; counts the "[GameModule] " lines written meanwhile and keeps the
    /// module the load stopped at.
    std::string load(const json& gameModules, bool* loaded = nullptr)
    {
        std::string error;
        // A value no load is expected to produce. The tests that compare failedModule with an
        // empty string therefore also prove that loadProject wrote the output, on success as well
        // as on failures of the whole list.
        failedModule = "unset";
        // gtest allows one stderr capture at a time, so a test that captures for itself must not
        // call load() until it has fetched its own text.
        testing::internal::CaptureStderr();
        const bool ok = GameModules::loadProject(project.path().string(), gameModules, error, &failedModule);
        const std::string err = testing::internal::GetCapturedStderr();
        logLines = 0;
        // Counts the prefix and not the newlines, so other output on stderr does not disturb the
        // number. The search resumes one character past the last hit, which is enough because the
        // prefix cannot overlap itself.
        for (size_t at = err.find("[GameModule] "); at != std::string::npos;
             at = err.find("[GameModule] ", at + 1))
            ++logLines;
        if (loaded)
            *loaded = ok;
        // Checked on each load made through this helper: success goes with an empty error and
        // failure with a text. Callers can therefore compare the returned string alone, with ""
        // meaning that the load succeeded.
        EXPECT_EQ(ok, error.empty()) << error;
        return error;
    }

    // The id is what the entry declares and the name picks the fixture library, so the two may
    // differ: fixture("b", "QueryCrashes") declares the crashing library as module "b", and the
    // expected messages then speak of "b".
    json fixture(const std::string& id, const std::string& name = "Fixture")
    {
        return fixtureModuleEntry(project.path(), id, name);
    }

    // Builds the path as the error messages print it. weakly_canonical resolves links and ".." but
    // accepts a path that does not exist, so it serves for "Build/None.json", for "../lib.so"
    // beside the project folder, and for "Out.so", which becomes the link's target.
    std::string canonical(const std::string& relative) const
    {
        return fs::weakly_canonical(project.path() / relative).string();
    }

    // Makes this thread the scene execution thread for the whole test, which loading and handle
    // issue require. It is declared first and so destroyed last, after the temporary folder.
    ModuleHost::ExecutionScope scope;
    TempFolder project;
    // Overwritten by each load(), so it must be read before the next one.
    int logLines = 0;
    std::string failedModule;
};

namespace {

// Asks the dynamic loader whether the library is resident in this process. RTLD_NOLOAD never maps
// anything: it gives a handle if the file is already loaded and null otherwise.
bool mapped(const fs::path& library)
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // A successful probe adds a reference of its own. Without this dlclose the probe would itself
    // keep the library mapped and spoil later checks.
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Renders each published service as "id vVERSION SIZE", for example "Fixture.Echo v1 16", in the
// order services() lists them, so one comparison covers identity, version, table size and order.
std::vector<std::string> serviceKeys()
{
    std::vector<std::string> keys;
    for (const auto& service : GameModules::services())
        keys.push_back(
            service.id + " v" + std::to_string(service.version) + " " + std::to_string(service.size));
    return keys;
}

} // namespace

// Each row names a library that is broken in one way and the message it must give. The declared id
// is "Fixture" throughout, so the messages differ by the kind of failure and not by the
// declaration.
TEST_F(GameModuleLoaderTest, FixtureLibrariesFailWithTheirOwnMessage)
{
    // Several defects share a message, so these three texts are built once. A missing entry
    // symbol, for instance, is reported with the same words as a wrong ABI version.
    const std::string abi = "Incompatible module ABI or module ID: Fixture";
    const std::string catalog = "Incompatible project service catalog in Fixture";
    const std::string descriptor = "Invalid project service descriptor in Fixture";
    const struct {
        const char* fixture;
        std::string error;
    } cases[] = {
        {"WrongVersion", abi},
        {"WrongModuleCase", abi},
        {"NoEntrySymbol", abi},
        {"BadCatalogSize", abi},
        {"TooManyComponents", abi},
        {"NullComponents", abi},
        {"QueryThrows", "Fixture query refused"},
        {"QueryThrowsNonStandard", "Game module query threw an exception"},
        {"QueryCrashes", "Module Fixture crashed during load (SIGSEGV)"},
        {"ServicesCrash", "Module Fixture crashed during load (SIGSEGV)"},
        {"QueryAborts", "Module Fixture crashed during load (SIGABRT)"},
        {"TooManyServices", catalog},
        {"ServiceCatalogVersion", catalog},
        {"ServiceTableTooSmall", descriptor},
        {"ServiceTableTooLarge", descriptor},
        {"ServiceUnprefixed", "Invalid project service ID: Echo"},
        {"ServiceHeaderMismatch", "Incompatible or duplicate project service: Fixture.Echo"},
        {"ServiceDuplicate", "Incompatible or duplicate project service: Fixture.Echo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The expected text decides two things: whether the row needs the crash guard, and whether
        // the library must still be mapped afterwards. A new crash row must keep the word
        // "crashed" in its message for both to hold.
        const bool crashed = c.error.find("crashed") != std::string::npos;
        // Without the guard the signal raised by such a library would end the whole test program
        // instead of becoming an error text.
        if (crashed && !Modules::Host::detail::guarded())
            continue; // the crash guard is off in this build
        const json entry = fixture("Fixture", c.fixture);
        EXPECT_EQ(load(json::array({entry})), c.error);
        // One failure gives one log line, however deep in the load it arose.
        EXPECT_EQ(logLines, 1);
        EXPECT_EQ(GameModules::lastError(), c.error);
        // Only a library whose code crashed stays mapped.
        EXPECT_EQ(mapped(project.path() / entry["binary"].get<std::string>()), crashed);
    }
    // The engine went on after both crashes, and the next load works.
    EXPECT_EQ(load(json::array({fixture("Fixture", "ServiceTwoVersions")})), "");
    // A successful load logs nothing and, as checked below, also resets the last error left by the
    // final failing row.
    EXPECT_EQ(logLines, 0);
    // Two versions of one service id may stand side by side. What the duplicate row above is
    // refused for is therefore not the repeated id alone.
    EXPECT_EQ(serviceKeys(), (std::vector<std::string> {"Fixture.Echo v1 16", "Fixture.Echo v2 16"}));
    EXPECT_EQ(GameModules::lastError(), "");
}

TEST_F(GameModuleLoaderTest, UnresolvedSymbolFailsWithTheLoadersText)
{
    // The text comes from the dynamic loader and also holds details such as the library's path,
    // which changes with the temporary folder. The check therefore searches for the stable part
    // that names the symbol.
    const std::string error = load(json::array({fixture("Fixture", "UndefinedSymbol")}));
    EXPECT_NE(error.find("undefined symbol: sv_fixture_missing_symbol"), std::string::npos) << error;
}

TEST_F(GameModuleLoaderTest, DeclarationsAndPathsFailWithTheirMessages)
{
    // This manifest is well formed and matches the module, but the binary it names does not exist.
    // It takes the load past the manifest checks to the one on the binary.
    writeFile(project / "Build/Fixture.json",
        R"({"version": 1, "module": "Fixture", "binary": "Modules/missing.so"})");
    writeFile(project / "Build/V2.json", R"({"version": 2, "module": "Fixture", "binary": "x.so"})");
    writeFile(project / "Build/Other.json", R"({"version": 1, "module": "Other", "binary": "x.so"})");
    // One byte over the manifest limit: refused before it is read.
    writeFile(project / "Build/Huge.json", std::string((1u << 20) + 1, ' '));
    // A directory with a library's name: the path exists inside the project, yet it must be
    // refused like a missing file.
    fs::create_directories(project.path() / "Folder.so");
    TempFolder outside;
    // The link itself lies in the project while its target lies in another folder. Judging the
    // path before resolving links would let it through; the expected message shows the resolved
    // target.
    writeFile(outside / "libOut.so", "");
    fs::create_symlink(outside / "libOut.so", project / "Out.so");
    const json good = fixture("Fixture");
    // Copies the good entry and overwrites or adds the given members, so that a row differs from a
    // loadable declaration in just what it tests.
    auto with = [&](json change) {
        json entry = good;
        entry.update(change);
        return json::array({entry});
    };
    // Pairs a whole gameModules value with its full message. Rows without "artifactManifest" fail
    // on the entry itself, while those with one fail on the manifest's path, its content or the
    // binary it points to.
    const std::pair<json, std::string> cases[] = {
        {json::object(), "gameModules must be an array"},
        {json::array({{{"id", "Game.Sub"}, {"binary", "x.so"}}}),
            R"(Invalid or duplicate module ID: Game.Sub ("gameModules[0].id"))"},
        {json::array({good, good}),
            R"(Invalid or duplicate module ID: Fixture ("gameModules[1].id" repeats "gameModules[0].id"))"},
        {with({{"dependencies", {"Missing"}}}), "Missing module dependency: Missing"},
        {with({{"dependencies", {"Fixture"}}}), "Cyclic game module dependencies"},
        {with({{"binary", "/abs/lib.so"}}), "Module binary must be project-relative"},
        {with({{"binary", "../lib.so"}}),
            "Missing or out-of-project module binary: " + canonical("../lib.so")},
        {with({{"binary", "Folder.so"}}),
            "Missing or out-of-project module binary: " + canonical("Folder.so")},
        {with({{"binary", "Out.so"}}), "Missing or out-of-project module binary: " + canonical("Out.so")},
        {with({{"location", "elsewhere"}}), "Unknown module location"},
        {with({{"location", "bundle"}}), "Bundle modules require an application GameData directory"},
        {with({{"artifactManifest", "../m.json"}}), "Module artifact manifest escapes the project"},
        {with({{"artifactManifest", "/m.json"}}), "Module artifact manifest escapes the project"},
        {with({{"artifactManifest", "Build/None.json"}}),
            "Build the game module first; artifact manifest missing: " + canonical("Build/None.json")},
        {with({{"artifactManifest", "Build/V2.json"}}),
            "Incompatible module artifact manifest: " + canonical("Build/V2.json")},
        {with({{"artifactManifest", "Build/Other.json"}}),
            "Incompatible module artifact manifest: " + canonical("Build/Other.json")},
        {with({{"artifactManifest", "Build/Fixture.json"}}),
            "Missing or out-of-project module binary: " + canonical("Modules/missing.so")},
        {with({{"artifactManifest", "Build/Huge.json"}}), "Module artifact manifest refused: "
                + canonical("Build/Huge.json") + " is larger than the limit of 1048576 bytes"},
    };
    // The rows run in one process without a clear between them, so a refusal must also leave the
    // loader able to judge the next list.
    for (const auto& [modules, error] : cases) {
        SCOPED_TRACE(modules.dump());
        EXPECT_EQ(load(modules), error);
        EXPECT_EQ(logLines, 1);
    }
}

// A member of the wrong kind is named by its path and the kind it must be, never by the JSON library's
// conversion error, and nothing of the load remains.
TEST_F(GameModuleLoaderTest, MembersOfTheWrongKindAreNamedByTheirPath)
{
    // These manifests parse as JSON and have the right version; each has one member that is
    // missing or of the wrong kind. Their errors name the member relative to the manifest, not to
    // gameModules.
    writeFile(project / "Build/Module.json", R"({"version": 1, "module": 5, "binary": "x.so"})");
    writeFile(project / "Build/Binary.json", R"({"version": 1, "module": "Fixture", "binary": ["x.so"]})");
    writeFile(project / "Build/NoBinary.json", R"({"version": 1, "module": "Fixture"})");
    const json good = fixture("Fixture");
    auto with = [&](json change) {
        json entry = good;
        entry.update(change);
        return json::array({entry});
    };
    // with() can replace or add a member but not remove one, so the entry without a binary is made
    // by erasing it.
    json unnamed = good;
    unnamed.erase("binary");
    const json model = {{"id", "Fixture.Crate"}, {"source", "Crate.glb"}};
    // Puts an intact model at index 0 and the altered one at index 1, so the path in the message
    // must carry the right index. Both have the same id, and the expected errors show that a wrong
    // kind is reported ahead of the repetition.
    auto modelWith = [&](json change) {
        json declared = model;
        declared.update(change);
        return with({{"models", json::array({model, declared})}});
    };
    const std::string incompatible = "Incompatible module artifact manifest: ";
    // The path is spelled from the list downwards, with indexes for arrays. In the dependencies
    // row, element 0 is a proper string and element 1 a number, so the error must read
    // "dependencies[1]".
    const std::pair<json, std::string> cases[] = {
        {json::array({good, 5}), "\"gameModules[1]\" must be an object, not a number"},
        {with({{"id", 5}}), "\"gameModules[0].id\" must be a string, not a number"},
        {json::array({json::object({{"binary", "x.so"}})}), "\"gameModules[0].id\" is missing"},
        {with({{"artifactManifest", json::array()}}),
            "\"gameModules[0].artifactManifest\" must be a string, not an array"},
        {with({{"binary", 1.5}}), "\"gameModules[0].binary\" must be a string, not a number"},
        {json::array({unnamed}), "\"gameModules[0].binary\" is missing"},
        {with({{"location", true}}), "\"gameModules[0].location\" must be a string, not a boolean"},
        {with({{"dependencies", "Other"}}), "\"gameModules[0].dependencies\" must be an array, not a string"},
        {with({{"dependencies", json::array({"a", 2})}}), "\"gameModules[0].dependencies[1]\" must be a string, not a number"},
        {with({{"models", json::object({{"id", "Fixture.Crate"}})}}),
            "\"gameModules[0].models\" must be an array, not an object"},
        {with({{"assets", "Fixture.Crate"}}), "\"gameModules[0].assets\" must be an array, not a string"},
        {with({{"models", json::array({model, 3})}}), "\"gameModules[0].models[1]\" must be an object, not a number"},
        {modelWith({{"source", nullptr}}), "\"gameModules[0].models[1].source\" must be a string, not null"},
        {modelWith({{"scale", "2"}}), "\"gameModules[0].models[1].scale\" must be a number, not a string"},
        {modelWith({{"onlyLOD0", 1}}), "\"gameModules[0].models[1].onlyLOD0\" must be a boolean, not a number"},
        {with({{"assets", json::array({json::object({{"id", "Fixture.A"}, {"source", "a.png"}})})}}),
            "\"gameModules[0].assets[0].kind\" is missing"},
        {with({{"artifactManifest", "Build/Module.json"}}),
            incompatible + canonical("Build/Module.json") + " (\"module\" must be a string, not a number)"},
        {with({{"artifactManifest", "Build/Binary.json"}}),
            incompatible + canonical("Build/Binary.json") + " (\"binary\" must be a string, not an array)"},
        {with({{"artifactManifest", "Build/NoBinary.json"}}),
            incompatible + canonical("Build/NoBinary.json") + " (\"binary\" is missing)"},
    };
    for (const auto& [modules, error] : cases) {
        SCOPED_TRACE(modules.dump());
        EXPECT_EQ(load(modules), error);
        EXPECT_EQ(logLines, 1);
        // The first row has a loadable entry ahead of the bad one, so this also proves that a good
        // module is not kept when a later entry is refused.
        EXPECT_TRUE(GameModules::loadedModules().empty());
    }
    // The file the value was read from comes first.
    std::string error;
    // load() passes no file name, so this case calls loadProject directly with one and captures
    // stderr itself. The null argument shows that the failed module need not be asked for.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GameModules::loadProject(project.path().string(), with({{"id", 5}}), error, nullptr, "P.sproj"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[GameModule] P.sproj: \"gameModules[0].id\" must be a string, not a number\n");
    // The file name is part of the returned error and not just of the log line, which is the same
    // text behind the "[GameModule] " prefix.
    EXPECT_EQ(error, "P.sproj: \"gameModules[0].id\" must be a string, not a number");
    // So does it for a repeated id, with both places, whichever list holds it.
    json other = fixture("Other");
    // Carries the same id as the model above. The last row below declares both in one module,
    // which is refused because models and assets share their ids.
    const json asset = {{"id", "Fixture.Crate"}, {"source", "crate.bin"}, {"kind", "data"}};
    // The later place is named first and the earlier one after "repeats". With an unrelated module
    // between the two, the indexes are 2 and 0, so the second number is the true first use and not
    // merely the neighbour.
    const std::pair<json, std::string> repeats[] = {
        {json::array({good, other, good}),
            R"(Invalid or duplicate module ID: Fixture ("gameModules[2].id" repeats "gameModules[0].id"))"},
        {with({{"models", json::array({model, model})}}),
            R"(Duplicate model ID: Fixture.Crate ("gameModules[0].models[1].id" repeats "gameModules[0].models[0].id"))"},
        {with({{"models", json::array({model})}, {"assets", json::array({asset})}}),
            R"(Duplicate asset ID in Fixture: Fixture.Crate ("gameModules[0].assets[0].id" repeats "gameModules[0].models[0].id"))"},
    };
    for (const auto& [modules, message] : repeats) {
        SCOPED_TRACE(message);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(GameModules::loadProject(project.path().string(), modules, error, nullptr, "P.sproj"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[GameModule] P.sproj: " + message + "\n");
        EXPECT_EQ(error, "P.sproj: " + message);
        EXPECT_TRUE(GameModules::loadedModules().empty());
    }
}

// The manifest's "version" converts only from an integer: 1e300 is refused, not cast; 1.5 no longer reads
// as 1.
TEST_F(GameModuleLoaderTest, ArtifactManifestVersionIsAnIntegerOrNamedAsNone)
{
    const std::string incompatible
        = "Incompatible module artifact manifest: " + canonical("Build/Fixture.json");
    // The first column is raw JSON text for the version. A value that is no integer gets the extra
    // explanation, -1 is an integer but unsupported and so gets the bare message, and 1 passes and
    // fails later on the missing binary.
    const std::pair<std::string, std::string> cases[] = {
        {"1e300", incompatible + " (version must be an integer, not 1e+300)"},
        {"1.5", incompatible + " (version must be an integer, not 1.5)"},
        {"\"1\"", incompatible + " (version must be an integer, not a string)"},
        {"-1", incompatible},
        {"1", "Missing or out-of-project module binary: " + canonical("Modules/missing.so")},
    };
    for (const auto& [version, error] : cases) {
        SCOPED_TRACE(version);
        // The version is spliced in as text, so "\"1\"" becomes a JSON string and 1e300 stays a
        // number beyond any integer type. The file is rewritten for each row, hence the same path
        // in the expected errors.
        writeFile(project / "Build/Fixture.json",
            R"({"module": "Fixture", "binary": "Modules/missing.so", "version": )" + version + "}");
        json entry = fixture("Fixture");
        entry["artifactManifest"] = "Build/Fixture.json";
        EXPECT_EQ(load(json::array({entry})), error);
    }
}

TEST_F(GameModuleLoaderTest, DependenciesLoadFirstAndCyclesFail)
{
    // Declares a module that waits for one other. The id also serves as the library name here, so
    // the libraries "a" and "b" load under their own names.
    auto dependent = [&](const std::string& id, const std::string& on) {
        json entry = fixture(id, id);
        entry["dependencies"] = json::array({on});
        return entry;
    };
    // "b" is listed first but depends on "a", so the loaded order must be a, b: the reverse of the
    // declaration.
    json modules = json::array({dependent("b", "a"), fixture("a", "a")});
    ASSERT_EQ(load(modules), "");
    auto loaded = GameModules::loadedModules();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].first, "a");
    EXPECT_EQ(loaded[1].first, "b");

    // The same shape with the names swapped must give b, a. Together with the case above this
    // rules out an order that merely sorts by id. It also replaces the project loaded before it.
    ASSERT_EQ(load(json::array({dependent("a", "b"), fixture("b", "b")})), "");
    loaded = GameModules::loadedModules();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].first, "b");
    EXPECT_EQ(loaded[1].first, "a");

    EXPECT_EQ(
        load(json::array({dependent("a", "b"), dependent("b", "a")})), "Cyclic game module dependencies");
    // A missing manifest fails even while its module waits for a dependency that never loads.
    json waiting = dependent("b", "a");
    waiting["artifactManifest"] = "none.json";
    // The two modules also form a cycle, yet the manifest error is the one reported. Manifests
    // must therefore be looked at before the loader gives up on the unmet dependencies.
    EXPECT_EQ(load(json::array({waiting, dependent("a", "b")})),
        "Build the game module first; artifact manifest missing: " + canonical("none.json"));
}

// A failed load names the module it stopped at, so the program can say which one; a failure of the whole
// list names none.
TEST_F(GameModuleLoaderTest, AFailedLoadNamesTheModuleItStoppedAt)
{
    // Unlike the helper of the previous test, this one takes the library name apart from the id.
    const auto dependent = [&](const std::string& id, const std::string& on, const std::string& name) {
        json entry = fixture(id, name);
        entry["dependencies"] = json::array({on});
        return entry;
    };
    // The library itself is fine; pointing at an absent manifest is what makes the module count as
    // not built.
    json unbuilt = fixture("c", "Fixture");
    unbuilt["artifactManifest"] = "none.json";
    const struct {
        const char* name;
        json modules;
        std::string error;
        // The id expected in failedModule. It is empty for a success and for an error that belongs
        // to the list as a whole, such as a cycle, where no single module is to blame.
        std::string module;
    } cases[] = {
        {"loads", json::array({fixture("a", "a")}), "", ""},
        {"another SDK version after a good one",
            json::array({fixture("a", "a"), fixture("b", "WrongVersion")}),
            "Incompatible module ABI or module ID: b", "b"},
        {"its query crashes", json::array({fixture("b", "QueryCrashes")}),
            "Module b crashed during load (SIGSEGV)", "b"},
        {"a missing dependency is the dependant's", json::array({dependent("b", "z", "b")}),
            "Missing module dependency: z", "b"},
        {"unbuilt", json::array({fixture("a", "a"), unbuilt}),
            "Build the game module first; artifact manifest missing: " + canonical("none.json"), "c"},
        {"a cycle is the list's", json::array({dependent("a", "b", "a"), dependent("b", "a", "b")}),
            "Cyclic game module dependencies", ""},
        {"a bad list", json::object(), "gameModules must be an array", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error.find("crashed") != std::string::npos && !Modules::Host::detail::guarded())
            continue; // the crash guard is off in this build
        EXPECT_EQ(load(c.modules), c.error);
        EXPECT_EQ(failedModule, c.module);
    }
}

// A load replaces the project as a whole or not at all: when the second of two new modules
// crashes, the first is unloaded and the project from before stays in force.
TEST_F(GameModuleLoaderTest, AFailedSecondModuleLeavesThePreviousProject)
{
    if (!Modules::Host::detail::guarded())
        GTEST_SKIP() << "the crash guard is off in this build";
    ASSERT_EQ(load(json::array({fixture("Fixture")})), "");
    Scene scene("Bound");
    // The entity is created while the first project is loaded, so its scene is bound to those
    // modules before the failing load and the clear below.
    const uint64_t owner = ModuleHost::handle(scene.createEntity("Owner"));
    ASSERT_NE(owner, 0u);
    ASSERT_NE(ModuleHost::projectService(owner, "Fixture.Echo", 1, 16), nullptr);

    // Kept in a variable because its binary path is needed after the load, to ask whether that
    // library is still mapped.
    const json first = fixture("a", "a");
    EXPECT_EQ(
        load(json::array({first, fixture("b", "QueryCrashes")})), "Module b crashed during load (SIGSEGV)");
    EXPECT_EQ(logLines, 1);
    // Module "a" loaded without trouble before "b" crashed. Its library must be gone again, since
    // nothing of the failed project may hold it.
    EXPECT_FALSE(mapped(project.path() / first["binary"].get<std::string>()));
    EXPECT_EQ(GameModules::lastError(), "Module b crashed during load (SIGSEGV)");
    EXPECT_EQ(serviceKeys(), (std::vector<std::string> {"Fixture.Echo v1 16"}));
    EXPECT_EQ(GameModules::loadedModules().at(0).first, "Fixture");
    EXPECT_NE(ModuleHost::projectService(owner, "Fixture.Echo", 1, 16), nullptr);

    // The bound scene keeps its modules after a clear; a new scene sees none.
    GameModules::clear();
    // clear() drops the modules but leaves the last error readable.
    EXPECT_EQ(GameModules::lastError(), "Module b crashed during load (SIGSEGV)");
    EXPECT_TRUE(serviceKeys().empty());
    EXPECT_NE(ModuleHost::projectService(owner, "Fixture.Echo", 1, 16), nullptr);
    // Created after the clear, so it has no modules to bind to, while the older scene still finds
    // its service. Which modules a scene sees depends on when it was bound, not on what is loaded
    // at the time of the lookup.
    Scene later("Later");
    EXPECT_EQ(ModuleHost::projectService(ModuleHost::handle(later.createEntity("E")), "Fixture.Echo", 1, 16),
        nullptr);
}

#ifdef SOLVARIN_SAMPLE_MODULE
TEST_F(GameModuleLoaderTest, AFailedSecondLoadKeepsThePreviousProjectsComponentTypes)
{
    if (!Modules::Host::detail::guarded())
        GTEST_SKIP() << "the crash guard is off in this build";
    // Makes a fresh copy of the sample library under a new file name on each call, so the project
    // that is loaded and the one that fails never name the same file.
    const auto sampleEntry = [&] {
        static int copies = 0;
        const std::string file = "Modules/libSampleGame-" + std::to_string(copies++) + ".so";
        fs::create_directories(project.path() / "Modules");
        fs::copy_file(SOLVARIN_SAMPLE_MODULE, project.path() / file, fs::copy_options::overwrite_existing);
        // The sample's material shaders name their bank, which its build packs beside the library.
        fs::copy_file(fs::path(SOLVARIN_SAMPLE_MODULE).parent_path() / "SampleShaders.metallib",
            project.path() / "Modules/SampleShaders.metallib", fs::copy_options::overwrite_existing);
        const json bank = {{"id", "SampleShaders"}, {"binary", "Modules/SampleShaders.metallib"}};
        return json {{"id", "SampleGame"}, {"binary", file}, {"shaderLibraries", json::array({bank})}};
    };
    // (id, version) of every type, with the published record itself.
    using Types = std::vector<std::tuple<std::string, uint64_t, const GameComponentType*>>;
    // Takes a snapshot for comparison. The raw pointers own nothing and are not followed; they
    // make equality mean the very same published records, where ids and versions alone would also
    // match a re-registered copy.
    const auto types = [] {
        Types out;
        for (const auto& type : GameModules::catalog()) {
            const std::string id = type["id"];
            out.emplace_back(id, type["version"].get<uint64_t>(), GameModules::findComponentType(id).get());
        }
        return out;
    };
    ASSERT_EQ(load(json::array({sampleEntry()})), "");
    const Types before = types();
    // Without this, two empty lists would compare equal below and prove nothing.
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(std::any_of(
        before.begin(), before.end(), [](const auto& t) { return std::get<0>(t) == "SampleGame.Spinner"; }));

    // The new copy of the sample loads first, then its neighbour crashes.
    EXPECT_EQ(load(json::array({sampleEntry(), fixture("b", "QueryCrashes")})),
        "Module b crashed during load (SIGSEGV)");
    EXPECT_EQ(logLines, 1);
    // The second copy of the sample declares the same type ids and was loaded before the crash, so
    // this fails if its records had replaced the published ones.
    EXPECT_EQ(types(), before);
    EXPECT_EQ(GameModules::loadedModules().size(), 1u);
}
#endif

// A lookup gives the service table or null. The caller states an exact version and the smallest
// table size it can work with.
TEST_F(GameModuleLoaderTest, ProjectServiceLookupBounds)
{
    ASSERT_EQ(load(json::array({fixture("Fixture")})), "");
    Scene scene("Services");
    Entity* parent = scene.createEntity("Parent");
    const uint64_t owner = ModuleHost::handle(scene.createEntity("Owner"));
    const std::string longId(161, 'a');
    // The fixture publishes version 1 with a table of 16 bytes. A minimum of 16 or 8 fits, 17 asks
    // for more than there is, and 7 is refused although the table is larger. Versions 0 and 2 do
    // not match, and a null or empty id gives null.
    const struct {
        const char* id;
        uint32_t version;
        uint64_t minimum;
        bool found;
    } cases[] = {
        {"Fixture.Echo", 1, 16, true},
        {"Fixture.Echo", 1, 17, false},
        {"Fixture.Echo", 1, 8, true},
        {"Fixture.Echo", 1, 7, false},
        {"Fixture.Echo", 1, 1048577, false},
        {"Fixture.Echo", 0, 16, false},
        {"Fixture.Echo", 2, 16, false},
        {longId.c_str(), 1, 16, false},
        {"", 1, 16, false},
        {nullptr, 1, 16, false},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, so the null row needs a word of its
        // own in the trace.
        SCOPED_TRACE(std::string(c.id ? c.id : "null") + " v" + std::to_string(c.version) + " min "
            + std::to_string(c.minimum));
        EXPECT_EQ(ModuleHost::projectService(owner, c.id, c.version, c.minimum) != nullptr, c.found);
    }
    // Pending destruction up the parent chain refuses.
    Entity* child = scene.createEntity("Child");
    child->getTransform()->setParent(parent->getTransform(), false);
    const uint64_t childHandle = ModuleHost::handle(child);
    // Shows that the lookup works for the child beforehand, so the null at the end can be put down
    // to the parent's destruction.
    ASSERT_NE(ModuleHost::projectService(childHandle, "Fixture.Echo", 1, 16), nullptr);
    // Holds the destruction back while it lives. The parent is then marked but still present,
    // which is the state the last lookup is about; the child itself was never asked to be
    // destroyed.
    Scene::IterationScope iteration(scene);
    scene.destroyEntity(parent);
    EXPECT_EQ(ModuleHost::projectService(childHandle, "Fixture.Echo", 1, 16), nullptr);
}

TEST_F(GameModuleLoaderTest, DiscoveryHooksJoinTheLoad)
{
    // Without render-extension hooks a load makes no render catalog.
    const GameModules::DiscoveryHooks installed = GameModules::discoveryHooks();
    // A copy with just the two render hooks removed, so the other installed hooks keep working
    // during the load.
    GameModules::DiscoveryHooks none = installed;
    none.renderExtensions = nullptr;
    none.prepareRenderCatalog = nullptr;
    GameModules::setDiscoveryHooks(none);
    ASSERT_EQ(load(json::array()), "");
    EXPECT_EQ(ModuleHost::renderCatalog(0), nullptr);
    EXPECT_TRUE(GameModules::loadedModules().empty());
    EXPECT_TRUE(serviceKeys().empty());

    // A static local can be used in a lambda without capturing it, so the hooks below stay free of
    // captures and can still count their calls.
    static int s_catalogs = 0;
    GameModules::DiscoveryHooks hooks = installed;
    // Stands in for render discovery: it refuses module "b" with its own error and gives one
    // definition for any other module.
    hooks.renderExtensions = [](void*, const std::shared_ptr<const void>&, const std::string&,
                                 const std::string& moduleId, const json&,
                                 std::vector<std::shared_ptr<const void>>& out, std::string& error) {
        if (moduleId == "b") {
            error = "Render extension refused: b";
            return false;
        }
        out.push_back(std::make_shared<int>(1));
        return true;
    };
    // The catalog made here is simply the number of definitions received, which lets the checks
    // below read back what discovery collected.
    hooks.prepareRenderCatalog = [](const std::vector<std::shared_ptr<const void>>& definitions) {
        ++s_catalogs;
        return std::shared_ptr<const void>(std::make_shared<size_t>(definitions.size()));
    };
    GameModules::setDiscoveryHooks(hooks);
    // An empty project still gets the catalog of an empty extension list.
    ASSERT_EQ(load(json::array()), "");
    ASSERT_NE(ModuleHost::renderCatalog(0), nullptr);
    EXPECT_EQ(*static_cast<const size_t*>(ModuleHost::renderCatalog(0).get()), 0u);
    // The empty load above already made a catalog, so the count starts again for the failing load.
    s_catalogs = 0;
    EXPECT_EQ(load(json::array({fixture("a", "a"), fixture("b", "b")})), "Render extension refused: b");
    // Module "a" had given its definition before "b" was refused. No catalog may be prepared from
    // such a partial list, so that step must wait until discovery has passed for all modules.
    EXPECT_EQ(s_catalogs, 0);
    EXPECT_EQ(load(json::array({fixture("a", "a")})), "");
    const auto catalog = ModuleHost::renderCatalog(0);
    ASSERT_NE(catalog, nullptr);
    // One definition, from "a" in this load. A 2 would mean that the definition gathered by the
    // failed load had been carried over.
    EXPECT_EQ(*static_cast<const size_t*>(catalog.get()), 1u);
    // The hooks are set through a static call and would outlast this test, so the set found at the
    // start is put back.
    GameModules::setDiscoveryHooks(installed);
}

TEST_F(GameModuleLoaderTest, ARebuiltLibraryLoadsFromAPrivateCopy)
{
    ASSERT_EQ(load(json::array({fixture("Fixture")})), "");
    // Keeps the first project's modules in use, so their library stays mapped while later builds
    // are loaded.
    Scene scene("Holds the first build");
    ASSERT_NE(ModuleHost::handle(scene.createEntity("E")), 0u);

    // The same path, replaced by another build (a new inode) while the first is still mapped.
    json entry = fixture("Fixture", "ServiceTwoVersions");
    const fs::path path = project.path() / "Modules/libcurrent.so";
    // The file at this path starts as the plain fixture, with one service, whatever library the
    // entry was first made for.
    fs::copy_file(moduleFixture("Fixture"), path);
    entry["binary"] = "Modules/libcurrent.so";
    ASSERT_EQ(load(json::array({entry})), "");
    ASSERT_EQ(serviceKeys().size(), 1u);
    const fs::path next = project.path() / "Modules/libnext.so";
    fs::copy_file(moduleFixture("ServiceTwoVersions"), next);
    // Renaming swaps the directory entry and leaves the old file's contents alone. Copying over
    // the file in place would instead change the bytes under a library that may still be mapped.
    fs::rename(next, path);
    ASSERT_EQ(load(json::array({entry})), "");
    // The path did not change, so finding both services proves that the new file was loaded and
    // not the library already mapped for that name.
    EXPECT_EQ(serviceKeys().size(), 2u);
}

// loadSceneInScope fills an empty scene from a file and binds it to the modules of another scene,
// even when those are no longer the loaded project.
TEST_F(GameModuleLoaderTest, ASceneLoadedInABorrowedScopeTakesItsSourcesModules)
{
    ASSERT_EQ(load(json::array({fixture("Fixture")})), "");
    Scene source("Source");
    source.createEntity("Keeps the scope");
    ASSERT_TRUE(ModuleHost::isSceneBound(&source));
    const std::string file = project / "Loaded.sscene";
    {
        // Used just to produce the file, and gone before the load, so the loaded entity cannot owe
        // its modules to this scene.
        Scene written("Written");
        written.createEntity("Loaded");
        ASSERT_TRUE(SceneSerializer::SaveScene(&written, file));
    }
    // From here on no project is loaded. Any service found through the target scene must have come
    // by way of the source.
    GameModules::clear();

    Scene busy("Busy");
    busy.createEntity("Already here");
    // Refused because the scene already holds an entity; the target must be empty.
    EXPECT_FALSE(ModuleHost::loadSceneInScope(&busy, &source, file));
    Scene target("Target");
    // A scene cannot be its own source, and the next call shows that a null source is refused too.
    // Both refusals leave the target empty and usable, since the valid call after them succeeds on
    // the same scene.
    EXPECT_FALSE(ModuleHost::loadSceneInScope(&target, &target, file));
    EXPECT_FALSE(ModuleHost::loadSceneInScope(&target, nullptr, file));
    ASSERT_TRUE(ModuleHost::loadSceneInScope(&target, &source, file));
    ASSERT_EQ(target.getEntities().size(), 1u);
    const uint64_t loaded = ModuleHost::handle(target.getEntities().front().get());
    EXPECT_NE(ModuleHost::projectService(loaded, "Fixture.Echo", 1, 16), nullptr);
}
