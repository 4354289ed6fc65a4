/*
 * Checks how MaterialShaders::discover turns a module's shader record and its JSON entry into
 * catalog definitions, then tests a few predicates on identifiers and materials. A Declaration
 * owns the arrays and answers the version query; the fixture supplies a project folder, a bank
 * file and a catalog. The fixture's own discover joins the two and returns the thrown text, so a
 * rejection is compared as a string. Descriptors hold raw pointers into the Declaration, so
 * strings must be in place before their pointers are taken, and the object must stay put while the
 * query runs. Tests that loop over independent declarations clear the shared catalog between
 * rounds, while the capacity test lets it fill up.
 */
#include "Rendering/Materials/MaterialShaders.h"

#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Solvarin;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

/// One module's declaration as its library would hold it: editable arrays and the records pointing at
/// them, answered for the versions in `answers`.
struct Declaration {
    // Has to equal the id in the JSON entry, and shader ids must begin with it followed by a dot.
    std::string moduleId = "game";
    // Owns ids and entry names built at run time, which the descriptors borrow through c_str().
    // Adding a string can move the earlier ones, so pointers are taken only after the last
    // push_back.
    std::vector<std::string> texts;
    // Four components with defaults of 1, then one component whose three spare defaults are 0, as
    // the checks on unused slots demand.
    std::vector<SVMaterialParameterDescriptor> parameters {{"tint", 4, {1, 1, 1, 1}, 0}, {"gloss", 1, {0.5f, 0, 0, 0}, 0}};
    std::vector<SVMaterialTextureDescriptor> textures {{"albedo", 1, 2}};
    std::vector<SVMaterialShaderDescriptor> shaders;
    SVMaterialShaderCatalog record {};
    // Versions that get a record; asking for another one yields null.
    std::vector<uint32_t> answers {3};
    /// The version written into the record; 0: the version asked.
    uint32_t recordVersion = 0;
    uint32_t recordSize = sizeof(SVMaterialShaderCatalog);
    uint32_t reserved = 0;
    // Nulls the shader pointer but leaves the count, giving a record that claims one shader and
    // points at none.
    bool nullShaders = false;
    /// Every version asked, in order.
    std::vector<uint32_t> asked;

    // Starts with one valid shader that has no parameters or textures, so a case needs to change
    // only the value it is about.
    Declaration()
    {
        shaders.push_back(shader("game.water", "Paints", "Water"));
    }

    // Zero-initialising the descriptor leaves null input arrays, zero counts and blend mode 0. The
    // three strings are borrowed, so the caller keeps them alive for as long as the descriptor is
    // read.
    static SVMaterialShaderDescriptor shader(const char* id, const char* bank, const char* entry)
    {
        SVMaterialShaderDescriptor d {};
        d.size = sizeof d;
        d.version = 1;
        d.kind = SV_MATERIAL_SHADER_KIND_FRAGMENT;
        d.id = id;
        d.bank = bank;
        d.entry = entry;
        return d;
    }

    /// Points the first shader at the parameter and texture arrays.
    void withInputs()
    {
        // The pointers refer to the vectors' storage, so values edited in place stay visible, but
        // adding elements afterwards could leave both pointer and count stale. At least one shader
        // must exist.
        shaders[0].parameters = parameters.data();
        shaders[0].parameterCount = static_cast<uint32_t>(parameters.size());
        shaders[0].textures = textures.data();
        shaders[0].textureCount = static_cast<uint32_t>(textures.size());
    }

    MaterialShaders::Query query()
    {
        // The lambda captures this, so the Declaration must neither move nor die before discovery
        // is done. The record is filled in when asked, not here, so edits made after query() still
        // count.
        return [this](uint32_t version) -> const SVMaterialShaderCatalog* {
            // Logged before the lookup, so refused versions show up in the list too.
            asked.push_back(version);
            if (std::find(answers.begin(), answers.end(), version) == answers.end())
                return nullptr;
            record.size = recordSize;
            // A nonzero override lets the record claim a version other than the one asked, such as
            // 2 in reply to 3.
            record.version = recordVersion ? recordVersion : version;
            record.reserved = reserved;
            record.moduleId = moduleId.c_str();
            record.shaders = nullShaders ? nullptr : shaders.data();
            record.count = static_cast<uint32_t>(shaders.size());
            // The same record object is handed out each time, so a later answer overwrites an
            // earlier one.
            return &record;
        };
    }
};

