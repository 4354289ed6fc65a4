#pragma once

// Internal to the serializer: field lists shared by a record's writer and reader. A kind declares its
// fields once, in the order the reader applies them (records are key-sorted objects, so the order never
// shows in a document):
//
//     template<typename S, typename V> static void fields(S& s, V&& visit)
//     {
//         visit("moveSpeed", s.moveSpeed);                                           // a plain field
//         visit("size", s.size, [&s](const auto& v) { s.setSize(v); });    // read through a setter
//     }
//
// `S` may be const (setters are generic lambdas, so a const writer never instantiates them); the writer sees
// each field's value, the reader assigns it (or hands it to the setter).
// A field that saved records leave out is visited with `unsavedField` as its third argument: writers and
// readers skip it, the JSON view (RecordFieldsJson.h) still lists it. A last argument `AbsentAs {value}`
// makes the reader take `value` for an absent key.
// Settings sections read with `FieldReader` (absent keys, non-objects, and numbers that are not integers in
// range or not finite as floats keep the defaults); component records read with `ComponentFieldReader`, which
// keeps the component readers' rules (a record that is not an object raises the JSON library's type error).

#include "Animation/AnimationClip.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Entity.h"
#include "Serialization/Fields/RecordFieldsJson.h"
#include "Serialization/Records/RecordValues.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace Solvarin::SceneSerialization {

/// Writer: floats are widened to double, so the text holds their exact value.
struct FieldWriter {
    json& out;
    void operator()(const char* key, bool v) const { out[key] = v; }
    void operator()(const char* key, int32_t v) const { out[key] = v; }
    void operator()(const char* key, uint32_t v) const { out[key] = v; }
    void operator()(const char* key, float v) const { out[key] = static_cast<double>(v); }
    void operator()(const char* key, const Math::Vector2& v) const { out[key] = Vec2ToJson(v); }
    void operator()(const char* key, const Math::Vector3& v) const { out[key] = Vec3ToJson(v); }
    void operator()(const char* key, const Math::Vector4& v) const { out[key] = Vec4ToJson(v); }
    void operator()(const char* key, const std::string& v) const { out[key] = v; }
    void operator()(const char* key, const std::vector<std::string>& v) const { out[key] = v; }
    void operator()(const char* key, const std::vector<Math::Vector2>& v) const
    {
        json& list = out[key] = json::array();
        for (const Math::Vector2& point : v)
            list.push_back(Vec2ToJson(point));
    }
    void operator()(const char* key, const std::vector<Math::Vector3>& v) const
    {
        json& list = out[key] = json::array();
        for (const Math::Vector3& point : v)
            list.push_back(Vec3ToJson(point));
    }
    void operator()(const char* key, const std::vector<QuaternionKeyframe>& v) const
    {
        json& list = out[key] = json::array();
        for (const QuaternionKeyframe& k : v)
            list.push_back({{"time", double(k.time)}, {"rotation", QuatToJson(k.value)}});
    }
    /// Regions are left out while there are none.
    void operator()(const char* key, const std::vector<AudioAmbienceZone::Region>& v) const
    {
        if (v.empty())
            return;
        json& list = out[key] = json::array();
        for (const AudioAmbienceZone::Region& region : v)
            list.push_back({{"center", Vec3ToJson(region.center)}, {"size", Vec3ToJson(region.size)}});
    }
    /// A field read through a setter writes like a plain one.
    template<typename T, typename Set>
    requires isSetter<Set>
    void operator()(const char* key, const T& v, Set&&) const { (*this)(key, v); }
    template<typename T> void operator()(const char*, const T&, UnsavedField) const { }
    template<typename T> void operator()(const char* key, const T& v, AbsentAs<T>) const { (*this)(key, v); }
    template<typename T, typename Set> void operator()(const char* key, const T& v, Set&&, AbsentAs<T>) const
    {
        (*this)(key, v);
    }
};

