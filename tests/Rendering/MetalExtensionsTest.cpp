// Render extension discovery: catalogs and descriptors of in-test modules, shader library resolution, the
// identifier rule across kinds and modules, the catalog order and the questions asked of it.
#include "Rendering/Resources/MetalExtensions.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Scene/Scene.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

using namespace Solvarin;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Discovery refuses a frame descriptor whose create, destroy or encode pointer is null, so the
// descriptors need real functions to point at. No test here runs an extension, so the bodies
// matter only for their signatures.
void* noCreate(const SVMetalExtensionCreateInfo*) { return nullptr; }
void noDestroy(void*) {}
int noEncode(void*, const SVMetalFrameContext*) { return 1; }
int noEncodeSorted(void*, const SVSortedMetalFrame*) { return 1; }
int noEncodeRefraction(void*, const SVSceneRefractionFrame*) { return 1; }

// One in-test module: what each of its three queries answers, per version asked.
struct FakeModule {
    std::string id = "fx";
    // These decide which query symbols the lookup in discover finds. A false flag looks like a
    // module that does not export the symbol, whatever its catalogs hold; the add functions set
    // the matching flag.
    bool frameQuery = false, sortedQuery = false, refractionQuery = false;
    // Keyed by the version asked for, which need not be the version written in the catalog. The
    // fallback test stores a catalog saying 2 under key 3 to show that the mismatch is refused.
    std::map<uint32_t, SVExtensionCatalog> frame;
    SVExtensionCatalog sorted {}, refraction {};
    // The catalogs point straight into these vectors. Adding a descriptor may move the storage, so
    // a catalog must be built after the last add, and a reference returned by an add function
    // holds only until the next one of that kind.
    std::vector<SVMetalExtensionDescriptor> frameDescriptors;
    std::vector<SVSortedMetalDescriptor> sortedDescriptors;
    std::vector<SVSceneRefractionDescriptor> refractionDescriptors;
    /// 1: a standard exception, 2: anything else.
    int frameThrows = 0;
    // Versions passed to the frame query, in call order, so a test can check both the fallback
    // sequence and where it stopped.
    std::vector<uint32_t> asked;
    // Descriptors keep raw pointers to these strings. A deque does not move its elements when it
    // grows at the end, whereas a vector would move short strings together with their inline
    // characters and leave the pointers dangling.
    std::deque<std::string> texts;
    /// Changes the catalogs once they are built.
    std::function<void(FakeModule&)> afterSeal;

    const char* text(const std::string& value) { return texts.emplace_back(value).c_str(); }
    // Fills in a descriptor that discovery accepts by default: 56 is the full record size and
    // "lib" is the library that moduleJson declares. Tests alter one member through the returned
    // reference to get a single defect.
    SVMetalExtensionDescriptor& addFrame(const std::string& extension, uint32_t stage = 1, uint32_t flags = 0,
        int32_t order = 0)
    {
        frameQuery = true;
        return frameDescriptors.emplace_back(SVMetalExtensionDescriptor {
            56, stage, order, flags, text(extension), "lib", &noCreate, &noDestroy, &noEncode});
    }
    SVSortedMetalDescriptor& addSorted(const std::string& extension)
    {
        sortedQuery = true;
        // The size member is 48 here, not 56 as for the other two kinds, and the second member is
        // the reserved word, which must stay 0.
        return sortedDescriptors.emplace_back(
            SVSortedMetalDescriptor {48, 0, text(extension), "lib", &noCreate, &noDestroy, &noEncodeSorted});
    }
    SVSceneRefractionDescriptor& addRefraction(const std::string& extension, int32_t order = 0)
    {
        refractionQuery = true;
        return refractionDescriptors.emplace_back(SVSceneRefractionDescriptor {
            56, order, {0, 0}, text(extension), "lib", &noCreate, &noDestroy, &noEncodeRefraction});
    }
    /// Answers the frame query for `version` with the descriptors so far (a catalog of `version`).
    SVExtensionCatalog& answerFrame(uint32_t version)
    {
        frameQuery = true;
        // The count and the data pointer are taken now, so every addFrame call has to come first.
        // A test that calls this itself also keeps seal from adding its version 3 answer.
        return frame[version] = SVExtensionCatalog {32, version, text(id),
                   static_cast<uint32_t>(frameDescriptors.size()), 0, frameDescriptors.data()};
    }
    void seal()
    {
        // Only a module without any frame answer gets the default one for version 3. Answers a
        // test has placed itself stay as they are, even an entry that is never asked for.
        if (frame.empty() && frameQuery)
            answerFrame(3);
        // Unlike the frame catalog, these two are rebuilt on each call, so a module can gain
        // sorted descriptors between two discoveries, as in the first test. They are filled even
        // when empty, since the query flags decide whether they are reachable.
        sorted = {32, 1, text(id), static_cast<uint32_t>(sortedDescriptors.size()), 0, sortedDescriptors.data()};
        refraction = {32, 1, text(id), static_cast<uint32_t>(refractionDescriptors.size()), 0,
            refractionDescriptors.data()};
    }
};