/// A project folder with one shader bank file, "Library/Paints.metallib".
class MaterialShaderDiscoveryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The bank has to exist on disk, because discovery rejects a path that is missing or names
        // a folder.
        fs::create_directories(folder.path() / "Library");
        std::ofstream(folder.path() / "Library" / "Paints.metallib") << "SOLVARIN-SHADER-LIBRARY 1\nend\n";
    }

    // Builds a module entry without a "location", so the binary path is taken relative to the
    // project folder. Passing another id keeps the entry in step with a Declaration whose moduleId
    // was changed.
    json entry(const std::string& moduleId = "game") const
    {
        return {{"id", moduleId}, {"shaderLibraries", json::array({{{"id", "Paints"}, {"binary", "Library/Paints.metallib"}}})}};
    }

    /// The message `discover` throws, "" when it accepts.
    std::string discover(Declaration& declaration, const json& module)
    {
        try {
            MaterialShaders::discover(declaration.query(), folder.path().string(), module, catalog);
            return "";
        } catch (const std::runtime_error& error) {
            // Only std::runtime_error becomes a message; another exception type escapes and fails
            // the test, so a JSON library error can't pass for a rejection.
            return error.what();
        }
    }

    TempFolder folder;
    // GoogleTest builds a new fixture for each test, so the catalog starts empty there but
    // persists across loops inside one test.
    MaterialShaderCatalog catalog;
};

