#pragma once

// A component's field list (the one its record writer and reader walk, see RecordFields.h) seen as JSON:
// every field as a name, a JSON value and a setter through the list's own accessor, and a table of those
// lists keyed by record key, so editor code reaches the fields without a second list of them.
//
// JSON forms: booleans, signed and unsigned integers as themselves, floats widened exactly to double,
// vectors as arrays of numbers, lists of points, keys or regions as arrays of rows of numbers, texts and
// lists of texts as themselves.

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Entity.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {

class Component;
class Entity;
struct QuaternionKeyframe;

namespace SceneSerialization {

/// Marks a field that the list describes but saved records leave out (editor-facing state).
struct UnsavedField { };
inline constexpr UnsavedField unsavedField {};

/// Marks a field whose reader takes `value` for an absent key (rather than keeping the field); the last
/// argument of a visit.
template<typename T> struct AbsentAs {
    T value;
};

template<typename T> constexpr bool isAbsentAs = false;
template<typename T> constexpr bool isAbsentAs<AbsentAs<T>> = true;

/// Whether a visit's third argument is a setter (and not a mark).
template<typename Set>
constexpr bool isSetter
    = !std::is_same_v<std::remove_cvref_t<Set>, UnsavedField> && !isAbsentAs<std::remove_cvref_t<Set>>;

/// How a field's value reads as JSON.
enum class FieldKind { Boolean, Integer, Unsigned, Number, Text, Vector, Rows, Texts };

/// One field of a live component. Holds raw pointers into it: use within the block that built it.
struct FieldEntry {
    /// The field's saved key (static storage).
    const char* name = "";
    FieldKind kind = FieldKind::Boolean;
    /// Numbers of a vector, or of every row of a `Rows` field; 0 otherwise.
    uint32_t width = 0;
    /// False for a field saved records leave out.
    bool saved = true;
    /// The value when the entry was built.
    nlohmann::json value;
    /// With `write` false only checks; true when `v` has the field's kind and shape (a number also fits the
    /// field's type: an integer in range, a float finite as a float), and then, with `write`, stores it.
    std::function<bool(const nlohmann::json& v, bool write)> assign;

    bool accepts(const nlohmann::json& v) const { return assign(v, false); }
    bool set(const nlohmann::json& v) const { return assign(v, true); }
};

namespace FieldJson {

// One overload pair per field type the lists use: the JSON form, and back (false for a value of another
// kind or shape, `out` then untouched).
nlohmann::json toJson(bool v);
nlohmann::json toJson(int32_t v);
nlohmann::json toJson(uint32_t v);
nlohmann::json toJson(float v);
nlohmann::json toJson(const Math::Vector2& v);
nlohmann::json toJson(const Math::Vector3& v);
nlohmann::json toJson(const Math::Vector4& v);
nlohmann::json toJson(const std::string& v);
nlohmann::json toJson(const std::vector<std::string>& v);
nlohmann::json toJson(const std::vector<Math::Vector2>& v);
nlohmann::json toJson(const std::vector<Math::Vector3>& v);
nlohmann::json toJson(const std::vector<QuaternionKeyframe>& v);
nlohmann::json toJson(const std::vector<AudioAmbienceZone::Region>& v);

bool fromJson(const nlohmann::json& j, bool& out);
bool fromJson(const nlohmann::json& j, int32_t& out);
bool fromJson(const nlohmann::json& j, uint32_t& out);
bool fromJson(const nlohmann::json& j, float& out);
bool fromJson(const nlohmann::json& j, Math::Vector2& out);
bool fromJson(const nlohmann::json& j, Math::Vector3& out);
bool fromJson(const nlohmann::json& j, Math::Vector4& out);
bool fromJson(const nlohmann::json& j, std::string& out);
bool fromJson(const nlohmann::json& j, std::vector<std::string>& out);
bool fromJson(const nlohmann::json& j, std::vector<Math::Vector2>& out);
bool fromJson(const nlohmann::json& j, std::vector<Math::Vector3>& out);
bool fromJson(const nlohmann::json& j, std::vector<QuaternionKeyframe>& out);
bool fromJson(const nlohmann::json& j, std::vector<AudioAmbienceZone::Region>& out);

/// Kind and width of a field type.
template<typename T> constexpr std::pair<FieldKind, uint32_t> shape()
{
    if constexpr (std::is_same_v<T, bool>)
        return {FieldKind::Boolean, 0};
    else if constexpr (std::is_same_v<T, int32_t>)
        return {FieldKind::Integer, 0};
    else if constexpr (std::is_same_v<T, uint32_t>)
        return {FieldKind::Unsigned, 0};
    else if constexpr (std::is_same_v<T, float>)
        return {FieldKind::Number, 0};
    else if constexpr (std::is_same_v<T, Math::Vector2>)
        return {FieldKind::Vector, 2};
    else if constexpr (std::is_same_v<T, Math::Vector3>)
        return {FieldKind::Vector, 3};
    else if constexpr (std::is_same_v<T, Math::Vector4>)
        return {FieldKind::Vector, 4};
    else if constexpr (std::is_same_v<T, std::string>)
        return {FieldKind::Text, 0};
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return {FieldKind::Texts, 0};
    else if constexpr (std::is_same_v<T, std::vector<Math::Vector2>>)
        return {FieldKind::Rows, 2};
    else if constexpr (std::is_same_v<T, std::vector<Math::Vector3>>)
        return {FieldKind::Rows, 3};
    else if constexpr (std::is_same_v<T, std::vector<QuaternionKeyframe>>)
        return {FieldKind::Rows, 5};
    else {
        static_assert(
            std::is_same_v<T, std::vector<AudioAmbienceZone::Region>>, "no JSON form for this type");
        return {FieldKind::Rows, 6};
    }
}

} // namespace FieldJson

/// Visitor for a field list over a live (non-const) component: appends one entry per field.
struct FieldEntryBuilder {
    std::vector<FieldEntry>& out;

    template<typename T, typename Store> void add(const char* key, const T& v, bool saved, Store store) const
    {
        const auto [kind, width] = FieldJson::shape<T>();
        out.push_back({key, kind, width, saved, FieldJson::toJson(v),
            [store = std::move(store)](const nlohmann::json& j, bool write) mutable {
                T value {};
                if (!FieldJson::fromJson(j, value))
                    return false;
                if (write)
                    store(std::move(value));
                return true;
            }});
    }
    template<typename T> void operator()(const char* key, T& v) const
    {
        add(key, v, true, [p = &v](T&& value) { *p = std::move(value); });
    }
    template<typename T> void operator()(const char* key, T& v, UnsavedField) const
    {
        add(key, v, false, [p = &v](T&& value) { *p = std::move(value); });
    }
    template<typename T> void operator()(const char* key, T& v, AbsentAs<T>) const { (*this)(key, v); }
    template<typename T, typename Set>
    requires isSetter<Set>
    void operator()(const char* key, const T& v, Set set) const
    {
        add(key, v, true, [set = std::move(set)](T&& value) mutable { set(std::move(value)); });
    }
    template<typename T, typename Set>
    void operator()(const char* key, const T& v, Set set, AbsentAs<T>) const
    {
        (*this)(key, v, std::move(set));
    }
};

/// The entries of a field-list kind's component, in list order.
template<typename Kind> std::vector<FieldEntry> fieldEntries(typename Kind::Component& component)
{
    std::vector<FieldEntry> entries;
    Kind::fields(component, FieldEntryBuilder {entries});
    return entries;
}

/// {name: value} of the entries.
nlohmann::json entriesJson(const std::vector<FieldEntry>& entries);
/// Writes every key of `dictionary` through its entry's setter, after checking them all: a key no entry
/// names, a value of the wrong kind or shape, or a `dictionary` that is no object writes nothing and
/// returns false with `error` naming the problem.
bool applyEntriesJson(
    const std::vector<FieldEntry>& entries, const nlohmann::json& dictionary, std::string& error);

/// One kind's field list, reachable by its record key.
struct ComponentFieldList {
    /// The record key, also the component's type name.
    const char* key;
    /// The entity's component of this kind; null when it has none.
    Component* (*find)(const Entity& entity);
    /// The fields of `component`, which must be of this kind.
    std::vector<FieldEntry> (*entries)(Component& component);
};

/// The list of a field-list kind.
template<typename Kind> constexpr ComponentFieldList componentFieldList()
{
    return {Kind::key,
        [](const Entity& entity) -> Component* {
            return entity.template getComponent<typename Kind::Component>();
        },
        [](Component& component) {
            return fieldEntries<Kind>(static_cast<typename Kind::Component&>(component));
        }};
}

namespace ComponentFieldTable {

/// Adds lists (static storage). Called at start-up by each records file's registrar; not thread-safe
/// against the lookups below.
void add(std::span<const ComponentFieldList> lists);
/// The list under `key`; null when no kind registered it.
const ComponentFieldList* find(std::string_view key);
/// Every list, in registration order.
const std::vector<const ComponentFieldList*>& lists();

/// The fields of the entity's component of kind `key`; empty when the kind or the component is missing.
std::vector<FieldEntry> entries(const Entity& entity, std::string_view key);
/// {name: value} of the entity's component of kind `key`; an empty object when missing.
nlohmann::json read(const Entity& entity, std::string_view key);
/// `applyEntriesJson` on the entity's component of kind `key`; false with `error` when missing.
bool write(const Entity& entity, std::string_view key, const nlohmann::json& dictionary, std::string& error);

struct Registrar {
    explicit Registrar(std::span<const ComponentFieldList> lists) { add(lists); }
};

} // namespace ComponentFieldTable
} // namespace SceneSerialization
} // namespace Solvarin