// The queries are plain functions that receive only a version, so they find their module here.
// discover sets it before the lookup is used; one module is active at a time.
FakeModule* s_module = nullptr;

const SVExtensionCatalog* frameQuery(uint32_t version)
{
    // Recorded before any throw, so a query that raises still leaves its version in the list.
    s_module->asked.push_back(version);
    if (s_module->frameThrows == 1)
        throw std::runtime_error("query refused");
    // An int does not derive from std::exception, so it gets past a handler for standard
    // exceptions and needs a catch-all.
    if (s_module->frameThrows == 2)
        throw 7;
    // Uses find, because operator[] would insert an empty catalog and return its address, turning
    // the null answer that triggers the fallback into a refused catalog.
    const auto it = s_module->frame.find(version);
    return it == s_module->frame.end() ? nullptr : &it->second;
}
// The version argument is ignored, so the answer for the sorted and refraction kinds is the same
// catalog whatever is asked.
const SVExtensionCatalog* sortedQuery(uint32_t) { return &s_module->sorted; }
const SVExtensionCatalog* refractionQuery(uint32_t) { return &s_module->refraction; }

// Runs discovery for a FakeModule against a temporary project that holds one shader library file.
// Tests describe a module, call one of the discover overloads and compare the error text or the
// resulting definitions.
class MetalExtensionDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(project / "Shaders/fx.metallib", "SOLVARIN-SHADER-LIBRARY 1\nend\n");
        // A directory with a library's name: it exists and lies inside the project, so only a
        // check for a regular file can refuse it.
        fs::create_directories(project.path() / "Shaders/folder.metallib");
    }

    json moduleJson(const std::string& id = "fx") const
    {
        // The id "lib" has to match the shaderLibrary that the add functions write, otherwise each
        // descriptor fails as undeclared.
        return json {{"id", id}, {"shaderLibraries", json::array({{{"id", "lib"}, {"binary", "Shaders/fx.metallib"}}})}};
    }

    /// The error of discovering `module` with `entry` into `definitions` ("" on success).
    std::string discover(FakeModule& module, const json& entry, MetalExtensions::Definitions& definitions,
        const std::string& root = "")
    {
        // The order matters: seal builds the catalogs, afterSeal then damages them, and only after
        // that does the query state point at the module. Damage done before seal would be
        // overwritten for the sorted and refraction catalogs.
        module.seal();
        if (module.afterSeal)
            module.afterSeal(module);
        s_module = &module;
        // Plays the part of a symbol lookup in a loaded library: the names are compared by
        // content, and a query the module does not offer gives null.
        const MetalExtensions::SymbolLookup lookup = [&module](const char* name) -> void* {
            if (module.frameQuery && !std::strcmp(name, SV_METAL_EXTENSIONS_QUERY_SYMBOL))
                return reinterpret_cast<void*>(&frameQuery);
            if (module.sortedQuery && !std::strcmp(name, SV_SORTED_METAL_EXTENSIONS_QUERY_SYMBOL))
                return reinterpret_cast<void*>(&sortedQuery);
            if (module.refractionQuery && !std::strcmp(name, SV_SCENE_REFRACTION_QUERY_SYMBOL))
                return reinterpret_cast<void*>(&refractionQuery);
            return nullptr;
        };
        // A marker that discovery is expected to leave alone on success and to replace on failure.
        // The check below ties both to the return value, so a failure without a message, or a
        // message on success, fails the test.
        std::string error = "stale";
        const bool ok = MetalExtensions::discover(
            lookup, nullptr, root.empty() ? project.path().string() : root, entry, definitions, error);
        EXPECT_EQ(ok, error == "stale") << error;
        return ok ? "" : error;
    }
    // For tests that care only about the error. The list starts empty, so no identifier from an
    // earlier module can collide.
    std::string discover(FakeModule& module, const json& entry)
    {
        MetalExtensions::Definitions definitions;
        return discover(module, entry, definitions);
    }
    // Uses the module's own id in the JSON entry, so the catalog and the entry agree unless a test
    // changes one of them.
    std::string discover(FakeModule& module) { return discover(module, moduleJson(module.id)); }

    // Discovery reports resolved paths, and a temporary folder may sit behind a symbolic link, so
    // expected paths are resolved in the same way before they are compared.
    std::string libraryPath() const { return fs::weakly_canonical(project.path() / "Shaders/fx.metallib").string(); }

    TempFolder project;
};