// Each row makes a small edit to a valid declaration or entry and names the exact message
// expected. Since the messages differ, the rows also pin the order of some checks: an overlong id
// that lacks the module prefix must be reported as a bad identifier, not as a bad namespace.
TEST_F(MaterialShaderDiscoveryTest, DeclarationsAreCheckedWithTheCatalogMessages)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // One character over the limit, and without the "game." prefix.
    const std::string id161(161, 'a');
    // "game." is 5 characters, so 155 more reach exactly 160, the longest id accepted.
    const std::string id160 = "game." + std::string(155, 'a');
    using Edit = std::function<void(Declaration&, json&)>;
    // The edit runs on a fresh declaration and entry; an empty message means discovery must accept
    // the result.
    struct Case {
        const char* name;
        Edit edit;
        const char* message;
    };
    // Blend modes depend on the version that answered: 1 is refused by version 1 and accepted by
    // version 2, 2 is refused by version 2 and accepted by version 3, and 3 is refused even there.
    // In "version 3 answered as 2" version 2 is available too, yet the mismatched record is an
    // error rather than a reason to ask further. The names "gam" and "gamewater" show that the
    // module id is compared whole and that the dot after it is required.
    const std::vector<Case> cases = {
        {"plain", [](Declaration&, json&) {}, ""},
        {"transparent by version 1", [](Declaration& d, json&) { d.answers = {1}; d.shaders[0].blendMode = 1; },
            "Invalid material shader layout"},
        {"transparent by version 2", [](Declaration& d, json&) { d.answers = {2}; d.shaders[0].blendMode = 1; }, ""},
        {"masked by version 2", [](Declaration& d, json&) { d.answers = {2}; d.shaders[0].blendMode = 2; },
            "Invalid material shader layout"},
        {"masked by version 3", [](Declaration& d, json&) { d.shaders[0].blendMode = 2; }, ""},
        {"blend mode 3", [](Declaration& d, json&) { d.shaders[0].blendMode = 3; }, "Invalid material shader layout"},
        {"no version answers", [](Declaration& d, json&) { d.answers = {}; }, "Invalid material shader ABI"},
        {"version 3 answered as 2", [](Declaration& d, json&) { d.answers = {3, 2}; d.recordVersion = 2; },
            "Invalid material shader ABI"},
        {"record size 33", [](Declaration& d, json&) { d.recordSize = 33; }, "Invalid material shader ABI"},
        {"reserved 1", [](Declaration& d, json&) { d.reserved = 1; }, "Invalid material shader ABI"},
        {"count without shaders", [](Declaration& d, json&) { d.nullShaders = true; }, "Invalid material shader ABI"},
        {"version 1 alone answers", [](Declaration& d, json&) { d.answers = {1}; }, ""},
        {"module id of another module", [](Declaration& d, json&) { d.moduleId = "gam"; }, "Invalid material shader ABI"},
        {"65 shaders", [](Declaration& d, json&) {
             d.shaders.assign(65, d.shaders[0]);
         }, "Invalid material shader ABI"},
        {"no shaders", [](Declaration& d, json&) { d.shaders.clear(); }, ""},
        {"shader library list not an array", [](Declaration&, json& m) { m["shaderLibraries"] = json::object(); },
            "Invalid shader bank list"},
        {"bundle outside an application", [](Declaration&, json& m) { m["shaderLibraries"][0]["location"] = "bundle"; },
            "Invalid bundle material shader location"},
        {"unknown location", [](Declaration&, json& m) { m["shaderLibraries"][0]["location"] = "cloud"; },
            "Unknown material bank location"},
        {"absolute bank", [](Declaration&, json& m) { m["shaderLibraries"][0]["binary"] = "/etc/passwd"; },
            "Material shader bank must be relative"},
        {"empty bank", [](Declaration&, json& m) { m["shaderLibraries"][0]["binary"] = ""; },
            "Material shader bank must be relative"},
        {"bank above the project", [](Declaration&, json& m) { m["shaderLibraries"][0]["binary"] = "../Paints.metallib"; },
            "Missing/out-of-project material shader bank"},
        {"missing bank", [](Declaration&, json& m) { m["shaderLibraries"][0]["binary"] = "Library/None.metallib"; },
            "Missing/out-of-project material shader bank"},
        {"bank that is a folder", [](Declaration&, json& m) { m["shaderLibraries"][0]["binary"] = "Library"; },
            "Missing/out-of-project material shader bank"},
        {"duplicate bank", [](Declaration&, json& m) { m["shaderLibraries"].push_back(m["shaderLibraries"][0]); },
            "Duplicate shader bank"},
        {"descriptor size 71", [](Declaration& d, json&) { d.shaders[0].size = 71; }, "Invalid material shader layout"},
        {"version 0", [](Declaration& d, json&) { d.shaders[0].version = 0; }, "Invalid material shader layout"},
        {"kind 2", [](Declaration& d, json&) { d.shaders[0].kind = 2; }, "Invalid material shader layout"},
        {"65 parameters", [](Declaration& d, json&) {
             d.withInputs();
             // Set after withInputs(), which would otherwise put the real count back. The array
             // holds only two elements, so the count must be refused before the parameters are
             // read.
             d.shaders[0].parameterCount = 65;
         }, "Invalid material shader layout"},
        {"9 textures", [](Declaration& d, json&) {
             d.withInputs();
             // The texture array holds one element, so here too the limit has to be checked before
             // the elements are.
             d.shaders[0].textureCount = 9;
         }, "Invalid material shader layout"},
        {"parameters missing", [](Declaration& d, json&) { d.shaders[0].parameterCount = 1; },
            "Invalid material shader layout"},
        {"id of 161 characters", [id161](Declaration& d, json&) {
             // The string is stored first and its pointer taken from the stored copy, which lives
             // as long as the declaration.
             d.texts.push_back(id161);
             d.shaders[0].id = d.texts.back().c_str();
         }, "Invalid material shader identifier"},
        {"id of 160 characters", [id160](Declaration& d, json&) {
             d.texts.push_back(id160);
             d.shaders[0].id = d.texts.back().c_str();
         }, ""},
        {"id with a dash", [](Declaration& d, json&) { d.shaders[0].id = "game.deep-water"; },
            "Invalid material shader identifier"},
        {"entry of 65 characters", [](Declaration& d, json&) {
             d.texts.push_back(std::string(65, 'e'));
             // 65 characters is far below the 160 allowed for an id, so entry names have a shorter
             // limit of their own.
             d.shaders[0].entry = d.texts.back().c_str();
         }, "Invalid material shader identifier"},
        {"null bank", [](Declaration& d, json&) { d.shaders[0].bank = nullptr; }, "Invalid material shader identifier"},
        {"id without the module", [](Declaration& d, json&) { d.shaders[0].id = "gamewater"; },
            "Invalid material shader namespace/count"},
        {"id of another module", [](Declaration& d, json&) { d.shaders[0].id = "other.water"; },
            "Invalid material shader namespace/count"},
        {"id of the module alone", [](Declaration& d, json&) { d.shaders[0].id = "game"; },
            "Invalid material shader namespace/count"},
        {"undeclared bank", [](Declaration& d, json&) { d.shaders[0].bank = "Stones"; }, "Undeclared material shader bank"},
        {"parameters and textures", [](Declaration& d, json&) { d.withInputs(); }, ""},
        {"duplicate parameter", [](Declaration& d, json&) {
             d.parameters[1].name = "tint";
             d.withInputs();
         }, "Invalid material parameter"},
        {"parameter of 0 components", [](Declaration& d, json&) {
             // This row and the next step just outside the accepted range of 1 to 4 components.
             d.parameters[1].components = 0;
             d.withInputs();
         }, "Invalid material parameter"},
        {"parameter of 5 components", [](Declaration& d, json&) {
             d.parameters[0].components = 5;
             d.withInputs();
         }, "Invalid material parameter"},
        {"float2 defaults (1, 2, 0, 0)", [](Declaration& d, json&) {
             // Defaults beyond the component count must be 0. With 2 components, slots 2 and 3 are
             // spare, so (1, 2, 0, 0) passes and (1, 2, 3, 0) fails on slot 2.
             d.parameters[0] = {"tint", 2, {1, 2, 0, 0}, 0};
             d.withInputs();
         }, ""},
        {"float2 defaults (1, 2, 3, 0)", [](Declaration& d, json&) {
             d.parameters[0] = {"tint", 2, {1, 2, 3, 0}, 0};
             d.withInputs();
         }, "Invalid parameter default"},
        {"NaN default", [kNaN](Declaration& d, json&) {
             // "tint" has four components, so slot 3 is in use and the row fails because the value
             // is NaN, not because a spare slot is filled.
             d.parameters[0].defaults[3] = kNaN;
             d.withInputs();
         }, "Invalid parameter default"},
        {"texture flags 5", [](Declaration& d, json&) {
             // Flags 5 is 4 + 1 and is refused, while 6, which is 4 + 2, is accepted. Flags 7 adds
             // the 1 back and is refused again, so bit 4 can't be combined with bit 1.
             d.textures[0].flags = 5;
             d.withInputs();
         }, "Invalid material texture layout"},
        {"texture flags 6", [](Declaration& d, json&) {
             d.textures[0].flags = 6;
             d.withInputs();
         }, ""},
        {"texture flags 7", [](Declaration& d, json&) {
             d.textures[0].flags = 7;
             d.withInputs();
         }, "Invalid material texture layout"},
        {"sampler 4", [](Declaration& d, json&) {
             // One past the accepted samplers; the default texture uses 2.
             d.textures[0].sampler = 4;
             d.withInputs();
         }, "Invalid material texture layout"},
        {"texture named like a parameter", [](Declaration& d, json&) {
             // "gloss" is already the second parameter, so parameters and textures share one set
             // of names.
             d.textures[0].name = "gloss";
             d.withInputs();
         }, "Invalid material texture layout"},
        {"duplicate shader id", [](Declaration& d, json&) { d.shaders.push_back(d.shaders[0]); },
            "Duplicate material shader ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Declaration declaration;
        json module = entry();
        c.edit(declaration, module);
        // Accepted rows leave "game.water" behind, and the next row would then meet it as a
        // duplicate id.
        catalog.clear();
        EXPECT_EQ(discover(declaration, module), c.message);
    }
}