/// Settings reader: an absent key keeps the field; a present one is converted or raises.
struct FieldReader {
    const json& in;
    const json* find(const char* key) const
    {
        const auto it = in.find(key);
        return it == in.end() ? nullptr : &*it;
    }
    void operator()(const char* key, bool& v) const
    {
        if (const json* j = find(key))
            v = j->get<bool>();
    }
    void operator()(const char* key, int32_t& v) const { v = DocumentValues::readConverted(in, key, v); }
    void operator()(const char* key, float& v) const
    {
        if (const json* j = find(key))
            v = DocumentValues::readFloat(*j, v);
    }
    void operator()(const char* key, Math::Vector3& v) const
    {
        if (const json* j = find(key))
            v = JsonToVec3(*j, v);
    }
    void operator()(const char* key, std::string& v) const
    {
        if (const json* j = find(key))
            v = j->get<std::string>();
    }
};

/// Component record reader: scalars read as `DocumentValues::readConverted` does (the library's type error
/// for a wrong kind, or for a record that is not an object; a fraction in an integer field is cut, and a
/// number outside the field's range, or not finite as a float, keeps the field), vectors change only when
/// present. A field with a setter always gets the setter called, with the current value when the key is
/// absent. Lists: see `readList`.
struct ComponentFieldReader {
    const json& in;

    template<typename T>
    static constexpr bool isVector
        = std::is_same_v<T,
              Math::Vector2> || std::is_same_v<T, Math::Vector3> || std::is_same_v<T, Math::Vector4>;
    template<typename T>
    static constexpr bool isList
        = std::is_same_v<T,
              std::vector<std::
                      string>> || std::is_same_v<T, std::vector<Math::Vector2>> || std::is_same_v<T, std::vector<Math::Vector3>> || std::is_same_v<T, std::vector<QuaternionKeyframe>> || std::is_same_v<T, std::vector<AudioAmbienceZone::Region>>;

    template<typename T> static T readVector(const json& value, const T& current)
    {
        if constexpr (std::is_same_v<T, Math::Vector2>)
            return RecordValues::readVec2(value, current);
        else if constexpr (std::is_same_v<T, Math::Vector4>)
            return JsonToVec4(value, current);
        else
            return JsonToVec3(value, current);
    }