TEST_F(MetalExtensionDiscovery, AModuleWithoutQueriesOffersNothingWhateverItsLibraries)
{
    FakeModule module;
    MetalExtensions::Definitions definitions;
    // The library list is malformed here, yet there is no error: without a query it is not
    // examined.
    EXPECT_EQ(discover(module, json {{"id", "fx"}, {"shaderLibraries", "not an array"}}, definitions), "");
    EXPECT_TRUE(definitions.empty());
    // The same module now offers one sorted descriptor, and the same malformed list becomes an
    // error. The second seal picks the new descriptor up.
    module.addSorted("fx.s");
    EXPECT_EQ(discover(module, json {{"id", "fx"}, {"shaderLibraries", "not an array"}}),
        "shaderLibraries must be an array");
}

TEST_F(MetalExtensionDiscovery, TheFrameQueryFallsBackOnlyAfterANullAnswer)
{
    {
        FakeModule module;
        module.addFrame("fx.glow", 2);
        module.answerFrame(1);
        MetalExtensions::Definitions definitions;
        ASSERT_EQ(discover(module, moduleJson(), definitions), "");
        // Versions 3 and 2 have no entry and answer null, so the search goes down to 1, which is
        // the version the definition then records.
        EXPECT_EQ(module.asked, (std::vector<uint32_t> {3, 2, 1}));
        ASSERT_EQ(definitions.size(), 1u);
        EXPECT_EQ(definitions[0]->abiVersion, 1u);
        // A stage number becomes one bit of the mask: stage 2 gives 1 << 2 = 4.
        EXPECT_EQ(definitions[0]->stages, 4u);
        EXPECT_EQ(definitions[0]->libraryPath, libraryPath());
    }
    {
        // Asked for 3, answered with a catalog saying 2.
        FakeModule module;
        module.addFrame("fx.glow");
        module.frame[3] = {32, 2, module.text("fx"), 1, 0, module.frameDescriptors.data()};
        EXPECT_EQ(discover(module), "Incompatible Metal extension ABI: fx");
        // The refused answer for version 3 was not null, so versions 2 and 1 are not tried.
        EXPECT_EQ(module.asked, (std::vector<uint32_t> {3}));
    }
    {
        FakeModule module;
        module.frameQuery = true;
        module.frame.clear();
        // The entry under key 0 only keeps the map from being empty, so seal adds no version 3
        // answer. Each version asked for then gives null, and a query that exists but answers
        // nothing is an error, unlike an absent query.
        module.frame[0] = {};
        EXPECT_EQ(discover(module), "Incompatible Metal extension ABI: fx");
        EXPECT_EQ(module.asked, (std::vector<uint32_t> {3, 2, 1}));
    }
}