// Discovery asks for version 3, then 2, then 1, and stops at the first record it gets. With
// answers {2, 1} the log must read {3, 2}, so version 1 is not asked once 2 has replied.
TEST_F(MaterialShaderDiscoveryTest, VersionsAreAskedFromThreeDownAndTheFirstAnswerStands)
{
    struct Case {
        std::vector<uint32_t> answers;
        std::vector<uint32_t> asked;
    };
    for (const Case& c : std::vector<Case> {{{3, 2, 1}, {3}}, {{2, 1}, {3, 2}}, {{1}, {3, 2, 1}}, {{}, {3, 2, 1}}}) {
        SCOPED_TRACE(c.asked.size());
        Declaration declaration;
        declaration.answers = c.answers;
        catalog.clear();
        // The returned message is ignored on purpose: with no answers at all discovery throws, but
        // only the versions asked matter here.
        discover(declaration, entry());
        EXPECT_EQ(declaration.asked, c.asked);
    }
}

TEST_F(MaterialShaderDiscoveryTest, ADefinitionCopiesTheDeclarationAndOutlivesIt)
{
    // The definition stores a resolved path, so the expected one is resolved the same way; a
    // temporary folder may be reached through a symbolic link.
    const std::string bank = fs::weakly_canonical(folder.path() / "Library" / "Paints.metallib").string();
    {
        // The inner scope destroys the declaration, with its record and descriptor arrays, before
        // the catalog is read. A definition that kept pointers into those arrays would then read
        // freed memory.
        Declaration declaration;
        declaration.shaders[0].version = 7;
        // Needs version 3, which the declaration answers by default.
        declaration.shaders[0].blendMode = 2;
        declaration.withInputs();
        // Growing the shader vector may move the descriptors, but the parameter and texture arrays
        // they point at stay where they are. This shader is declared last, yet the catalog must
        // list it first.
        declaration.shaders.push_back(Declaration::shader("game.ash", "Paints", "Ash"));
        ASSERT_EQ(discover(declaration, entry()), "");
    }
    // Stops the test here if the count is wrong, because the lines below dereference the first
    // entry and look up the other.
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog.begin()->first, "game.ash") << "byte-wise order";
    const MaterialShaderDefinition& water = *catalog.at("game.water");
    EXPECT_EQ(water.library, bank);
    EXPECT_EQ(water.entry, "Water");
    EXPECT_EQ(water.version, 7u);
    EXPECT_EQ(water.blendMode, 2u);
    ASSERT_EQ(water.parameters.size(), 2u);
    EXPECT_EQ(water.parameters[1].name, "gloss");
    // "tint" takes four 4-byte floats, so "gloss" starts at byte 16.
    EXPECT_EQ(water.parameters[1].offset, 16u);
    EXPECT_EQ(water.parameters[1].components, 1u);
    EXPECT_EQ(water.parameters[1].defaults[0], 0.5f);
    ASSERT_EQ(water.textures.size(), 1u);
    EXPECT_EQ(water.textures[0].name, "albedo");
    // The index is the texture's position in the declared array, which has no field for it.
    EXPECT_EQ(water.textures[0].index, 0u);
    EXPECT_EQ(water.textures[0].flags, 1u);
    EXPECT_EQ(water.textures[0].sampler, 2u);
}

