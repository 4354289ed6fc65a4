// What the host derives from schema documents without asking the module again (asset lists, entity
// reference schemas, remapping), and the migration and checkpoint-import calls over stored records.
#include "Modules/Components/Reflection/ModuleReflectionCodec.h"

#include <cmath>
#include <limits>
#include <set>

namespace Solvarin::ModuleReflection {

namespace {

using json = nlohmann::json;

constexpr size_t kMaxAssets = 4096;
constexpr size_t kMaxReferenceMembers = 256;

using AssetSet = std::set<std::pair<std::string, uint64_t>>;

// Accepts signed and unsigned numbers, since a document built in memory may store its kind as
// either. A missing, negative or non-integer kind gives 0.
uint64_t kindOf(const json& schema)
{
    const auto kind = schema.find("kind");
    if (kind == schema.end())
        return 0;
    if (kind->is_number_unsigned())
        return kind->get<uint64_t>();
    return kind->is_number_integer() && kind->get<int64_t>() >= 0
        ? static_cast<uint64_t>(kind->get<int64_t>())
        : 0;
}

// Follows the schema and ignores parts of the value that do not fit it. Results go straight into
// `found`, so those gathered before an exception are kept.
void collectAssets(const json& value, const json& schema, AssetSet& found)
{
    switch (kindOf(schema)) {
    case SV_KIND_RECORD:
        if (!value.is_object())
            return;
        for (const auto& member : schema.at("members")) {
            const auto it = value.find(member.at("id").get_ref<const std::string&>());
            // A record may lack members its schema names, so an absent one is skipped.
            if (it != value.end())
                collectAssets(*it, member.at("schema"), found);
        }
        return;
    case SV_KIND_ARRAY:
        if (!value.is_array())
            return;
        for (const auto& element : value)
            collectAssets(element, schema.at("element"), found);
        return;
    case SV_KIND_ASSET:
        // An empty asset text means no asset is referenced and adds nothing to the list.
        if (value.is_string() && !value.get_ref<const std::string&>().empty())
            found.emplace(value.get<std::string>(), schema.at("assetKind").get<uint64_t>());
        return;
    default:
        return;
    }
}

// Both bounds must be zero or more, because the unsigned branch casts them. That branch comes
// first so that a value above the signed maximum is not read as a negative.
bool integerIn(const json& value, int64_t low, int64_t high)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>() >= static_cast<uint64_t>(low)
            && value.get<uint64_t>() <= static_cast<uint64_t>(high);
    return value.is_number_integer() && value.get<int64_t>() >= low && value.get<int64_t>() <= high;
}

// Needed next to checks that take a C string: `isKey` would see only the part before the NUL and
// could accept a longer, different key.
bool hasNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// Accepts the form that `references` builds. The exact size tests refuse extra keys: an entity
// node holds only "kind", an array or record node one key more.
bool validateReferences(const json& schema, size_t depth, uint64_t& nodes)
{
    if (!schema.is_object())
        return false;
    const auto kind = schema.find("kind");
    if (kind == schema.end() || !integerIn(*kind, 0, std::numeric_limits<int64_t>::max())
        || depth > kMaxValueNesting - 1 || ++nodes > kMaxValueNodes)
        return false;
    switch (kindOf(schema)) {
    case SV_KIND_ENTITY:
        return schema.size() == 1;
    case SV_KIND_ARRAY:
        return schema.size() == 2 && schema.contains("element")
            && validateReferences(schema.at("element"), depth + 1, nodes);
    case SV_KIND_RECORD: {
        const auto members = schema.find("members");
        if (schema.size() != 2 || members == schema.end() || !members->is_object()
            || members->size() > kMaxReferenceMembers)
            return false;
        // Here "members" is an object from member id to schema, unlike the list of "id" and
        // "schema" objects in a property schema.
        for (auto it = members->begin(); it != members->end(); ++it) {
            if (hasNul(it.key()) || !isKey(it.key().c_str()) || !validateReferences(*it, depth + 1, nodes))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

bool hexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

json assets(const json& value, const json& schemaDocument)
{
    // The set drops repeats and sorts by id, then kind, so equal values give equal lists. One id
    // used with two kinds gives two entries.
    AssetSet found;
    try {
        collectAssets(value, schemaDocument, found);
    } catch (...) {
        // A document that is not a schema contributes what was found before it broke.
    }
    json list = json::array();
    for (const auto& [id, kind] : found)
        list.push_back({{"id", id}, {"kind", kind}});
    return list;
}

bool validAssets(const json& list)
{
    if (!list.is_array() || list.size() > kMaxAssets)
        return false;
    AssetSet seen;
    for (const auto& entry : list) {
        // Two entries in total, with both names found below, rule out any extra key.
        if (!entry.is_object() || entry.size() != 2)
            return false;
        const auto id = entry.find("id");
        const auto kind = entry.find("kind");
        if (id == entry.end() || kind == entry.end() || !id->is_string() || !integerIn(*kind, 1, 5))
            return false;
        const auto& text = id->get_ref<const std::string&>();
        if (text.empty() || text.size() > 160 || hasNul(text) || !sv_asset_reference_valid(text.c_str()))
            return false;
        // Only a repeated pair of id and kind is refused; the same id may appear again with
        // another kind.
        if (!seen.emplace(text, kind->get<uint64_t>()).second)
            return false;
    }
    return true;
}

// Copies only the branches that lead to an entity. A record with an integer "hp" and an entity
// "target" gives a record schema whose members hold just "target".
json references(const json& schemaDocument)
{
    try {
        switch (kindOf(schemaDocument)) {
        case SV_KIND_ENTITY:
            return {{"kind", SV_KIND_ENTITY}};
        case SV_KIND_ARRAY: {
            json element = references(schemaDocument.at("element"));
            if (element.is_null())
                return nullptr;
            return {{"kind", SV_KIND_ARRAY}, {"element", std::move(element)}};
        }
        case SV_KIND_RECORD: {
            json members = json::object();
            for (const auto& member : schemaDocument.at("members")) {
                // The nested call catches its own exceptions, so a malformed member schema counts
                // as holding no reference and its siblings are kept.
                json schema = references(member.at("schema"));
                if (!schema.is_null())
                    members[member.at("id").get<std::string>()] = std::move(schema);
            }
            if (members.empty())
                return nullptr;
            return {{"kind", SV_KIND_RECORD}, {"members", std::move(members)}};
        }
        default:
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

bool validReferences(const json& referenceSchema)
{
    try {
        uint64_t nodes = 0;
        return validateReferences(referenceSchema, 0, nodes);
    } catch (...) {
        return false;
    }
}

// Tries the text as it stands, then in lower case. The replacement is not looked up again, so with
// A to B and B to C in the map, A becomes B.
void remapReference(
    json& value, const std::unordered_map<std::string, std::string>& uuidTexts, bool clearMissing)
{
    if (!value.is_string())
        return;
    const auto& text = value.get_ref<const std::string&>();
    if (const auto hit = uuidTexts.find(text); hit != uuidTexts.end()) {
        // `text` refers to the string being replaced here, so it must not be used after this
        // assignment.
        value = hit->second;
        return;
    }
    // Only a text of exactly 16 hex digits with a capital among them gets the second lookup:
    // "00000000000000AB" is retried as "00000000000000ab".
    bool hex = text.size() == 16, upper = false;
    for (size_t i = 0; hex && i < text.size(); ++i) {
        hex = hexDigit(text[i]);
        upper = upper || (text[i] >= 'A' && text[i] <= 'F');
    }
    if (hex && upper) {
        std::string lower = text;
        for (char& c : lower)
            c = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        if (const auto hit = uuidTexts.find(lower); hit != uuidTexts.end()) {
            value = hit->second;
            return;
        }
    }
    // Without `clearMissing` an unmatched reference keeps its old text.
    if (clearMissing)
        value = "";
}

// Changes `value` in place. Where value and reference schema disagree in shape, that branch is
// left as it is.
void remap(json& value, const json& referenceSchema,
    const std::unordered_map<std::string, std::string>& uuidTexts, bool clearMissing)
{
    if (!referenceSchema.is_object())
        return;
    switch (kindOf(referenceSchema)) {
    case SV_KIND_ARRAY: {
        const auto element = referenceSchema.find("element");
        if (!value.is_array() || element == referenceSchema.end())
            return;
        for (auto& item : value)
            remap(item, *element, uuidTexts, clearMissing);
        return;
    }
    case SV_KIND_RECORD: {
        const auto members = referenceSchema.find("members");
        if (!value.is_object() || members == referenceSchema.end() || !members->is_object())
            return;
        for (auto it = members->begin(); it != members->end(); ++it) {
            if (const auto member = value.find(it.key()); member != value.end())
                remap(*member, *it, uuidTexts, clearMissing);
        }
        return;
    }
    case SV_KIND_ENTITY:
        remapReference(value, uuidTexts, clearMissing);
        return;
    default:
        return;
    }
}

// Shares one `nodes` count across the whole walk, which also bounds the size of every array and
// object. Depths 0 to 15 are allowed.
bool recordCheck(const json& value, size_t depth, uint64_t& nodes)
{
    if (depth >= kMaxValueNesting || ++nodes > kMaxValueNodes)
        return false;
    switch (value.type()) {
    case json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (hasNul(it.key()) || !isKey(it.key().c_str()) || !recordCheck(*it, depth + 1, nodes))
                return false;
        }
        return true;
    case json::value_t::array:
        for (const auto& element : value) {
            if (!recordCheck(element, depth + 1, nodes))
                return false;
        }
        return true;
    case json::value_t::string:
        return !hasNul(value.get_ref<const std::string&>());
    case json::value_t::boolean:
    case json::value_t::number_integer:
        return true;
    case json::value_t::number_float:
        return std::isfinite(value.get<double>());
    case json::value_t::number_unsigned:
        // The reader hands integers over as signed 64-bit, so a larger number could not be
        // delivered.
        return value.get<uint64_t>() <= kMaxSignedInteger;
    // Null ends up here, as do binary values.
    default:
        return false;
    }
}

bool transform(const SVComponentMigration& migration, uint32_t fromVersion, uint32_t toVersion,
    const json& fields, json& out)
{
    // Only forward steps from version 1 up are run: 1 to 3 passes, 2 to 2 and 3 to 2 are refused.
    // `busy()` has to be tested here, because `exchange` resets the depth to 0 when it ends.
    if (fromVersion == 0 || fromVersion >= toVersion || busy() || !fields.is_object() || !migration.migrate)
        return false;
    return exchange(
        fields,
        [&](const SVValueReader* reader, const SVValueWriter* writer) {
            // The callback gets both versions in a single call, so it must cover any versions in
            // between itself.
            return migration.migrate(fromVersion, toVersion, reader, writer);
        },
        migration.component, out);
}

bool importCheckpoint(const SVCheckpointImport& import, SVVec3 position, const json& record, json& out)
{
    if (busy() || !record.is_object() || !import.import)
        return false;
    return exchange(
        record,
        [&](const SVValueReader* reader, const SVValueWriter* writer) {
            // The position travels beside the record, so it is not part of what `recordCheck`
            // examines.
            return import.import(reader, writer, position);
        },
        import.component, out);
}

} // namespace Solvarin::ModuleReflection
