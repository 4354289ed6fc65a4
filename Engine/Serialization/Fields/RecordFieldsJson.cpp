/*
 * Turns component fields into JSON values and back, and reaches them by record key. The
 * `FieldJson` overloads do the conversion; the reading side checks a value in full before
 * assigning, so a refused value leaves its target as it was. `applyEntriesJson` builds on that
 * with two passes over a dictionary, one that checks and one that stores. `ComponentFieldTable`
 * holds a shared list of pointers that `add` fills; `read` and `write` go from key to list to live
 * component and build fresh entries, which point into that component and must not outlive it.
 */
#include "Serialization/Fields/RecordFieldsJson.h"

#include "Animation/AnimationClip.h"
#include "Core/Json/DocumentValues.h"
#include "Scene/Entity.h"

#include <array>
#include <cmath>
#include <limits>
#include <tuple>

namespace Solvarin::SceneSerialization {

using json = nlohmann::json;

namespace FieldJson {

namespace {

/// A JSON number (not a boolean) finite as a float.
bool toFloat(const json& j, float& out)
{
    if (!j.is_number())
        return false;
    const double number = j.get<double>();
    // Tested while still a double, because narrowing a value beyond float's range is undefined:
    // 1e39 is refused here, while 0.1 passes and is rounded to the nearest float.
    if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(number);
    return true;
}

template<size_t N> json numbers(const std::array<float, N>& values)
{
    json out = json::array();
    for (float v : values)
        out.push_back(double(v));
    return out;
}

/// Exactly N numbers, each finite as a float.
template<size_t N> bool readNumbers(const json& j, std::array<float, N>& out)
{
    if (!j.is_array() || j.size() != N)
        return false;
    // Filled apart from `out`, so a bad last element does not leave a half-written result.
    std::array<float, N> read {};
    for (size_t i = 0; i < N; ++i)
        if (!toFloat(j[i], read[i]))
            return false;
    out = read;
    return true;
}

/// A JSON integer (not a boolean) within `Int`'s range.
template<typename Int> bool readInteger(const json& j, Int& out)
{
    const auto number = j.is_boolean() ? std::nullopt : DocumentValues::exactInteger<Int>(j);
    if (!number)
        return false;
    out = *number;
    return true;
}

/// Exactly N numbers into a vector type built from N floats.
template<size_t N, typename V> bool readVector(const json& j, V& out)
{
    std::array<float, N> v {};
    if (!readNumbers(j, v))
        return false;
    // Expands the array into constructor arguments, so `V` must take its N floats in the order
    // they stand in the JSON.
    out = std::apply([](auto... c) { return V(c...); }, v);
    return true;
}

// `row` returns a `std::array<float, N>`, which fixes the row width. Its element order must match
// the `make` callback of the matching `fromJson`, or saved lists come back scrambled.
template<typename T, typename Row> json rows(const std::vector<T>& list, Row row)
{
    // Made an array explicitly so that an empty list gives [] and not null, which `readRows` would
    // refuse.
    json out = json::array();
    for (const T& element : list)
        out.push_back(numbers(row(element)));
    return out;
}

/// Every element a row of N numbers.
template<size_t N, typename T, typename Make> bool readRows(const json& j, std::vector<T>& out, Make make)
{
    if (!j.is_array())
        return false;
    // One bad row discards the whole list: [[0, 1], [2]] read as 2D points fails at the second row
    // and `out` keeps its old contents. An empty array is valid and empties the list.
    std::vector<T> read;
    read.reserve(j.size());
    for (const json& element : j) {
        std::array<float, N> row {};
        if (!readNumbers(element, row))
            return false;
        read.push_back(make(row));
    }
    out = std::move(read);
    return true;
}

} // namespace

json toJson(bool v)
{
    return v;
}
json toJson(int32_t v)
{
    return v;
}
json toJson(uint32_t v)
{
    return v;
}
json toJson(float v)
{
    // 0.1f becomes about 0.100000001490116 and narrows back to the same float.
    return double(v);
}
json toJson(const Math::Vector2& v)
{
    return numbers<2>({v.x, v.y});
}
json toJson(const Math::Vector3& v)
{
    return numbers<3>({v.x, v.y, v.z});
}
json toJson(const Math::Vector4& v)
{
    return numbers<4>({v.x, v.y, v.z, v.w});
}
json toJson(const std::string& v)
{
    return v;
}
json toJson(const std::vector<std::string>& v)
{
    return v;
}

json toJson(const std::vector<Math::Vector2>& v)
{
    return rows(v, [](const Math::Vector2& p) { return std::array<float, 2> {p.x, p.y}; });
}

json toJson(const std::vector<Math::Vector3>& v)
{
    return rows(v, [](const Math::Vector3& p) { return std::array<float, 3> {p.x, p.y, p.z}; });
}

json toJson(const std::vector<QuaternionKeyframe>& v)
{
    return rows(v, [](const QuaternionKeyframe& k) {
        // Time first, then the quaternion as x, y, z, w; the reader rebuilds the key from these
        // positions.
        return std::array<float, 5> {k.time, k.value.x, k.value.y, k.value.z, k.value.w};
    });
}

json toJson(const std::vector<AudioAmbienceZone::Region>& v)
{
    return rows(v, [](const AudioAmbienceZone::Region& r) {
        // Center in places 0 to 2, size in 3 to 5.
        return std::array<float, 6> {r.center.x, r.center.y, r.center.z, r.size.x, r.size.y, r.size.z};
    });
}

bool fromJson(const json& j, bool& out)
{
    // The numbers 0 and 1 are refused.
    if (!j.is_boolean())
        return false;
    out = j.get<bool>();
    return true;
}

bool fromJson(const json& j, int32_t& out)
{
    return readInteger(j, out);
}

bool fromJson(const json& j, uint32_t& out)
{
    return readInteger(j, out);
}

bool fromJson(const json& j, float& out)
{
    return toFloat(j, out);
}

bool fromJson(const json& j, Math::Vector2& out)
{
    return readVector<2>(j, out);
}

bool fromJson(const json& j, Math::Vector3& out)
{
    return readVector<3>(j, out);
}

bool fromJson(const json& j, Math::Vector4& out)
{
    return readVector<4>(j, out);
}

bool fromJson(const json& j, std::string& out)
{
    if (!j.is_string())
        return false;
    out = j.get<std::string>();
    return true;
}

bool fromJson(const json& j, std::vector<std::string>& out)
{
    if (!j.is_array())
        return false;
    // Kinds are checked first because the conversion below throws on an element that is not a
    // string.
    for (const json& element : j)
        if (!element.is_string())
            return false;
    out = j.get<std::vector<std::string>>();
    return true;
}

bool fromJson(const json& j, std::vector<Math::Vector2>& out)
{
    return readRows<2>(j, out, [](const std::array<float, 2>& r) { return Math::Vector2(r[0], r[1]); });
}

bool fromJson(const json& j, std::vector<Math::Vector3>& out)
{
    return readRows<3>(j, out, [](const std::array<float, 3>& r) { return Math::Vector3(r[0], r[1], r[2]); });
}

bool fromJson(const json& j, std::vector<QuaternionKeyframe>& out)
{
    return readRows<5>(j, out, [](const std::array<float, 5>& r) {
        return QuaternionKeyframe {r[0], Math::Quaternion(r[1], r[2], r[3], r[4])};
    });
}

bool fromJson(const json& j, std::vector<AudioAmbienceZone::Region>& out)
{
    return readRows<6>(j, out, [](const std::array<float, 6>& r) {
        return AudioAmbienceZone::Region {{r[0], r[1], r[2]}, {r[3], r[4], r[5]}};
    });
}

} // namespace FieldJson

json entriesJson(const std::vector<FieldEntry>& entries)
{
    // Starts as an object so that no entries gives {} and not null. If two entries share a name,
    // the later one's value stays.
    json out = json::object();
    for (const FieldEntry& entry : entries)
        out[entry.name] = entry.value;
    return out;
}

bool applyEntriesJson(const std::vector<FieldEntry>& entries, const json& dictionary, std::string& error)
{
    if (!dictionary.is_object()) {
        error = "Fields must be given as an object";
        return false;
    }
    // Points into `entries` and `dictionary`, so neither may change before the second loop is
    // done.
    std::vector<std::pair<const FieldEntry*, const json*>> writes;
    for (const auto& [key, value] : dictionary.items()) {
        const FieldEntry* found = nullptr;
        // Compares text, not pointers; the first entry of that name wins.
        for (auto it = entries.begin(); !found && it != entries.end(); ++it)
            if (key == it->name)
                found = &*it;
        if (!found) {
            error = "No field '" + key + "'";
            return false;
        }
        if (!found->accepts(value)) {
            error = "Field '" + key + "' has the wrong kind or shape";
            return false;
        }
        writes.emplace_back(found, &value);
    }
    // Setters run in the dictionary's key order, which `nlohmann::json` keeps sorted, not in
    // field-list order. The result is ignored because `accepts` has already passed the same value.
    for (const auto& [entry, value] : writes)
        entry->set(*value);
    return true;
}

namespace ComponentFieldTable {

namespace {

std::vector<const ComponentFieldList*>& table()
{
    // Built on the first call, so a registrar running during static initialisation of another
    // source file finds it ready.
    static std::vector<const ComponentFieldList*> s_lists;
    return s_lists;
}

} // namespace

void add(std::span<const ComponentFieldList> lists)
{
    // Stores addresses into the caller's array and does not look for duplicates; `find` returns
    // the list registered first.
    for (const ComponentFieldList& list : lists)
        table().push_back(&list);
}

const ComponentFieldList* find(std::string_view key)
{
    for (const ComponentFieldList* list : table())
        if (key == list->key)
            return list;
    return nullptr;
}

const std::vector<const ComponentFieldList*>& lists()
{
    // Refers to the live table: a later `add` can invalidate iterators taken from it.
    return table();
}

std::vector<FieldEntry> entries(const Entity& entity, std::string_view key)
{
    const ComponentFieldList* list = find(key);
    Component* component = list ? list->find(entity) : nullptr;
    return component ? list->entries(*component) : std::vector<FieldEntry> {};
}

json read(const Entity& entity, std::string_view key)
{
    return entriesJson(entries(entity, key));
}

bool write(const Entity& entity, std::string_view key, const json& dictionary, std::string& error)
{
    const ComponentFieldList* list = find(key);
    // The entity is const, yet the component comes back mutable, so this call does change the
    // scene.
    Component* component = list ? list->find(entity) : nullptr;
    if (!component) {
        // Also reported for a key that no list is registered under.
        error = "No " + std::string(key) + " component";
        return false;
    }
    // The temporary entries live until the call returns, which covers both passes.
    return applyEntriesJson(list->entries(*component), dictionary, error);
}

} // namespace ComponentFieldTable
} // namespace Solvarin::SceneSerialization