TEST_F(MaterialShaderDiscoveryTest, NoEntryPointAddsNothingAndTheProjectHoldsAtMost256)
{
    // An empty query stands for a module without the entry point. The call bypasses the helper, so
    // an exception would fail the test instead of becoming a string.
    MaterialShaders::discover({}, folder.path().string(), entry(), catalog);
    EXPECT_TRUE(catalog.empty());

    // Four modules of 64 fill the catalog; the next module's first shader is the 257th.
    std::vector<std::string> ids;
    // The modules are m0 to m4 with ids such as "m0.s0" to "m0.s63", and the catalog is not
    // cleared between them. 4 x 64 = 256 shaders fit.
    for (int m = 0; m < 5; ++m) {
        Declaration declaration;
        declaration.moduleId = "m" + std::to_string(m);
        declaration.shaders.clear();
        for (int i = 0; i < 64; ++i)
            declaration.texts.push_back(declaration.moduleId + ".s" + std::to_string(i));
        // A second loop, because c_str() is safe to keep only once texts has stopped growing;
        // short strings hold their characters inside the object and would move with it.
        for (const std::string& id : declaration.texts)
            declaration.shaders.push_back(Declaration::shader(id.c_str(), "Paints", "Main"));
        SCOPED_TRACE(m);
        // The ids of m4 carry the right prefix, so the message that covers both namespace and
        // count can only be about the count.
        EXPECT_EQ(discover(declaration, entry(declaration.moduleId)), m < 4 ? "" : "Invalid material shader namespace/count");
    }
    // The refused module must leave the catalog at its limit with nothing extra.
    EXPECT_EQ(catalog.size(), 256u);
}

