// The scene document writer: top-level record, entity records (each entity's component records come from
// the scene record table), and the math encodings.
#include "Assets/AssetDatabase.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Math/Finite.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Serialization/SceneRecordTable.h"
#include "Serialization/SceneSerializerInternal.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace Solvarin::SceneSerialization {

// Math encodings: floats are widened to double, so they read back bit-identical.

namespace {

/// The array sized once: `json::array({...})` builds a temporary per element and grows by copying.
json numberArray(std::initializer_list<float> values)
{
    json out(json::value_t::array);
    json::array_t& array = out.get_ref<json::array_t&>();
    array.reserve(values.size());
    for (const float value : values)
        array.emplace_back(double(value));
    return out;
}

} // namespace

json Vec2ToJson(const Math::Vector2& v)
{
    return numberArray({v.x, v.y});
}

json Vec3ToJson(const Math::Vector3& v)
{
    return numberArray({v.x, v.y, v.z});
}

json Vec4ToJson(const Math::Vector4& v)
{
    return numberArray({v.x, v.y, v.z, v.w});
}

json QuatToJson(const Math::Quaternion& q)
{
    return numberArray({q.x, q.y, q.z, q.w});
}

json MatrixToJson(const Math::Matrix4x4& m)
{
    json out(json::value_t::array);
    json::array_t& array = out.get_ref<json::array_t&>();
    array.reserve(std::size(m.m));
    for (const float value : m.m)
        array.emplace_back(double(value));
    return out;
}

Math::Vector3 JsonToVec3(const json& value, const Math::Vector3& fallback)
{
    if (!value.is_array() || value.size() < 3)
        return fallback;
    float v[3];
    for (size_t i = 0; i < 3; ++i) {
        const auto component = DocumentValues::finiteFloat(value[i]);
        if (!component)
            return fallback;
        v[i] = *component;
    }
    return {v[0], v[1], v[2]};
}

Math::Vector4 JsonToVec4(const json& value, const Math::Vector4& fallback)
{
    if (!value.is_array() || value.size() < 4)
        return fallback;
    float v[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto component = DocumentValues::finiteFloat(value[i]);
        if (!component)
            return fallback;
        v[i] = *component;
    }
    return {v[0], v[1], v[2], v[3]};
}

Math::Matrix4x4 JsonToMatrix(const json& value)
{
    Math::Matrix4x4 m;
    if (!value.is_array() || value.size() < 16)
        return m;
    for (size_t i = 0; i < 16; ++i)
        m.m[i] = DocumentValues::readFloat(value[i], m.m[i]);
    return m;
}

namespace {

bool editorOnlyInChain(const Entity& entity)
{
    for (const Entity* e = &entity; e; e = e->getParent()) {
        if (e->isEditorOnly())
            return true;
    }
    return false;
}

/// A number that is not finite would be written as `null` (text) or as a value its reader drops (binary): the
/// save is refused, naming where the number sits. The encoders' callers turn the exception into a failed
/// save.
void requireFinite(const json& value, const char* where, const Entity* entity = nullptr)
{
    const auto path = DocumentValues::findNonFiniteNumber(value);
    if (!path)
        return;
    std::string at = entity ? "entities[" + entity->getUUIDString() + "]." : std::string();
    at += where;
    if (!path->empty())
        at += (at.empty() || path->front() == '[' ? "" : ".") + *path;
    throw std::runtime_error("not saving: the number at \"" + at + "\" is not finite");
}

/// An entity's "components": the records the table built and, when the encoder writes it itself, the
/// transform whose "Transform" record sorts in among them.
struct ComponentRecords {
    json records;
    const Transform* transform = nullptr;