    /// Texts and capture positions change only when present as an array (a malformed element raises);
    /// shoreline points, keys and regions are replaced on every read, an absent list clearing them.
    template<typename T> T readList(const char* key, const T& current) const
    {
        const json* list = RecordValues::find(in, key);
        if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            return list && list->is_array() ? list->get<std::vector<std::string>>() : current;
        } else if constexpr (std::is_same_v<T, std::vector<Math::Vector3>>) {
            if (!list || !list->is_array())
                return current;
            T read;
            for (const json& element : *list)
                read.push_back(JsonToVec3(element, {0.0f, 0.0f, 0.0f}));
            return read;
        } else if constexpr (std::is_same_v<T, std::vector<Math::Vector2>>) {
            // Iterating a JSON value walks an array's elements, an object's values, a single value once
            // and null not at all.
            T read;
            for (const json& point : RecordValues::memberOrNull(in, key))
                if (point.is_array() && point.size() == 2)
                    read.emplace_back(DocumentValues::requireFloat(point[0], "A shoreline point"),
                        DocumentValues::requireFloat(point[1], "A shoreline point"));
            return read;
        } else if constexpr (std::is_same_v<T, std::vector<QuaternionKeyframe>>) {
            // value() raises the library's type error for a record that is not an object.
            const json keys = in.value(key, json());
            T read;
            if (keys.is_array())
                for (const json& element : keys)
                    if (element.is_object() && element.contains("rotation")) {
                        const Math::Vector4 q = JsonToVec4(element["rotation"], {0.0f, 0.0f, 0.0f, 1.0f});
                        read.push_back(
                            {DocumentValues::readConverted(element, "time", 0.0f), {q.x, q.y, q.z, q.w}});
                    }
            return read;
        } else {
            T read;
            if (list && list->is_array())
                for (const json& element : *list) {
                    if (read.size() >= AudioAmbienceZone::kMaxAdditionalRegions)
                        break;
                    if (!element.is_object())
                        continue;
                    AudioAmbienceZone::Region region;
                    region.center
                        = JsonToVec3(RecordValues::memberOrNull(element, "center"), {0.0f, 0.0f, 0.0f});
                    region.size = RecordValues::atLeast(
                        JsonToVec3(RecordValues::memberOrNull(element, "size"), {1.0f, 1.0f, 1.0f}), 0.05f);
                    read.push_back(region);
                }
            return read;
        }
    }

    template<typename T> T read(const char* key, const T& current) const
    {
        if constexpr (isVector<T>) {
            const json* value = RecordValues::find(in, key);
            return value ? readVector(*value, current) : current;
        } else if constexpr (isList<T>)
            return readList(key, current);
        else
            return DocumentValues::readConverted(in, key, current);
    }
    template<typename T> void operator()(const char* key, T& v) const { v = read(key, v); }
    template<typename T> void operator()(const char*, const T&, UnsavedField) const { }
    template<typename T> void operator()(const char* key, T& v, AbsentAs<T> absent) const
    {
        v = read(key, RecordValues::find(in, key) ? v : absent.value);
    }
    template<typename T, typename Set>
    void operator()(const char* key, const T& v, Set&& set, AbsentAs<T> absent) const
    {
        set(read(key, RecordValues::find(in, key) ? v : absent.value));
    }
    template<typename T, typename Set>
    requires isSetter<Set>
    void operator()(const char* key, const T& v, Set&& set) const
    {
        // A vector's setter runs only for a present key; a scalar's always does.
        if constexpr (isVector<T>) {
            if (const json* value = RecordValues::find(in, key))
                set(readVector(*value, v));
        } else {
            set(read(key, v));
        }
    }
};

template<typename S, typename Fields> json writeSection(const S& section, Fields fields)
{
    json out = json::object();
    fields(section, FieldWriter {out});
    return out;
}

template<typename S, typename Fields> S readSection(const json& value, Fields fields)
{
    S section;
    if (value.is_object())
        fields(section, FieldReader {value});
    return section;
}

// Component kinds whose record is exactly their field list. `Kind` names the `Component` type, its
// record `key` and its `fields`.

template<typename Kind> json writeComponentFields(const typename Kind::Component& component)
{
    json out = json::object();
    Kind::fields(component, FieldWriter {out});
    return out;
}

template<typename Kind> void readComponentFields(typename Kind::Component& component, const json& record)
{
    Kind::fields(component, ComponentFieldReader {record});
}

/// A field-list kind's record when the entity owns the component.
template<typename Kind> void writeFieldRecord(const Entity& entity, json& components)
{
    if (const auto* component = entity.getComponent<typename Kind::Component>())
        components[Kind::key] = writeComponentFields<Kind>(*component);
}

/// The component (added when missing) takes the record when `components` is an object holding it.
template<typename Kind> void readFieldRecord(Entity& entity, const json& components)
{
    if (const json* record = RecordValues::find(components, Kind::key))
        readComponentFields<Kind>(*entity.addComponent<typename Kind::Component>(), *record);
}

/// The table row of a field-list kind; register `componentFieldList<Kind>()` beside it.
template<typename Kind>
constexpr SceneRecordType fieldRecordRow(SceneRecordWriteSlot write, SceneRecordReadSlot read)
{
    return {Kind::key, write, [](SceneRecordWriter& w) { writeFieldRecord<Kind>(w.entity, w.components); },
        read, [](SceneRecordReader& r) { readFieldRecord<Kind>(r.entity, r.components); }};
}

} // namespace Solvarin::SceneSerialization
