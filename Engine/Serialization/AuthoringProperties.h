#pragma once

// What the editor may edit generically: an entity's own fields, the fields of the built-in components that
// have no inspector of their own (walked from their record field lists), and every component's enabled
// flag; plus the checks a new value must pass, for those and for the scene settings.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {

class Entity;
class Material;
class TextureLoader;
struct MaterialShaderDefinition;

namespace Authoring {

/// One editable field. Holds raw pointers into the entity: use only within the engine-queue block that
/// built it, before any change to the entity's components.
struct Property {
    /// The owning component's type name, or "Entity".
    std::string component;
    /// Unique within `component`.
    std::string name;
    /// The value when the list was built.
    nlohmann::json value;
    /// Writes a value that passed `acceptsValue`; may throw `std::runtime_error` with the reason (the water
    /// body's reflection texture), then changing nothing.
    std::function<void(const nlohmann::json&)> setter;
    /// Inclusive bounds of every number in the value.
    double minimum = -1000000.0;
    double maximum = 1000000.0;
    /// For a list value: most rows, and numbers per row; 0 otherwise.
    uint64_t maxRows = 0;
    uint64_t rowWidth = 0;
};

/// Every editable field of `entity` in order: its four own fields, the fields of its native components in
/// a fixed order (none for an editor camera), then the enabled flag of every other component. Empty for
/// a null entity. `textureLoader` may be null (then a non-empty reflection path fails to load).
std::vector<Property> properties(Entity* entity, TextureLoader* textureLoader);

/// The material's project shader as the inspector shows it: "selected" (the bound id, "" for the built-in
/// surface), "available" (no binding, or one that resolves against `catalog`), "catalog" ("id", "policy" per
/// shader in id order) and, only while the binding resolves, "parameters" ("name", "value": a number for one
/// component, else a list) and "textures" ("name", "path" as bound, "flags", "runtime_override") in the
/// shader's order. Engine queue only.
nlohmann::json shaderProperties(const Material& material,
    const std::map<std::string, std::shared_ptr<const MaterialShaderDefinition>>& catalog);

/// True when `value` may replace `property`'s value: same kind as the current value (an integer field
/// takes only JSON integers), the same vector length or a list within its rows and row width, every
/// number finite and within the bounds, plus the rules of rotation keys, ambience regions and shorelines.
bool acceptsValue(const Property& property, const nlohmann::json& value);

/// True when `proposed` may replace the scene setting `field` whose value is `current`: the kind and
/// shape of `current`, and the field's range, whole-number and special-value rules; read-only fields
/// never. `message` is set first to the refusal text. The group takes no part.
bool validSceneProperty(const std::string& group, const std::string& field, const nlohmann::json& current,
    const nlohmann::json& proposed, std::string& message);

/// One row of the scene settings' range table (inclusive bounds; `whole` admits only whole numbers).
struct SceneRange {
    const char* field;
    double minimum;
    double maximum;
    bool whole;
};
/// The 48 rows `validSceneProperty` resolves ranges from, before the defaults. Static storage.
std::span<const SceneRange> sceneRangeTable();

/// Longest JSON text a bridge edit parses, in UTF-16 code units.
inline constexpr size_t kMaxJsonTextUnits = 16384;
/// UTF-16 code units of UTF-8 `text` (a four-byte sequence counts two).
size_t utf16Length(std::string_view text);

} // namespace Authoring
} // namespace Solvarin