    /// True when the encoder writes the transform's record: the table built the others without it.
    bool streamsTransform() const { return transform && !records.contains("Transform"); }
};

bool finiteTransform(const Transform& transform)
{
    return Math::finite(transform.getLocalPosition()) && Math::finite(transform.getLocalRotation())
        && Math::finite(transform.getLocalScale());
}

ComponentRecords componentRecords(Entity& entity, const BuildSceneOptions& options)
{
    const Transform* transform = options.encoderWritesTransform ? entity.getTransform() : nullptr;
    if (transform && !finiteTransform(*transform)) {
        // The whole record goes through the finiteness check, which names the number.
        BuildSceneOptions whole = options;
        whole.encoderWritesTransform = false;
        return componentRecords(entity, whole);
    }
    return {BuildComponentRecords(entity, options), transform};
}

/// The entity record's members in the key order of the document's sorted objects: the encoders below
/// write them as they come, `entityRecord` files them into an object.
template<typename Member>
void entityMembers(Entity& entity, const BuildSceneOptions& options, Member&& member)
{
    const Entity* parent = entity.getParent();
    member("active", entity.isActive());
    ComponentRecords components = componentRecords(entity, options);
    requireFinite(components.records, "components", &entity);
    member("components", std::move(components));
    member("editorOnly", entity.isEditorOnly());
    member("layer", entity.getLayer());
    member("name", entity.getName());
    if (parent)
        member("parent", parent->getUUIDString());
    member("tag", entity.getTag());
    member("uuid", entity.getUUIDString());
}

size_t entityMemberCount(const Entity& entity)
{
    return entity.getParent() ? 8 : 7;
}

json entityRecord(Entity& entity, const BuildSceneOptions& options)
{
    json record = json::object();
    entityMembers(entity, options, [&](const char* key, auto&& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, ComponentRecords>)
            record[key] = std::move(value.records);
        else
            record[key] = std::forward<decltype(value)>(value);
    });
    return record;
}

json assetRootRecord(const std::string& scenePath)
{
    const std::string& root = AssetDatabase::getInstance().getRootPath();
    json record = {{"path", root}};
    if (scenePath.empty())
        return record;
    fs::path folder = fs::path(scenePath).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    const fs::path relative = fs::relative(root, folder, ec);
    if (!ec && !relative.empty()) {
        record["path"] = relative.generic_string();
        record["relativeToScene"] = true;
    }
    return record;
}

} // namespace

json BuildComponentRecords(Entity& entity, const BuildSceneOptions& options)
{
    json components = json::object();
    const SceneRecordKind kind
        = options.runtimeSaveState ? SceneRecordKind::Checkpoint : SceneRecordKind::SceneFile;
    SceneRecordWriter writer {entity, components, options, kind};
    for (const SceneRecordType* row : SceneRecordTable::writers())
        row->write(writer);
    return components;
}

namespace {

bool writesEntity(const Entity* entity, const BuildSceneOptions& options)
{
    if (!entity || entity->isTransient())
        return false;
    if (options.entityFilter && !options.entityFilter->count(entity->getUUIDString()))
        return false;
    return options.includeEditorOnly || !editorOnlyInChain(*entity);
}

template<typename Emit> void forEachWrittenEntity(Scene* scene, const BuildSceneOptions& options, Emit&& emit)
{
    if (!scene)
        return;
    for (const auto& owned : scene->getEntities())
        if (writesEntity(owned.get(), options))
            emit(*owned);
}

/// The top-level keys that come before the entity records are built; "sceneSettings" is added after them.
json documentHead(Scene* scene, const std::string& scenePath, const BuildSceneOptions& options)
{
    json head = json::object();
    head["version"] = 1;
    head["name"] = scene ? scene->getName() : std::string("Scene");
    if (options.runtimeCooked)
        head["runtimeCooked"] = true;
    if (options.writeAssetRoot && !AssetDatabase::getInstance().getRootPath().empty())
        head["assetRoot"] = assetRootRecord(scenePath);
    return head;
}

constexpr const char* kEntitiesKey = "entities";

/// The caller's options with a bank table of this document when they bring none.
struct DocumentOptions {
    explicit DocumentOptions(const BuildSceneOptions& callerOptions)
        : options(callerOptions)
    {
        if (!options.skinnedBanks)
            options.skinnedBanks = &banks;
    }
    DocumentOptions(const DocumentOptions&) = delete;
    DocumentOptions& operator=(const DocumentOptions&) = delete;

    SkinnedBankTable banks;
    BuildSceneOptions options;
};

/// "runtimeSkinnedBanks" when the skinned writer collected any; true when added.
bool addSkinnedBanks(json& head, const BuildSceneOptions& options)
{
    if (!options.skinnedBanks || options.skinnedBanks->empty())
        return false;
    json banks = json::object();
    for (const auto& [key, bank] : *options.skinnedBanks)
        banks[key] = bank;
    head["runtimeSkinnedBanks"] = std::move(banks);
    return true;
}

using TextSerializer = nlohmann::detail::serializer<json>;
using MessagePackWriter = nlohmann::detail::binary_writer<json, uint8_t>;

/// Writes entity records into a JSON text exactly as the JSON library's dump of the record at that depth
/// would, without building the record's object: its members are written as they come, and the values
/// go through the library's own serializer.
class EntityTextWriter {
public:
    EntityTextWriter(std::string& out, int indent)
        : m_out(out)
        , m_serializer(nlohmann::detail::output_adapter<char>(out), ' ')
        , m_pretty(indent >= 0)
        , m_step(m_pretty ? unsigned(indent) : 0)
    {
    }