// For location "bundle" the path is resolved against the folder that contains GameData, not
// against GameData itself. The project folder therefore has to lie in an application's
// Contents/Resources; the plain temporary folder is refused in the table above.
TEST_F(MaterialShaderDiscoveryTest, BundleBanksLieInTheApplicationResources)
{
    TempFolder app;
    const fs::path gameData = app.path() / "Game.app" / "Contents" / "Resources" / "GameData";
    fs::create_directories(gameData);
    // Placed beside GameData, so a lookup below the project folder would find nothing.
    fs::create_directories(gameData.parent_path() / "Shaders");
    std::ofstream(gameData.parent_path() / "Shaders" / "Paints.metallib") << "SOLVARIN-SHADER-LIBRARY 1\nend\n";
    const json module = {{"id", "game"},
        {"shaderLibraries", json::array({{{"id", "Paints"}, {"location", "bundle"}, {"binary", "Shaders/Paints.metallib"}}})}};
    Declaration declaration;
    // Calls discovery directly, because the helper always passes the fixture's own folder.
    MaterialShaders::discover(declaration.query(), gameData.string(), module, catalog);
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog.begin()->second->library,
        fs::weakly_canonical(gameData.parent_path() / "Shaders" / "Paints.metallib").string());
}

TEST(MaterialShaderPredicates, IdentifiersHoldOnlyTheirCharactersUpToTheLimit)
{
    EXPECT_FALSE(MaterialShaders::identifier("", 6));
    // "a.b_C9" has exactly 6 characters, so it passes at a limit of 6 and fails at 5: the limit is
    // inclusive.
    EXPECT_TRUE(MaterialShaders::identifier("a.b_C9", 6));
    EXPECT_FALSE(MaterialShaders::identifier("a.b_C9", 5));
    // Three characters are well within the limit, so the dash alone is the reason for the refusal.
    EXPECT_FALSE(MaterialShaders::identifier("a-b", 6));
}

// The three predicates are not a complete split: a dithered opaque material, or a transparent one
// without a binding, satisfies none of them. Callers can't infer one answer from the other two
// being false.
TEST(MaterialShaderPredicates, ProjectModesNeedABindingAndOpaqueNeedsAnUntouchedSurface)
{
    struct Case {
        const char* name;
        int32_t renderMode;
        float alpha;
        bool dither;
        bool bound;
        bool opaque, transparent, masked;
    };
    const std::vector<Case> cases = {
        {"plain opaque", Material::kOpaque, 1.0f, false, false, true, false, false},
        {"alpha just below 1", Material::kOpaque, 0.999f, false, false, false, false, false},
        {"dithered", Material::kOpaque, 1.0f, true, false, false, false, false},
        {"transparent without binding", Material::kTransparent, 0.5f, false, false, false, false, false},
        {"transparent with binding", Material::kTransparent, 0.5f, false, true, false, true, false},
        {"masked with binding", Material::kCutout, 1.0f, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material material("M");
        material.renderMode = c.renderMode;
        material.albedo.w = c.alpha;
        material.ditherEnabled = c.dither;
        // A default-constructed binding is enough, so its presence decides here, not its content.
        if (c.bound)
            material.setProjectShader(std::make_shared<MaterialShaderBinding>());
        EXPECT_EQ(MaterialShaders::opaque(material), c.opaque);
        EXPECT_EQ(MaterialShaders::projectTransparent(material), c.transparent);
        EXPECT_EQ(MaterialShaders::projectMasked(material), c.masked);
    }
}

} // namespace
