// "projectShader" records: strict reading, writing with the runtime-cooked
// proof, and the validation pass that runs before a read touches the scene.
#include "Serialization/Records/ProjectShaderRecords.h"

#include "Core/Json/DocumentValues.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialShaderBinding.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"
#include "Rendering/Materials/MaterialShaders.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Scene.h"
#include "Serialization/AssetReferences.h"
#include "Serialization/Cooked/CookedTexturePaths.h"
#include "Serialization/SceneSerializerHooks.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace Solvarin::SceneSerialization {
namespace {

// Turns "projectShader" JSON into shader bindings and back, refusing malformed input by exception.
// Parsing builds a fresh binding and returns it only when every field has passed, so a failed read
// leaves nothing half filled. Validation runs the same parser with a null loader, which applies
// the same checks without loading textures, and turns exceptions into a false result. Writing for
// a cooked runtime first proves that the shader is available, matches the material and can build
// its pipelines.
[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

// Shader ids need at least one dot: "game.water" passes this test and "water" does not.
bool hasDot(const std::string& text)
{
    return text.find('.') != std::string::npos;
}

// A string of a texture reference: bounded and free of NUL characters.
bool validReferenceString(const std::string& text)
{
    return text.size() <= kMaxProjectImagePathBytes && text.find('\0') == std::string::npos;
}

uint32_t readVersion(const json& value)
{
    if (!value.is_number_integer())
        fail("Invalid project shader version");
    // The signed test comes first and also stops huge unsigned values, which turn negative in the
    // conversion: 18446744073709551615 becomes -1. The second test stops 4294967296 and above, so
    // the cast below cannot lose bits.
    if (value.get<int64_t>() < 1 || value.get<uint64_t>() > 4294967295ull)
        fail("Invalid project shader version");
    return static_cast<uint32_t>(value.get<uint64_t>());
}

uint32_t readFlags(const json& value)
{
    if (!value.is_number_integer())
        fail("Invalid texture flags");
    if (value.is_number_unsigned() ? value.get<uint64_t>() >= 8
                                   : (value.get<int64_t>() < 0 || value.get<int64_t>() >= 8))
        fail("Invalid texture flags");
    const auto flags = static_cast<uint32_t>(value.get<int64_t>());
    // Bits 1 and 4 may not be set together, which rules out 5 (4+1) and 7 (4+2+1). The accepted
    // values are 0 to 4 and 6.
    if (flags == 5 || flags == 7)
        fail("Invalid project image color space");
    return flags;
}

void checkImageReference(const json& image)
{
    if (!image.is_string() && !image.is_object())
        fail("Invalid project texture reference");
    // The limit covers the serialized text of the whole reference, unknown keys included, because
    // that text is what the binding stores.
    if (image.dump().size() > kMaxProjectImageReferenceBytes)
        fail("Project texture reference exceeds limit");
    if (image.is_string()) {
        if (!validReferenceString(image.get_ref<const std::string&>()))
            fail("Invalid texture path");
        return;
    }
    // All three keys are optional, but one that is present must be a valid string.
    for (const char* key : {"path", "guid", "cookedPath"}) {
        const auto it = image.find(key);
        if (it == image.end())
            continue;
        if (!it->is_string() || !validReferenceString(it->get_ref<const std::string&>()))
            fail("Invalid texture reference field");
    }
}

bool isBoolIfPresent(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_boolean();
}

// An instance is a flat array of exactly 16 numbers, each finite as a float.
bool validInstance(const json& instance)
{
    if (!instance.is_array() || instance.size() != 16)
        return false;
    for (const json& number : instance) {
        if (!number.is_number() || !DocumentValues::finiteFloat(number))
            return false;
    }
    return true;
}

// A missing or oddly shaped renderer or material list is passed over in silence. Only a bad
// "projectShader" is an error, and it leaves here as the parser's exception.
void validateMaterialArray(const json& components, const char* componentKey)
{
    const auto component = components.find(componentKey);
    if (component == components.end() || !component->is_object())
        return;
    const auto materials = component->find("materials");
    if (materials == component->end() || !materials->is_array())
        return;
    for (const json& element : *materials) {
        if (element.is_object() && element.contains("projectShader"))
            ParseProjectMaterialShader(element["projectShader"], nullptr);
    }
}

// Stricter than the material lists above: wrong structure gives false, while a bad shader record
// throws. The caller treats both as a refusal. Each batch needs an object "material", an array
// "instances" and either "mesh" or "meshRef".
bool validInstancedRenderer(const json& renderer)
{
    if (!renderer.is_object())
        return false;
    const auto batches = renderer.find("batches");
    if (batches == renderer.end() || !batches->is_array())
        return false;
    for (const char* key : {"enabled", "worldSpace", "portalManaged"})
        if (!isBoolIfPresent(renderer, key))
            return false;
    for (const json& batch : *batches) {
        if (!batch.is_object())
            return false;
        const auto material = batch.find("material");
        const auto instances = batch.find("instances");
        if (material == batch.end() || !material->is_object() || instances == batch.end()
            || !instances->is_array() || (!batch.contains("mesh") && !batch.contains("meshRef")))
            return false;
        if (!isBoolIfPresent(batch, "castShadows") || !isBoolIfPresent(batch, "receiveShadows"))
            return false;
        for (const json& instance : *instances)
            if (!validInstance(instance))
                return false;
        if (material->contains("projectShader"))
            ParseProjectMaterialShader((*material)["projectShader"], nullptr);
    }
    return true;
}

} // namespace

std::shared_ptr<const MaterialShaderBinding> ParseProjectMaterialShader(
    const json& record, TextureLoader* loader)
{
    auto binding = std::make_shared<MaterialShaderBinding>();
    binding->id = record.at("id").get<std::string>();
    binding->version = readVersion(record.at("version"));
    if (!MaterialShaders::identifier(binding->id, kMaxProjectShaderIdLength) || !hasDot(binding->id))
        fail("Invalid project material shader identity");

    // Missing payloads count as empty, but an explicit null is refused. The values are held in
    // locals because items() refers to the object it walks, so that object must outlive the loop.
    const json parameters = record.value("parameters", json::object());
    const json images = record.value("images", json::object());
    if (!parameters.is_object() || parameters.size() > kMaxProjectShaderParameters || !images.is_object()
        || images.size() > kMaxProjectShaderImages)
        fail("Invalid project material payload");

    for (const auto& [name, value] : parameters.items()) {
        if (!MaterialShaders::identifier(name, kMaxProjectShaderNameLength) || !value.is_array()
            || value.size() != 4)
            fail("Invalid project material parameter");
        std::array<float, 4> stored {};
        for (size_t i = 0; i < 4; ++i) {
            const json& element = value[i];
            if (!element.is_number())
                fail("Invalid shader number");
            const double number = element.get<double>();
            // The range is tested on the double, before the cast, because converting a double
            // outside float's range is undefined. For example, 3.4e38 passes and 3.5e38 is
            // refused.
            if (!std::isfinite(number) || std::fabs(number) > 3.4028234663852886e38)
                fail("Invalid shader number");
            stored[i] = static_cast<float>(number);
        }
        binding->parameters[name] = stored;
    }

    for (const auto& [name, value] : images.items()) {
        if (!MaterialShaders::identifier(name, kMaxProjectShaderNameLength) || !value.is_object())
            fail("Invalid project material image");
        const uint32_t flags = readFlags(value.at("flags"));
        const json& image = value.at("image");
        checkImageReference(image);

        MaterialShaderBinding::Texture entry;
        entry.flags = flags;
        // The reference text is kept even when no texture gets loaded, so the serializer can still
        // write the reference back.
        entry.image = image.dump();
        // With no loader the path stays empty and the texture unset, which is how validation
        // avoids loading files.
        const std::string path = loader ? ResolveTextureEntryPath(image) : std::string();
        if (!path.empty())
            entry.texture
                = LoadTexturePath(loader, path, (flags & 1u) != 0, (flags & 4u) != 0, (flags & 2u) ? 1 : 0);
        binding->textures[name] = std::move(entry);
    }
    return binding;
}

// Returns JSON null for a material without a project shader. The input material is not changed;
// the pipeline check works on a copy.
json SerializeProjectMaterialShader(const Material& material, bool runtimeCooked, Scene* scene)
{
    const std::shared_ptr<const MaterialShaderBinding>& binding = material.projectShader;
    if (!binding)
        return nullptr;

    if (runtimeCooked) {
        const auto materialShaders = SceneSerializerHooks::modules().materialShaders;
        const auto catalog
            = scene && materialShaders ? materialShaders(scene->getUUID().value()) : nullptr;
        std::shared_ptr<const MaterialShaderDefinition> definition;
        if (catalog) {
            if (const auto it = catalog->find(binding->id); it != catalog->end())
                definition = it->second;
        }
        // The null test must come first, since the next call dereferences the definition. A
        // missing scene, hook, catalog or catalog entry all end in this same exception.
        if (!definition || !MaterialShaders::compatible(material, *definition)
            || !MaterialShaders::resolve(binding, definition))
            throw std::runtime_error("Unavailable/incompatible project material shader: " + binding->id);

        const auto copy = std::make_shared<Material>(material);
        // Pipelines are prepared with both switches off and with each one on alone; the pair with
        // both on is not tried. One failure stops the write.
        const bool variants[3][2] = {{false, false}, {true, false}, {false, true}};
        for (const auto& variant : variants) {
            if (!PrepareProjectMaterialPipeline(scene, copy, variant[0], variant[1]))
                throw std::runtime_error(
                    "Project material shader failed native pipeline preflight: " + binding->id);
        }
    }

    json parameters = json::object();
    for (const auto& [name, value] : binding->parameters)
        parameters[name]
            = json::array({double(value[0]), double(value[1]), double(value[2]), double(value[3])});

    json images = json::object();
    for (const auto& [name, entry] : binding->textures) {
        // A loaded texture takes priority over the stored text. Text that does not parse gives
        // null instead of an exception, as does an entry with neither.
        json ref;
        if (entry.texture) {
            ref = SerializeTextureRef(entry.texture);
        } else if (!entry.image.empty()) {
            ref = json::parse(entry.image, nullptr, false);
            if (ref.is_discarded())
                ref = nullptr;
        }
        // A cooked write needs the loaded texture, because the cooked path is built from its path
        // and flags. The flag bits must be read as in ParseProjectMaterialShader: 6 gives false,
        // true, true here.
        if (runtimeCooked) {
            if (!entry.texture)
                throw std::runtime_error("Missing project material texture: " + name);
            const std::string cooked = BuildCookedTextureRelativePathVariant(entry.texture->path,
                (entry.flags & 1u) != 0, (entry.flags & 4u) != 0, (entry.flags & 2u) != 0);
            // Only an object can hold the extra key, so a reference in string form is written
            // without a cooked path.
            if (ref.is_object() && !cooked.empty())
                ref["cookedPath"] = cooked;
        }
        images[name] = json {{"flags", entry.flags}, {"image", std::move(ref)}};
    }

    return json {{"id", binding->id}, {"version", binding->version}, {"parameters", std::move(parameters)},
        {"images", std::move(images)}};
}

// True means nothing objectionable was found, which includes components that are not an object and
// those with no renderer records. It only reads the JSON and discards the parsed bindings.
bool ValidateProjectMaterialRecords(const json& components)
{
    if (!components.is_object())
        return true;
    try {
        validateMaterialArray(components, "MeshRenderer");
        validateMaterialArray(components, "SkinnedMeshRenderer");
        const auto instanced = components.find("InstancedMeshRenderer");
        if (instanced == components.end())
            return true;
        return validInstancedRenderer(*instanced);
    } catch (...) {
        // Exceptions from the parser and from the JSON library, such as a missing "id", end here
        // as a plain refusal, so the reason text is lost to the caller.
        return false;
    }
}

} // namespace Solvarin::SceneSerialization