    /// One record whose closing brace sits `depth` columns in.
    void write(Entity& entity, const BuildSceneOptions& options, unsigned depth)
    {
        const unsigned inner = depth + m_step;
        bool first = true;
        m_out += '{';
        entityMembers(entity, options, [&](const char* key, const auto& value) {
            memberKey(key, first, inner);
            dumpValue(value, inner);
        });
        newLine(depth);
        m_out += '}';
    }

private:
    void newLine(unsigned depth)
    {
        if (m_pretty) {
            m_out += '\n';
            m_out.append(depth, ' ');
        }
    }
    /// The key of an object member at `depth`, after its separator.
    void memberKey(const std::string& key, bool& first, unsigned depth)
    {
        m_out += first ? "" : ",";
        first = false;
        newLine(depth);
        dumpValue(key, depth);
        m_out += m_pretty ? ": " : ":";
    }
    /// A key of our own, which needs no escaping.
    void memberKey(const char* key, bool& first, unsigned depth)
    {
        m_out += first ? "" : ",";
        first = false;
        newLine(depth);
        m_out += '"';
        m_out += key;
        m_out += m_pretty ? "\": " : "\":";
    }
    void dumpValue(const json& value, unsigned depth)
    {
        m_serializer.dump(value, m_pretty, false, m_step, depth);
    }
    /// The records as the library dumps the object holding them and the transform's record.
    void dumpValue(const ComponentRecords& components, unsigned depth)
    {
        if (!components.streamsTransform()) {
            dumpValue(components.records, depth);
            return;
        }
        const unsigned inner = depth + m_step;
        constexpr const char* kTransform = "Transform";
        bool first = true;
        bool transformWritten = false;
        m_out += '{';
        for (const auto& [key, value] : components.records.get_ref<const json::object_t&>()) {
            if (!transformWritten && key > kTransform) {
                memberKey(kTransform, first, inner);
                dumpTransform(*components.transform, inner);
                transformWritten = true;
            }
            memberKey(key, first, inner);
            dumpValue(value, inner);
        }
        if (!transformWritten) {
            memberKey(kTransform, first, inner);
            dumpTransform(*components.transform, inner);
        }
        newLine(depth);
        m_out += '}';
    }
    void dumpTransform(const Transform& transform, unsigned depth)
    {
        const Math::Vector3& p = transform.getLocalPosition();
        const Math::Quaternion& q = SavedLocalRotation(transform);
        const Math::Vector3& s = transform.getLocalScale();
        const unsigned inner = depth + m_step;
        bool first = true;
        m_out += '{';
        memberKey("position", first, inner);
        dumpNumbers({p.x, p.y, p.z}, inner);
        memberKey("rotation", first, inner);
        dumpNumbers({q.x, q.y, q.z, q.w}, inner);
        memberKey("scale", first, inner);
        dumpNumbers({s.x, s.y, s.z}, inner);
        newLine(depth);
        m_out += '}';
    }
    /// Floats widened to double, as the record's arrays hold them.
    void dumpNumbers(std::initializer_list<float> values, unsigned depth)
    {
        const unsigned inner = depth + m_step;
        bool first = true;
        m_out += '[';
        for (const float value : values) {
            m_out += first ? "" : ",";
            first = false;
            newLine(inner);
            m_number = double(value);
            dumpValue(m_number, inner);
        }
        newLine(depth);
        m_out += ']';
    }
    void dumpValue(const std::string& value, unsigned depth)
    {
        // A reused string value keeps its capacity: no allocation per record.
        m_string.get_ref<std::string&>() = value;
        dumpValue(m_string, depth);
    }
    void dumpValue(bool value, unsigned) { m_out += value ? "true" : "false"; }
    void dumpValue(int32_t value, unsigned depth) { dumpValue(json(value), depth); }

    std::string& m_out;
    TextSerializer m_serializer;
    json m_string = json::value_t::string;
    json m_number = 0.0;
    bool m_pretty;
    unsigned m_step;
};

/// A MessagePack array or map header, in the smallest form, as the JSON library writes it.
void appendMessagePackHeader(
    std::vector<uint8_t>& out, size_t count, uint8_t fix, uint8_t form16, uint8_t form32)
{
    if (count <= 15) {
        out.push_back(uint8_t(fix | count));
    } else if (count <= 0xffff) {
        out.insert(out.end(), {form16, uint8_t(count >> 8), uint8_t(count)});
    } else {
        out.insert(out.end(),
            {form32, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)});
    }
}