TEST_F(MetalExtensionDiscovery, CatalogHeadersAreChecked)
{
    struct Case {
        const char* name;
        // Applied once to a frame catalog and once to a sorted one, each after sealing. The module
        // is passed as well so that a replacement string can be stored where it outlives the call.
        void (*spoil)(SVExtensionCatalog&, FakeModule&);
        const char* frameError;
        const char* sortedError;
    };
    const char* frameAbi = "Incompatible Metal extension ABI: fx";
    const char* sortedAbi = "Incompatible sorted Metal extension ABI: fx";
    // Each row breaks one header member. In the row with 65 descriptors only the count is raised
    // while the array still holds one, so the header has to be refused before the descriptors are
    // read. Version 2 is wrong for both kinds: the frame query was asked for 3 and the sorted
    // catalog is at 1.
    const Case cases[] = {
        {"size", [](SVExtensionCatalog& c, FakeModule&) { c.size = 24; }, frameAbi, sortedAbi},
        {"module id", [](SVExtensionCatalog& c, FakeModule& m) { c.moduleId = m.text("fx2"); }, frameAbi, sortedAbi},
        {"null module id", [](SVExtensionCatalog& c, FakeModule&) { c.moduleId = nullptr; }, frameAbi, sortedAbi},
        {"65 descriptors", [](SVExtensionCatalog& c, FakeModule&) { c.count = 65; }, frameAbi, sortedAbi},
        {"null descriptors", [](SVExtensionCatalog& c, FakeModule&) { c.descriptors = nullptr; }, frameAbi, sortedAbi},
        {"version", [](SVExtensionCatalog& c, FakeModule&) { c.version = 2; }, frameAbi, sortedAbi},
        // The frame catalog does not read its reserved word.
        {"reserved", [](SVExtensionCatalog& c, FakeModule&) { c.reserved = 1; }, "", sortedAbi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModule frame;
        frame.addFrame("fx.glow");
        // Key 3 is where seal put the default answer, so this edits the catalog that the first
        // query returns.
        frame.afterSeal = [&](FakeModule& m) { c.spoil(m.frame[3], m); };
        EXPECT_EQ(discover(frame), c.frameError);
        FakeModule sorted;
        sorted.addSorted("fx.quads");
        sorted.afterSeal = [&](FakeModule& m) { c.spoil(m.sorted, m); };
        EXPECT_EQ(discover(sorted), c.sortedError);
    }
    // 64 descriptors are the most a catalog holds.
    FakeModule full;
    for (int i = 0; i < 64; ++i)
        full.addSorted("fx.q" + std::to_string(i));
    MetalExtensions::Definitions definitions;
    EXPECT_EQ(discover(full, moduleJson(), definitions), "");
    EXPECT_EQ(definitions.size(), 64u);
    FakeModule empty;
    empty.addSorted("fx.quads");
    // A null descriptor pointer is accepted when the count is 0; the table above shows that it is
    // refused when the count is 1.
    empty.afterSeal = [](FakeModule& m) {
        m.sorted.count = 0;
        m.sorted.descriptors = nullptr;
    };
    EXPECT_EQ(discover(empty), "");
}

TEST_F(MetalExtensionDiscovery, FrameDescriptorStagesFlagsAndPointers)
{
    struct Case {
        uint32_t version;
        uint32_t stage;
        uint32_t flags;
        const char* error;
        uint32_t stages;
    };
    const char* invalid = "Invalid Metal extension descriptor in fx";
    // With flags 0 the stage is a number, and the mask gets that one bit: 3 gives 1 << 3 = 8. With
    // flags 1 the stage is itself the mask, so 0xE covers stages 1 to 3. Stage 3 and flag 1 both
    // need version 3. Numbers 4 and 5 and bit 0x10 are refused, as they belong to the sorted and
    // refraction kinds, and so are flags 2 and 3.
    const Case cases[] = {
        {3, 0xE, 1, "", 0xE},
        {2, 0xE, 1, invalid, 0},
        {2, 3, 0, invalid, 0},
        {3, 3, 0, "", 8},
        {2, 2, 0, "", 4},
        {1, 1, 0, "", 2},
        {3, 4, 0, invalid, 0},
        {3, 5, 0, invalid, 0},
        {3, 0, 0, invalid, 0},
        {3, 32, 0, invalid, 0},
        {3, 0x10, 1, invalid, 0},
        {3, 0, 1, invalid, 0},
        {3, 1, 2, invalid, 0},
        {3, 1, 3, invalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " stage " << c.stage << " flags " << c.flags);
        FakeModule module;
        module.addFrame("fx.glow", c.stage, c.flags);
        module.answerFrame(c.version);
        MetalExtensions::Definitions definitions;
        EXPECT_EQ(discover(module, moduleJson(), definitions), c.error);
        // An empty expected error marks an accepted row; a refused one has no definition to look
        // at.
        if (*c.error == 0) {
            ASSERT_EQ(definitions.size(), 1u);
            EXPECT_EQ(definitions[0]->stages, c.stages);
            EXPECT_EQ(definitions[0]->stage, c.stage);
            EXPECT_EQ(definitions[0]->sharedInstance, c.flags == 1);
        }
    }
    // Each entry clears one required pointer, so that no other defect can explain the refusal.
    const std::function<void(SVMetalExtensionDescriptor&)> spoils[] = {
        [](SVMetalExtensionDescriptor& d) { d.id = nullptr; },
        [](SVMetalExtensionDescriptor& d) { d.shaderLibrary = nullptr; },
        [](SVMetalExtensionDescriptor& d) { d.create = nullptr; },
        [](SVMetalExtensionDescriptor& d) { d.destroy = nullptr; },
        [](SVMetalExtensionDescriptor& d) { d.encode = nullptr; },
    };
    for (const auto& spoil : spoils) {
        FakeModule module;
        spoil(module.addFrame("fx.glow"));
        EXPECT_EQ(discover(module), invalid);
    }
    FakeModule shortDescriptor;
    // One byte short of the 56 that addFrame writes. A wrong size has a message of its own, apart
    // from the one for bad contents.
    shortDescriptor.addFrame("fx.glow").size = 55;
    EXPECT_EQ(discover(shortDescriptor), "Invalid Metal extension descriptor size in fx");
}

TEST_F(MetalExtensionDiscovery, IdentifiersCarryTheModulePrefixAndAreUniqueAcrossKindsAndModules)
{
    // An identifier needs the module id, a dot and at least one more character. After the prefix,
    // letters of both cases, digits, underscores and further dots pass, while a space or an
    // exclamation mark does not.
    const std::pair<const char*, bool> identifiers[] = {{"fx.glow", true}, {"glow", false}, {"fxglow", false},
        {"fx", false}, {"fx.glow!", false}, {"fx.gl ow", false}, {"fx.Glow_2.b", true}, {"", false}};
    for (const auto& [identifier, accepted] : identifiers) {
        SCOPED_TRACE(identifier);
        FakeModule frame;
        frame.addFrame(identifier);
        EXPECT_EQ(discover(frame), accepted ? "" : "Invalid or duplicate render extension ID: " + std::string(identifier));
        FakeModule sorted;
        sorted.addSorted(identifier);
        EXPECT_EQ(discover(sorted), accepted ? "" : "Invalid/duplicate sorted extension ID: " + std::string(identifier));
        FakeModule refraction;
        refraction.addRefraction(identifier);
        EXPECT_EQ(discover(refraction),
            accepted ? "" : "Invalid/duplicate scene refraction ID: " + std::string(identifier));
    }
    // 160 bytes pass, 161 do not.
    const std::string longest = "fx." + std::string(157, 'a');
    FakeModule atLimit;
    atLimit.addFrame(longest);
    EXPECT_EQ(discover(atLimit), "");
    FakeModule pastLimit;
    pastLimit.addFrame(longest + "a");
    EXPECT_EQ(discover(pastLimit), "Invalid or duplicate render extension ID: " + longest + "a");

    FakeModule twice;
    twice.addFrame("fx.glow");
    twice.addSorted("fx.glow");
    // Frame descriptors are read before sorted ones, so the sorted one is the duplicate and its
    // kind's message appears.
    EXPECT_EQ(discover(twice), "Invalid/duplicate sorted extension ID: fx.glow");
    FakeModule framesTwice;
    framesTwice.addFrame("fx.glow");
    framesTwice.addFrame("fx.glow");
    EXPECT_EQ(discover(framesTwice), "Invalid or duplicate render extension ID: fx.glow");

    // A second module of the project meets the first one's identifiers in the list.
    MetalExtensions::Definitions definitions;
    FakeModule first;
    first.addFrame("fx.glow");
    ASSERT_EQ(discover(first, moduleJson(), definitions), "");
    // Both modules use the id "fx", because with different ids the prefix rule would refuse the
    // shared identifier before uniqueness was in question. The definitions list is passed on,
    // which is how the clash is seen across two calls and two kinds.
    FakeModule second;
    second.addRefraction("fx.glow");
    EXPECT_EQ(discover(second, moduleJson(), definitions), "Invalid/duplicate scene refraction ID: fx.glow");
}

TEST_F(MetalExtensionDiscovery, ShaderLibrariesResolveInsideTheirBase)
{
    const std::string outside = fs::weakly_canonical(project.path() / "../x.metallib").string();
    const std::string folder = fs::weakly_canonical(project.path() / "Shaders/folder.metallib").string();
    struct Case {
        json libraries;
        std::string error;
    };
    // Absolute and empty paths are refused as written, with no resolved path in the message.
    // Relative ones are resolved first and must then name a regular file inside the project, so
    // "." fails as the project folder itself. A bundle location fails here because the root is not
    // a GameData directory. The row with the id "other" is valid as a list and fails only when the
    // descriptor asks for "lib".
    const Case cases[] = {
        {json::array({{{"id", "lib"}, {"binary", "../x.metallib"}}}),
            "Missing or out-of-project shader library: " + outside},
        {json::array({{{"id", "lib"}, {"binary", "Shaders/missing.metallib"}}}),
            "Missing or out-of-project shader library: "
                + fs::weakly_canonical(project.path() / "Shaders/missing.metallib").string()},
        {json::array({{{"id", "lib"}, {"binary", "Shaders/folder.metallib"}}}),
            "Missing or out-of-project shader library: " + folder},
        {json::array({{{"id", "lib"}, {"binary", "."}}}),
            "Missing or out-of-project shader library: " + fs::weakly_canonical(project.path()).string()},
        {json::array({{{"id", "lib"}, {"binary", "/etc/passwd"}}}), "Shader binary must be a relative path"},
        {json::array({{{"id", "lib"}, {"binary", ""}}}), "Shader binary must be a relative path"},
        {json::array({{{"id", "lib"}, {"location", "system"}, {"binary", "Shaders/fx.metallib"}}}),
            "Unknown shader library location"},
        {json::array({{{"id", "lib"}, {"location", "bundle"}, {"binary", "Shaders/fx.metallib"}}}),
            "Bundle shaders require an application GameData directory"},
        {json::array({{{"id", "li b"}, {"binary", "Shaders/fx.metallib"}}}), "Invalid or duplicate shader library ID: li b"},
        {json::array({{{"id", ""}, {"binary", "Shaders/fx.metallib"}}}), "Invalid or duplicate shader library ID: "},
        {json::array({{{"id", "lib"}, {"binary", "Shaders/fx.metallib"}}, {{"id", "lib"}, {"binary", "Shaders/fx.metallib"}}}),
            "Invalid or duplicate shader library ID: lib"},
        {json::array({{{"id", "other"}, {"binary", "Shaders/fx.metallib"}}}), "Undeclared shader library in fx.glow"},
        {json::object(), "shaderLibraries must be an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libraries.dump());
        FakeModule module;
        module.addFrame("fx.glow");
        EXPECT_EQ(discover(module, json {{"id", "fx"}, {"shaderLibraries", c.libraries}}), c.error);
    }
    FakeModule missingBinary;
    missingBinary.addFrame("fx.glow");
    // Only the presence of an error is checked, not its wording.
    EXPECT_NE(discover(missingBinary, json {{"id", "fx"}, {"shaderLibraries", json::array({{{"id", "lib"}}})}}), "");

    // A packaged game: GameData in the bundle's Resources folder, the binary relative to Resources.
    writeFile(project / "App/Resources/Shaders/fx.metallib", "SOLVARIN-SHADER-LIBRARY 1\nend\n");
    fs::create_directories(project.path() / "App/Resources/GameData");
    // This path is passed as the discovery root. Bundle binaries resolve from its parent, so
    // "Shaders/fx.metallib" becomes App/Resources/Shaders/fx.metallib.
    const std::string gameData = (project.path() / "App/Resources/GameData").string();
    FakeModule bundled;
    bundled.addFrame("fx.glow");
    MetalExtensions::Definitions definitions;
    const json bundleEntry {{"id", "fx"},
        {"shaderLibraries", json::array({{{"id", "lib"}, {"location", "bundle"}, {"binary", "Shaders/fx.metallib"}}})}};
    ASSERT_EQ(discover(bundled, bundleEntry, definitions, gameData), "");
    EXPECT_EQ(definitions[0]->libraryPath,
        fs::weakly_canonical(project.path() / "App/Resources/Shaders/fx.metallib").string());
    FakeModule escaping;
    escaping.addFrame("fx.glow");
    // From App/Resources the binary would resolve to App/fx.metallib, outside the bundle's base.
    const json escapingEntry {{"id", "fx"},
        {"shaderLibraries", json::array({{{"id", "lib"}, {"location", "bundle"}, {"binary", "../fx.metallib"}}})}};
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // path open. The list still holds "fx.glow" from the bundled module, yet the library error is
    // the one reported: libraries are resolved before identifiers are compared.
    EXPECT_EQ(discover(escaping, escapingEntry, definitions, gameData).rfind("Missing or out-of-project shader library: ", 0), 0u);
}

TEST_F(MetalExtensionDiscovery, SortedAndRefractionDescriptors)
{
    // The size must match exactly: 56 is larger than the 48 of a sorted descriptor and is still
    // refused.
    const std::function<void(SVSortedMetalDescriptor&)> sortedSpoils[] = {
        [](SVSortedMetalDescriptor& d) { d.size = 56; },
        [](SVSortedMetalDescriptor& d) { d.reserved = 1; },
        [](SVSortedMetalDescriptor& d) { d.id = nullptr; },
        [](SVSortedMetalDescriptor& d) { d.shaderLibrary = nullptr; },
        [](SVSortedMetalDescriptor& d) { d.encodeSorted = nullptr; },
    };
    for (const auto& spoil : sortedSpoils) {
        FakeModule module;
        spoil(module.addSorted("fx.quads"));
        EXPECT_EQ(discover(module), "Invalid sorted Metal descriptor: fx");
    }
    // Both reserved words are checked separately, so each has its own entry.
    const std::function<void(SVSceneRefractionDescriptor&)> refractionSpoils[] = {
        [](SVSceneRefractionDescriptor& d) { d.size = 48; },
        [](SVSceneRefractionDescriptor& d) { d.reserved[0] = 1; },
        [](SVSceneRefractionDescriptor& d) { d.reserved[1] = 1; },
        [](SVSceneRefractionDescriptor& d) { d.create = nullptr; },
        [](SVSceneRefractionDescriptor& d) { d.encodeRefraction = nullptr; },
    };
    for (const auto& spoil : refractionSpoils) {
        FakeModule module;
        spoil(module.addRefraction("fx.ripple"));
        EXPECT_EQ(discover(module), "Invalid scene refraction descriptor: fx");
    }
    FakeModule undeclaredSorted;
    // A string literal lives for the whole program, so it can be assigned directly without being
    // stored through text.
    undeclaredSorted.addSorted("fx.quads").shaderLibrary = "other";
    EXPECT_EQ(discover(undeclaredSorted), "Undeclared sorted shader library: fx.quads");
    FakeModule undeclaredRefraction;
    undeclaredRefraction.addRefraction("fx.ripple").shaderLibrary = "other";
    EXPECT_EQ(discover(undeclaredRefraction), "Undeclared scene refraction shader: fx.ripple");

    // Kinds are read frame, sorted, refraction; each definition carries its kind's fixed values.
    FakeModule all;
    // The refraction extension has the lowest order, -9, and still comes last in the list.
    // Discovery lists by kind; sorting by order happens later, in prepare.
    all.addRefraction("fx.ripple", -9);
    all.addSorted("fx.quads");
    all.addFrame("fx.square", 3, 0, 4);
    MetalExtensions::Definitions definitions;
    ASSERT_EQ(discover(all, moduleJson(), definitions), "");
    ASSERT_EQ(definitions.size(), 3u);
    // std::tie holds references to the three list entries, so the names stand for the definitions
    // themselves and are valid as long as the list is not changed.
    const auto& [square, quads, ripple] = std::tie(definitions[0], definitions[1], definitions[2]);
    EXPECT_EQ(square->id, "fx.square");
    EXPECT_TRUE(square->encode && !square->encodeSorted && !square->encodeRefraction);
    // A sorted definition reports version 3 although its catalog says 1. Its stage is fixed at 4,
    // giving the mask 1 << 4 = 0x10, and its order is 0.
    EXPECT_EQ(std::make_tuple(quads->id, quads->abiVersion, quads->stages, quads->stage, quads->order),
        std::make_tuple(std::string("fx.quads"), 3u, 0x10u, 4u, 0));
    EXPECT_TRUE(quads->encodeSorted && !quads->encode);
    // Stage 5 gives the mask 1 << 5 = 0x20. Unlike the sorted kind, refraction takes its order
    // from the descriptor.
    EXPECT_EQ(std::make_tuple(ripple->id, ripple->abiVersion, ripple->stages, ripple->stage, ripple->order),
        std::make_tuple(std::string("fx.ripple"), 3u, 0x20u, 5u, -9));
    EXPECT_TRUE(ripple->encodeRefraction && !ripple->encode);

    // A bad refraction descriptor leaves none of the module's refraction definitions in the list.
    FakeModule partial;
    partial.id = "gx";
    partial.addSorted("gx.quads");
    partial.addRefraction("gx.a");
    // "gx.a" is valid and read first, so a list that grew descriptor by descriptor would keep it.
    // Only "gx.quads" remains, since the sorted kind was finished before the refraction kind
    // failed.
    partial.addRefraction("gx.b").reserved[0] = 3;
    MetalExtensions::Definitions kept;
    EXPECT_EQ(discover(partial, moduleJson("gx"), kept), "Invalid scene refraction descriptor: gx");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->id, "gx.quads");
}

TEST_F(MetalExtensionDiscovery, WhatAQueryRaisesBecomesTheError)
{
    FakeModule standard;
    standard.addFrame("fx.glow");
    standard.frameThrows = 1;
    EXPECT_EQ(discover(standard), "query refused");
    FakeModule other;
    other.addFrame("fx.glow");
    other.frameThrows = 2;
    EXPECT_EQ(discover(other), "Metal extension query threw");
    FakeModule noId;
    noId.addFrame("fx.glow");
    // The entry has no "id". Whatever is raised while reading it has to come back as an error
    // rather than leave discover.
    EXPECT_NE(discover(noId, json {{"shaderLibraries", json::array()}}), "");
}

TEST(MetalExtensionCatalog, OrdersBySignedOrderThenIdentifierAndAnswersItsQuestions)
{
    // Builds a definition with just the members that ordering and the questions below use, and
    // hands it out as const, the form a catalog holds.
    const auto definition = [](const std::string& id, int32_t order, uint32_t stages, uint32_t abi) {
        auto made = std::make_shared<MetalExtensionDefinition>();
        made->id = id;
        made->order = order;
        made->stages = stages;
        made->abiVersion = abi;
        return std::shared_ptr<const MetalExtensionDefinition>(made);
    };
    // Given out of order on purpose: -5 comes first, the three with order 0 follow by identifier,
    // and 3 is last. "m.a" precedes "m.ab" because a prefix sorts before the longer string.
    const auto catalog = MetalExtensions::prepare({definition("m.b", 0, 2, 1), definition("m.late", 3, 4, 2),
        definition("m.a", 0, 2, 3), definition("m.early", -5, 0x10, 3), definition("m.ab", 0, 0x20, 3)});
    std::vector<std::string> order;
    for (const auto& d : catalog->definitions)
        order.push_back(d->id);
    EXPECT_EQ(order, (std::vector<std::string> {"m.early", "m.a", "m.ab", "m.b", "m.late"}));
    // The union of all stage masks: 2 | 4 | 0x10 | 0x20 = 0x36.
    EXPECT_EQ(catalog->stageMask, 0x36u);

    // Served to a scene through the module host.
    ModuleHost::ExecutionScope owner;
    auto& registry = moduleRegistry();
    std::shared_ptr<const void> previous;
    {
        std::lock_guard lock(registry.mutex);
        // The old catalog is kept so that the registry can be put back at the end. The block
        // releases the mutex before the scene is bound.
        previous = std::exchange(registry.renderCatalog, catalog);
    }
    // A scene takes the project's catalog when it is bound.
    Scene scene("Extensions");
    ModuleHost::bindScene(&scene);
    const uint64_t sceneId = scene.getUUID().value();
    // A stage is offered when its bit is in 0x36, so 1, 2, 4 and 5 are. Stage 3 would need bit 8.
    // Stage 32 has no bit in a 32-bit mask and must be answered without shifting by it.
    EXPECT_TRUE(MetalExtensions::has(1, sceneId));
    EXPECT_TRUE(MetalExtensions::has(5, sceneId));
    EXPECT_TRUE(MetalExtensions::has(4));
    EXPECT_FALSE(MetalExtensions::has(3, sceneId));
    EXPECT_FALSE(MetalExtensions::has(0, sceneId));
    EXPECT_FALSE(MetalExtensions::has(32, sceneId));
    EXPECT_FALSE(MetalExtensions::has(1, sceneId + 1));
    // Data needs a definition of version 2 or later, and the identifier must match in full:
    // "m.ear" is only a prefix of "m.early", and "m.early2" only begins with it.
    EXPECT_FALSE(MetalExtensions::acceptsData("m.b", sceneId)); // catalog version 1
    EXPECT_TRUE(MetalExtensions::acceptsData("m.late", sceneId));
    EXPECT_TRUE(MetalExtensions::acceptsData("m.early", sceneId));
    EXPECT_FALSE(MetalExtensions::acceptsData("m.ear", sceneId));
    EXPECT_FALSE(MetalExtensions::acceptsData("m.early2", sceneId));
    EXPECT_FALSE(MetalExtensions::acceptsData(nullptr, sceneId));
    ModuleHost::forgetScene(&scene);
    // The registry still holds the catalog at this point, so the answer comes from the scene's own
    // binding, which is gone.
    EXPECT_FALSE(MetalExtensions::has(1, sceneId));
    {
        std::lock_guard lock(registry.mutex);
        // The registry is shared by the whole process, so a catalog left behind would be seen by
        // later tests.
        registry.renderCatalog = previous;
    }
}

} // namespace
