/*
 * Exercises how a material's project shader record is parsed, written back and checked ahead of a
 * scene load. The tests all start from one valid record and then edit it or use it as it is.
 * ParseProjectMaterialShader turns a record into a binding, the binding is set on a Material, and
 * the serialize functions turn it back into JSON. Passing no loader leaves textures null and keeps
 * image references as text, so parsing rules can be tested without image files. Cooked writes also
 * depend on a catalog bound through ModuleHost, which has to be unbound when the test is done.
 */
#include "Serialization/Records/ProjectShaderRecords.h"

#include "Support/AssetProjectFixture.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Serialization/Records/MaterialRecords.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Support/GPUTestContext.h"

#include <functional>
#include <stdexcept>

using namespace Solvarin;
using namespace Solvarin::SceneSerialization;

namespace {

using ProjectShaderRecords = AssetProjectTest;

// Builds a new object on each call, so a test can edit its copy freely. The tint values 1, 0.5 and
// 0.25 are exact in binary floating point, which lets a record that went through float be compared
// for equality.
json validRecord()
{
    return {{"id", "game.water"}, {"version", 2}, {"parameters", {{"tint", {1, 0.5, 0.25, 1}}}},
        {"images", {{"ripples", {{"flags", 4}, {"image", {{"path", "Water/ripples.png"}, {"guid", "x"}}}}}}}};
}

// Reduces a parse to one string that a table can compare: the message of a runtime_error, the word
// "json" for errors raised by the JSON library, and empty text on success. json::exception does
// not derive from runtime_error, so it needs its own handler, and its library wording is not
// compared.
std::string parseError(const json& record)
{
    try {
        ParseProjectMaterialShader(record, nullptr);
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const json::exception&) {
        return "json";
    }
    return "";
}

TEST_F(ProjectShaderRecords, RecordsBreakingALimitFailWithTheirText)
{
    struct Case {
        const char* what;
        // A std::function rather than a plain pointer, because some edits capture the oversized
        // objects built below.
        std::function<void(json&)> edit;
        // Empty means the record must be accepted. "json" marks a required key, id or flags, whose
        // absence surfaces as a library error.
        const char* error;
    };
    // 65 well-formed entries, so only their number can be the reason for refusal. The 9 images
    // below follow the same idea.
    json manyParameters = json::object();
    for (int i = 0; i < 65; ++i)
        manyParameters["p" + std::to_string(i)] = {0, 0, 0, 0};
    json manyImages = json::object();
    for (int i = 0; i < 9; ++i)
        manyImages["i" + std::to_string(i)] = {{"flags", 0}, {"image", "a.png"}};
    // 159 letters plus the dot make 160 characters, which is accepted; appending "b" gives 161,
    // which is not. The dot is there because an id without one fails with the same message and
    // would hide the length check.
    const std::string longId = std::string(159, 'a') + ".";

    // 4294967296 is 2^32, one more than 32 unsigned bits can hold, so it must be refused and not
    // wrap to 0. Version 1.0 and flags 1.0 are whole numbers but still refused, because a JSON
    // float is not an integer. Flags 5 and 7 combine bit 4 with bit 1 and fail as a colour space
    // conflict, while 8 and -1 fail earlier as flags, with a different text.
    const Case cases[] = {
        {"valid", [](json&) {}, ""},
        {"version 1", [](json& r) { r["version"] = 1; }, ""},
        {"version as float", [](json& r) { r["version"] = 1.0; }, "Invalid project shader version"},
        {"version too large", [](json& r) { r["version"] = 4294967296ull; },
            "Invalid project shader version"},
        {"version 0", [](json& r) { r["version"] = 0; }, "Invalid project shader version"},
        {"version negative", [](json& r) { r["version"] = -1; }, "Invalid project shader version"},
        {"id of 160", [&](json& r) { r["id"] = longId; }, ""},
        {"id of 161", [&](json& r) { r["id"] = longId + "b"; }, "Invalid project material shader identity"},
        {"id without dot", [](json& r) { r["id"] = "water"; }, "Invalid project material shader identity"},
        {"id with dash", [](json& r) { r["id"] = "game.wa-ter"; },
            "Invalid project material shader identity"},
        {"id missing", [](json& r) { r.erase("id"); }, "json"},
        {"no parameters and images", [](json& r) { r.erase("parameters"), r.erase("images"); }, ""},
        {"65 parameters", [&](json& r) { r["parameters"] = manyParameters; },
            "Invalid project material payload"},
        {"9 images", [&](json& r) { r["images"] = manyImages; }, "Invalid project material payload"},
        {"parameters array", [](json& r) { r["parameters"] = json::array(); },
            "Invalid project material payload"},
        {"three numbers",
            [](json& r) {
                // Integers are allowed, as the "integers" case shows, so the count of three is the
                // only fault.
                r["parameters"]["tint"] = {1, 2, 3};
            },
            "Invalid project material parameter"},
        {"bad parameter name",
            [](json& r) {
                // The four numbers are good, which leaves the space in the name as the only fault.
                r["parameters"]["a b"] = {1, 2, 3, 4};
            },
            "Invalid project material parameter"},
        {"string element",
            [](json& r) {
                // Text is not converted, even when it spells a number.
                r["parameters"]["tint"] = {1, 2, 3, "4"};
            },
            "Invalid shader number"},
        {"beyond float",
            [](json& r) {
                // 1e39 is a finite double but lies above the largest float, about 3.4e38, so it
                // has to be caught before narrowing.
                r["parameters"]["tint"] = {1, 2, 3, 1e39};
            },
            "Invalid shader number"},
        {"integers",
            [](json& r) {
                r["parameters"]["tint"] = {1, 2, 3, 4};
            },
            ""},
        {"image not object", [](json& r) { r["images"]["ripples"] = "a.png"; },
            "Invalid project material image"},
        {"flags 5", [](json& r) { r["images"]["ripples"]["flags"] = 5; },
            "Invalid project image color space"},
        {"flags 7", [](json& r) { r["images"]["ripples"]["flags"] = 7; },
            "Invalid project image color space"},
        {"flags 8", [](json& r) { r["images"]["ripples"]["flags"] = 8; }, "Invalid texture flags"},
        {"flags -1", [](json& r) { r["images"]["ripples"]["flags"] = -1; }, "Invalid texture flags"},
        {"flags 1.0", [](json& r) { r["images"]["ripples"]["flags"] = 1.0; }, "Invalid texture flags"},
        {"image number", [](json& r) { r["images"]["ripples"]["image"] = 3; },
            "Invalid project texture reference"},
        {"guid number", [](json& r) { r["images"]["ripples"]["image"]["guid"] = 3; },
            "Invalid texture reference field"},
        {"long path", [](json& r) { r["images"]["ripples"]["image"] = std::string(4096, 'a'); },
            "Invalid texture path"},
        {"NUL in path", [](json& r) { r["images"]["ripples"]["image"] = std::string("a\0b", 3); },
            "Invalid texture path"},
        {"long cooked path",
            [](json& r) { r["images"]["ripples"]["image"]["cookedPath"] = std::string(4096, 'a'); },
            "Invalid texture reference field"},
        {"reference over limit",
            [](json& r) {
                // Path, guid and cookedPath stay below the 4096 characters refused in the cases
                // above, so no field check fires first. Together the four strings hold 16500
                // characters, and the limit on the whole reference is what fails.
                r["images"]["ripples"]["image"]
                    = {{"path", std::string(4000, 'a')}, {"guid", std::string(4000, 'b')},
                        {"cookedPath", std::string(4000, 'c')}, {"extra", std::string(4500, 'd')}};
            },
            "Project texture reference exceeds limit"},
        {"flags missing", [](json& r) { r["images"]["ripples"].erase("flags"); }, "json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each case keeps one edit from leaking into the next.
        json record = validRecord();
        c.edit(record);
        EXPECT_EQ(parseError(record), c.error);
    }
}

TEST_F(ProjectShaderRecords, BindingReadsAndWritesBackUnchangedOutsideCooking)
{
    const auto binding = ParseProjectMaterialShader(validRecord(), nullptr);
    EXPECT_EQ(binding->id, "game.water");
    EXPECT_EQ(binding->version, 2u);
    EXPECT_EQ(binding->parameters.at("tint"), (std::array<float, 4> {1, 0.5f, 0.25f, 1}));
    const auto& ripples = binding->textures.at("ripples");
    EXPECT_EQ(ripples.flags, 4u);
    EXPECT_EQ(ripples.texture, nullptr);
    // The reference is kept as compact JSON text. The library sorts object keys, so guid comes
    // before path although the record lists path first.
    EXPECT_EQ(ripples.image, R"({"guid":"x","path":"Water/ripples.png"})");
    EXPECT_EQ(binding->resolvedDefinition, nullptr);

    Material material("Water");
    material.setProjectShader(binding);
    // Nothing resolved the shader, yet an uncooked write succeeds and needs no scene. JSON
    // comparison treats the integer 1 and the float 1.0 as equal, so tint still matches.
    EXPECT_EQ(SerializeProjectMaterialShader(material, false, nullptr), validRecord());

    json bare = {{"id", "game.water"}, {"version", 1}};
    material.setProjectShader(ParseProjectMaterialShader(bare, nullptr));
    // The writer emits both groups even when they are empty, so the expected record gains them
    // although the input had neither.
    bare["parameters"] = json::object();
    bare["images"] = json::object();
    EXPECT_EQ(SerializeMaterial(material, false, nullptr)["projectShader"], bare);
}

TEST_F(ProjectShaderRecords, ImagesLoadThroughTheLoaderWithTheirFlags)
{
    auto& gpu = GPU::Test::GPUTestContext::get();
    TextureLoader loader(gpu.device.get(), gpu.queue.get(), false);
    png("Water/ripples.png");
    json record = validRecord();
    record["images"]["ripples"]["image"] = {{"path", "Water/ripples.png"}};
    // The same file under a second name, with flag 1 where ripples has 4. One texture shared by
    // both uses could not satisfy the two srgb checks at the end.
    record["images"]["albedo"] = {{"flags", 1}, {"image", {{"path", "Water/ripples.png"}}}};
    const auto binding = ParseProjectMaterialShader(record, &loader);
    const auto& normal = binding->textures.at("ripples");
    const auto& colour = binding->textures.at("albedo");
    ASSERT_NE(normal.texture, nullptr);
    ASSERT_NE(colour.texture, nullptr);
    EXPECT_EQ(normal.texture->srgb, 0);
    EXPECT_EQ(colour.texture->srgb, 1);
}

TEST_F(ProjectShaderRecords, CookedWritesProveTheShaderFirst)
{
    Scene scene("Cooked");
    Material material("Water");
    material.setProjectShader(ParseProjectMaterialShader(validRecord(), nullptr));
    // Runs a cooked write with whatever catalog and material state is current. A write that throws
    // nothing is reported as a failure, so it cannot pass unnoticed.
    auto expectError = [&](const std::string& expected) {
        try {
            SerializeMaterial(material, true, &scene);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    };
    ModuleHost::ExecutionScope onSceneThread;
    // No catalog is bound yet, so the id cannot be resolved.
    expectError("Unavailable/incompatible project material shader: game.water");

    // Agrees with the record on id, version 2 and the names tint and ripples, so that once it is
    // bound the remaining refusals come from later checks.
    auto definition = std::make_shared<MaterialShaderDefinition>();
    definition->id = "game.water";
    definition->version = 2;
    definition->parameters.push_back({"tint", 4, 0, {0, 0, 0, 1}});
    definition->textures.push_back({"ripples", 0, 4, 0});
    auto catalog = std::make_shared<MaterialShaderCatalog>();
    (*catalog)["game.water"] = definition;
    ModuleHost::bindMaterialShaders(scene.getUUID().value(), catalog);

    material.albedo.w = 0.5f; // an opaque shader needs full alpha
    // The text equals that of a missing shader. Only the different message after albedo.w returns
    // to 1 shows that alpha was the cause here.
    expectError("Unavailable/incompatible project material shader: game.water");
    material.albedo.w = 1.0f;
    // No renderer in this process: the pipelines cannot be proven.
    expectError("Project material shader failed native pipeline preflight: game.water");
    // The binding is made through a static call and keyed by the scene's UUID, so it is cleared
    // here and not left behind for other tests.
    ModuleHost::bindMaterialShaders(scene.getUUID().value(), nullptr);
}

TEST_F(ProjectShaderRecords, ValidationChecksShadersAndInstanceBatches)
{
    json bad = validRecord();
    bad["version"] = 0;
    const json batch = {{"material", json::object()}, {"mesh", json::object()},
        {"instances", {json(std::vector<double>(16, 1.0))}}};
    // Adds or replaces one field in a copy of the good batch, so each refused case differs from
    // the accepted one in that field alone.
    auto instancedWith = [&](const char* key, json value) {
        json changed = batch;
        changed[key] = std::move(value);
        return json {{"InstancedMeshRenderer", {{"batches", {changed}}}}};
    };
    struct Case {
        const char* what;
        json components;
        bool accepted;
    };
    // Unknown shapes are let through where no shader can be found: a non-object, a materials value
    // that is not an array, a null material. Instanced renderers are held to a stricter form,
    // where batches and mesh must exist, flags must be booleans and an instance needs 16 numbers
    // within float range.
    const Case cases[] = {
        {"not an object", json::array(), true},
        {"renderer materials not an array", {{"MeshRenderer", {{"materials", 3}}}}, true},
        {"good shader", {{"MeshRenderer", {{"materials", {{{"projectShader", validRecord()}}, nullptr}}}}},
            true},
        {"bad shader", {{"MeshRenderer", {{"materials", {{{"projectShader", bad}}}}}}}, false},
        {"bad skinned shader", {{"SkinnedMeshRenderer", {{"materials", {{{"projectShader", bad}}}}}}}, false},
        {"batch", {{"InstancedMeshRenderer", {{"batches", {batch}}}}}, true},
        {"no batches", {{"InstancedMeshRenderer", json::object()}}, false},
        {"enabled not bool", {{"InstancedMeshRenderer", {{"batches", json::array()}, {"enabled", 1}}}},
            false},
        {"15 numbers", instancedWith("instances", {json(std::vector<double>(15, 1.0))}), false},
        {"beyond float", instancedWith("instances", {json(std::vector<double>(16, 1e39))}), false},
        {"shadow flag not bool", instancedWith("castShadows", "yes"), false},
        {"no mesh",
            {{"InstancedMeshRenderer",
                {{"batches", {json {{"material", json::object()}, {"instances", json::array()}}}}}}},
            false},
        {"batch shader", instancedWith("material", {{"projectShader", bad}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ValidateProjectMaterialRecords(c.components), c.accepted);
    }
}

TEST_F(ProjectShaderRecords, BadShaderFailsTheLoadBeforeTheSceneChanges)
{
    Scene scene("Kept");
    Entity* kept = scene.createEntity("Survivor");
    ASSERT_NE(kept, nullptr);
    json bad = validRecord();
    bad["id"] = "nodot";
    // The faulty shader sits on the second entity. A loader that checked records while creating
    // entities would already have changed the scene when it reached B.
    const json document = {{"version", 1}, {"name", "Other"},
        {"entities",
            {{{"uuid", "1"}, {"name", "A"}, {"components", json::object()}},
                {{"uuid", "2"}, {"name", "B"},
                    {"components", {{"MeshRenderer", {{"materials", {{{"projectShader", bad}}}}}}}}}}}};
    EXPECT_FALSE(SceneSerializer::DeserializeScene(&scene, document.dump()));
    ASSERT_EQ(scene.getEntities().size(), 1u);
    // Comparing the pointer shows that the entity was left in place, not removed and created again
    // under the same name.
    EXPECT_EQ(scene.getEntities().front().get(), kept);
}

} // namespace