/// A MessagePack string header and bytes, in the form the JSON library picks.
void appendMessagePackString(std::vector<uint8_t>& out, std::string_view text)
{
    const size_t n = text.size();
    if (n <= 31) {
        out.push_back(uint8_t(0xa0 | n));
    } else if (n <= 0xff) {
        out.insert(out.end(), {0xd9, uint8_t(n)});
    } else if (n <= 0xffff) {
        out.insert(out.end(), {0xda, uint8_t(n >> 8), uint8_t(n)});
    } else {
        out.insert(out.end(), {0xdb, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    }
    out.insert(out.end(), text.begin(), text.end());
}

/// Writes entity records as MessagePack exactly as the JSON library encodes the record, without building
/// the record's object.
class EntityMessagePackWriter {
public:
    explicit EntityMessagePackWriter(std::vector<uint8_t>& out)
        : m_out(out)
        , m_writer(nlohmann::detail::output_adapter<uint8_t>(out))
    {
    }

    void write(Entity& entity, const BuildSceneOptions& options)
    {
        appendMessagePackHeader(m_out, entityMemberCount(entity), 0x80, 0xde, 0xdf);
        entityMembers(entity, options, [&](const char* key, const auto& value) {
            appendMessagePackString(m_out, key);
            encode(value);
        });
    }

    /// Any value, through the library's own encoder.
    void encode(const json& value) { m_writer.write_msgpack(value); }

private:
    /// The records as the library encodes the map holding them and the transform's record.
    void encode(const ComponentRecords& components)
    {
        if (!components.streamsTransform()) {
            encode(components.records);
            return;
        }
        const json::object_t& records = components.records.get_ref<const json::object_t&>();
        static const std::string kTransform = "Transform";
        appendMessagePackHeader(m_out, records.size() + 1, 0x80, 0xde, 0xdf);
        bool transformWritten = false;
        for (const auto& [key, value] : records) {
            if (!transformWritten && key > kTransform) {
                encodeTransform(*components.transform);
                transformWritten = true;
            }
            appendMessagePackString(m_out, key);
            encode(value);
        }
        if (!transformWritten)
            encodeTransform(*components.transform);
    }
    void encodeTransform(const Transform& transform)
    {
        const Math::Vector3& p = transform.getLocalPosition();
        const Math::Quaternion& q = SavedLocalRotation(transform);
        const Math::Vector3& s = transform.getLocalScale();
        appendMessagePackString(m_out, "Transform");
        appendMessagePackHeader(m_out, 3, 0x80, 0xde, 0xdf);
        appendMessagePackString(m_out, "position");
        encodeNumbers({p.x, p.y, p.z});
        appendMessagePackString(m_out, "rotation");
        encodeNumbers({q.x, q.y, q.z, q.w});
        appendMessagePackString(m_out, "scale");
        encodeNumbers({s.x, s.y, s.z});
    }
    void encodeNumbers(std::initializer_list<float> values)
    {
        appendMessagePackHeader(m_out, values.size(), 0x90, 0xdc, 0xdd);
        for (const float value : values)
            encode(json(double(value)));
    }
    void encode(const std::string& value) { appendMessagePackString(m_out, value); }
    void encode(bool value) { m_out.push_back(value ? 0xc3 : 0xc2); }
    void encode(int32_t value) { encode(json(value)); }

    std::vector<uint8_t>& m_out;
    MessagePackWriter m_writer;
};
} // namespace

json BuildSceneJson(Scene* scene, const std::string& scenePath, const BuildSceneOptions& callerOptions)
{
    const DocumentOptions withBanks(callerOptions);
    const BuildSceneOptions& options = withBanks.options;
    json document = documentHead(scene, scenePath, options);
    requireFinite(document, "");
    json entities = json::array();
    forEachWrittenEntity(
        scene, options, [&](Entity& entity) { entities.push_back(entityRecord(entity, options)); });
    document[kEntitiesKey] = std::move(entities);
    addSkinnedBanks(document, options);
    if (scene) {
        document["sceneSettings"] = BuildSceneSettingsRecord(scene, options);
        requireFinite(document["sceneSettings"], "sceneSettings");
    }
    return document;
}

// The encoders below write what encoding `BuildSceneJson`'s document gives, byte for byte, but encode one
// entity record at a time, members as they come: a large scene never holds its whole document, which costs
// more in allocation and page faults than the encoding itself.

std::string EncodeSceneText(Scene* scene, const std::string& scenePath,
    const BuildSceneOptions& callerOptions, int indent, const std::function<void(std::string&)>* drain)
{
    DocumentOptions document(callerOptions);
    document.options.encoderWritesTransform = true;
    const BuildSceneOptions& options = document.options;
    const bool pretty = indent >= 0;
    const size_t step = pretty ? size_t(indent) : 0;
    std::string out = "{";
    bool firstKey = true;
    auto newLine = [&](size_t pad) {
        if (pretty) {
            out += '\n';
            out.append(pad, ' ');
        }
    };
    auto key = [&](const std::string& name) {
        if (!firstKey)
            out += ',';
        firstKey = false;
        newLine(step);
        out += json(name).dump();
        out += pretty ? ": " : ":";
    };
    auto members = [&](const json& head, bool beforeEntities) {
        TextSerializer serializer(nlohmann::detail::output_adapter<char>(out), ' ');
        for (auto it = head.begin(); it != head.end(); ++it) {
            if ((it.key() < kEntitiesKey) != beforeEntities)
                continue;
            key(it.key());
            serializer.dump(*it, pretty, false, unsigned(step), unsigned(step));
        }
    };

    json head = documentHead(scene, scenePath, options);
    requireFinite(head, "");
    members(head, true);
    key(kEntitiesKey);
    const size_t expected = scene ? scene->getEntities().size() : 0;
    size_t records = 0;
    EntityTextWriter entities(out, indent);
    forEachWrittenEntity(scene, options, [&](Entity& entity) {
        out += records++ ? ',' : '[';
        newLine(2 * step);
        const size_t before = out.size();
        entities.write(entity, options, unsigned(2 * step));
        // Growing a large text by doubling copies it and touches fresh pages again each time: size it once
        // from the first record (or for one piece when the text leaves in pieces).
        const size_t record = out.size() - before + 2 * step + 2;
        if (drain && out.size() >= kScenePieceBytes) {
            (*drain)(out);
            out.clear();
            out.reserve(kScenePieceBytes + 4 * record + 4096);
        } else if (records == 1) {
            out.reserve(drain ? kScenePieceBytes + 4 * record + 4096
                              : out.size() + record * (expected + expected / 4) + 4096);
        }
    });
    if (records == 0) {
        out += "[]";
    } else {
        newLine(step);
        out += ']';
    }
    addSkinnedBanks(head, options);
    if (scene) {
        head["sceneSettings"] = BuildSceneSettingsRecord(scene, options);
        requireFinite(head["sceneSettings"], "sceneSettings");
    }
    members(head, false);
    newLine(0);
    out += '}';
    return out;
}

std::vector<uint8_t> EncodeSceneMessagePack(
    Scene* scene, const std::string& scenePath, const BuildSceneOptions& callerOptions)
{
    DocumentOptions document(callerOptions);
    document.options.encoderWritesTransform = true;
    const BuildSceneOptions& options = document.options;
    json head = documentHead(scene, scenePath, options);
    requireFinite(head, "");
    size_t records = 0;
    if (scene)
        for (const auto& owned : scene->getEntities())
            records += writesEntity(owned.get(), options) ? 1 : 0;

    std::vector<uint8_t> out;
    EntityMessagePackWriter writer(out);
    appendMessagePackHeader(out, head.size() + (scene ? 2 : 1), 0x80, 0xde, 0xdf);
    auto members = [&](const json& values, bool beforeEntities) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if ((it.key() < kEntitiesKey) != beforeEntities)
                continue;
            appendMessagePackString(out, it.key());
            writer.encode(*it);
        }
    };
    members(head, true);
    appendMessagePackString(out, kEntitiesKey);
    appendMessagePackHeader(out, records, 0x90, 0xdc, 0xdd);
    size_t written = 0;
    forEachWrittenEntity(scene, options, [&](Entity& entity) {
        ++written;
        writer.write(entity, options);
    });
    if (written != records)
        throw std::runtime_error("the scene's entities changed while it was being saved");
    // The banks are known only now: recount the document map, whose header is
    // one byte (the document has far fewer than 16 top-level keys).
    if (addSkinnedBanks(head, options)) {
        const size_t keys = head.size() + (scene ? 2 : 1);
        if (keys > 15 || (out[0] & 0xf0) != 0x80)
            throw std::runtime_error("the scene document has too many top-level keys");
        out[0] = uint8_t(0x80 | keys);
    }
    if (scene) {
        head["sceneSettings"] = BuildSceneSettingsRecord(scene, options);
        requireFinite(head["sceneSettings"], "sceneSettings");
    }
    members(head, false);
    return out;
}

} // namespace Solvarin::SceneSerialization
