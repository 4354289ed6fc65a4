/*
 * Turns the material shader records that a module hands over into checked catalog entries.
 * discover settles on an interface version, checks the record against the module's declared id,
 * builds the bank table once, then sends each descriptor through readShader before adding the
 * result. The helpers copy module text into owned strings and throw at the first violation. The
 * functions at the end sort a material by its render mode, and opaque borrows the blend rules of
 * compatible.
 */
#include "Rendering/Materials/MaterialShaders.h"

#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Materials/Material.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uint32_t kMaxShadersPerModule = 64;
constexpr size_t kMaxProjectShaders = 256;
constexpr uint32_t kMaxParameters = 64;
constexpr uint32_t kMaxTextures = 8;
constexpr size_t kMaxIdLength = 160;
constexpr size_t kMaxNameLength = 64;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// Module memory: read no further than one byte past the limit, so an unterminated text cannot run on.
std::string moduleText(const char* text, size_t maxLength)
{
    if (!text)
        fail("Invalid material shader identifier");
    // With a limit of 64, a 65-character name gives a 65-character copy, which identifier then
    // refuses. Copying only 64 characters would cut the name short and let it pass.
    const std::string value(text, strnlen(text, maxLength + 1));
    if (!MaterialShaders::identifier(value, maxLength))
        fail("Invalid material shader identifier");
    return value;
}

// Bit 0 is the one resolve compares with a texture's sRGB state. The value 5, bit 2 together with
// bit 0, is refused, while 4 and 6 pass.
bool validTextureFlags(uint32_t flags)
{
    return flags <= 4 || flags == 6;
}

// The declared banks of one module by id: absolute paths confined to their base folder.
std::map<std::string, std::string> readBanks(const std::string& projectRoot, const json& module)
{
    // A module without the key simply has no banks. That becomes an error only when one of its
    // shaders names a bank, because readShader then finds no match.
    const json banks = module.contains("shaderLibraries") ? module.at("shaderLibraries") : json::array();
    if (!banks.is_array())
        fail("Invalid shader bank list");
    std::map<std::string, std::string> out;
    for (const json& bank : banks) {
        const fs::path root = fs::weakly_canonical(projectRoot);
        const std::string location = bank.value("location", std::string("project"));
        fs::path base;
        if (location == "bundle") {
            // A bundled project has to sit at Contents/Resources/GameData. The base becomes
            // Resources, one level above the project root, so a bank may lie beside GameData.
            const fs::path resources = root.parent_path();
            if (root.filename() != "GameData" || resources.filename() != "Resources"
                || resources.parent_path().filename() != "Contents")
                fail("Invalid bundle material shader location");
            base = resources;
        } else if (location == "project") {
            base = root;
        } else {
            fail("Unknown material bank location");
        }
        const fs::path binary(bank.value("binary", std::string()));
        // Joining an absolute path with the / operator would discard base, so such a path is
        // refused before the join.
        if (binary.empty() || binary.has_root_directory())
            fail("Material shader bank must be relative");
        const fs::path path = fs::weakly_canonical(base / binary);
        // Dot segments and existing symlinks are already resolved here, so the comparison sees the
        // real target. With base /p, the binary ../x/a becomes /x/a, whose relative form starts
        // with ".." and is refused. The error_code overload makes a failed file query count as
        // "not a file" instead of throwing.
        const fs::path relative = path.lexically_relative(base);
        std::error_code ec;
        if (relative.empty() || *relative.begin() == ".." || !fs::is_regular_file(path, ec))
            fail("Missing/out-of-project material shader bank");
        if (!out.emplace(bank.at("id").get<std::string>(), path.string()).second)
            fail("Duplicate shader bank");
    }
    return out;
}

// Copies one descriptor into a definition that owns its strings and arrays, so the result does not
// point back into module memory. allowedBlend follows from the interface version found by
// discover, and catalogSize is the catalog's size before this shader is added.
std::shared_ptr<MaterialShaderDefinition> readShader(const SVMaterialShaderDescriptor& d, uint32_t allowedBlend,
    const std::string& moduleId, const std::map<std::string, std::string>& banks, size_t catalogSize)
{
    // The counts are bounded and null arrays refused up front, because the loops below index both
    // arrays without further checks.
    if (d.size != sizeof(SVMaterialShaderDescriptor) || d.version == 0 || d.kind != SV_MATERIAL_SHADER_KIND_FRAGMENT
        || d.blendMode > allowedBlend || d.parameterCount > kMaxParameters || d.textureCount > kMaxTextures
        || (d.parameterCount > 0 && !d.parameters) || (d.textureCount > 0 && !d.textures))
        fail("Invalid material shader layout");

    auto definition = std::make_shared<MaterialShaderDefinition>();
    definition->id = moduleText(d.id, kMaxIdLength);
    definition->entry = moduleText(d.entry, kMaxNameLength);
    definition->version = d.version;
    definition->blendMode = d.blendMode;
    // The dot is part of the prefix: module "game" may declare "game.water" but not
    // "gameplus.water".
    const std::string prefix = moduleId + ".";
    if (definition->id.compare(0, prefix.size(), prefix) != 0 || catalogSize >= kMaxProjectShaders)
        fail("Invalid material shader namespace/count");
    const auto bank = banks.find(moduleText(d.bank, kMaxNameLength));
    if (bank == banks.end())
        fail("Undeclared material shader bank");
    definition->library = bank->second;

    // Parameters and textures share one namespace.
    std::set<std::string> names;
    for (uint32_t i = 0; i < d.parameterCount; ++i) {
        const SVMaterialParameterDescriptor& p = d.parameters[i];
        MaterialShaderDefinition::Parameter parameter;
        parameter.name = moduleText(p.name, kMaxNameLength);
        // Names must be unique across both loops, since the texture loop inserts into the same
        // set.
        if (!names.insert(parameter.name).second || p.components < 1 || p.components > 4)
            fail("Invalid material parameter");
        // Components beyond the declared count must default to zero. With two components, {1, 2,
        // 0, 0} passes and {1, 2, 3, 0} fails; resolve applies the same rule to values set by a
        // material.
        for (uint32_t c = 0; c < 4; ++c) {
            if (!std::isfinite(p.defaults[c]) || (c >= p.components && p.defaults[c] != 0.0f))
                fail("Invalid parameter default");
            parameter.defaults[c] = p.defaults[c];
        }
        parameter.components = p.components;
        // Each parameter takes a full four-float row whatever its component count, so the third
        // one starts at byte 32. resolve fills the block in this order and validateReflection
        // expects 16 bytes per parameter.
        parameter.offset = 16 * i;
        definition->parameters.push_back(std::move(parameter));
    }
    for (uint32_t i = 0; i < d.textureCount; ++i) {
        const SVMaterialTextureDescriptor& t = d.textures[i];
        MaterialShaderDefinition::Texture texture;
        texture.name = moduleText(t.name, kMaxNameLength);
        if (!names.insert(texture.name).second || !validTextureFlags(t.flags) || t.sampler > 3)
            fail("Invalid material texture layout");
        // The position in the declaration is the texture slot, the range validateReflection checks
        // against.
        texture.index = i;
        texture.flags = t.flags;
        texture.sampler = t.sampler;
        definition->textures.push_back(std::move(texture));
    }
    return definition;
}

} // namespace

void MaterialShaders::discover(
    const Query& query, const std::string& projectRoot, const json& module, MaterialShaderCatalog& catalog)
{
    if (!query)
        return;
    const SVMaterialShaderCatalog* record = nullptr;
    uint32_t version = 3;
    // Newest version first: a module offering 1 and 2 returns null for 3 and a record for 2, and
    // the loop stops with version at 2. If nothing is offered, version ends at 0 and the null
    // record is refused below.
    for (; version >= 1; --version) {
        record = query(version);
        if (record)
            break;
    }
    // 3 allows up to masked, 2 up to transparent, 1 opaque only.
    const uint32_t allowedBlend = version >= 1 ? version - 1 : 0;
    const std::string moduleId = module.at("id").get<std::string>();

    // Counting one character past the expected length proves that both ids are equally long before
    // memcmp reads them. For module "game", the id "gamex" counts to 5 instead of 4 and fails.
    if (!record || record->size != sizeof(SVMaterialShaderCatalog) || record->version != version
        || record->reserved != 0 || !record->moduleId
        || strnlen(record->moduleId, moduleId.size() + 1) != moduleId.size()
        || std::memcmp(record->moduleId, moduleId.data(), moduleId.size()) != 0
        || record->count > kMaxShadersPerModule || (record->count > 0 && !record->shaders))
        fail("Invalid material shader ABI");

    const std::map<std::string, std::string> banks = readBanks(projectRoot, module);
    for (uint32_t i = 0; i < record->count; ++i) {
        auto definition = readShader(record->shaders[i], allowedBlend, moduleId, banks, catalog.size());
        const std::string id = definition->id;
        if (!catalog.emplace(id, std::move(definition)).second)
            fail("Duplicate material shader ID");
    }
}

// A blank definition is enough here because compatible reads nothing from it but blendMode.
bool MaterialShaders::opaque(const Material& material)
{
    MaterialShaderDefinition definition;
    definition.blendMode = MaterialShaderDefinition::kOpaque;
    return compatible(material, definition);
}

// Looks only at the binding and the render mode. Alpha, effects and the fit with a definition are
// left to compatible and resolve.
bool MaterialShaders::projectTransparent(const Material& material)
{
    return material.projectShader && material.renderMode == Material::kTransparent;
}

bool MaterialShaders::projectMasked(const Material& material)
{
    return material.projectShader && material.renderMode == Material::kCutout;
}

} // namespace Solvarin
