// cooked_scene_patcher: works on cooked scenes (the MessagePack scene documents the player loads, with the
// cooked mesh folder <stem>.meshes beside them) for build scripts: rebuilds one after an edit of its authored
// scene without cooking it again, copies static-lighting settings into one, prints an entity, exports the
// document as JSON and checks a cook and its materials. It links only the JSON library, so it publishes its
// files through its own temporary file and rename.
//
//   cooked_scene_patcher --patch <source.sscene> <base.scscene> <delta.scscene|-> <output.scscene>
//                                <delta-mesh-prefix> <output-mesh-prefix>
//   cooked_scene_patcher --patch-static-lighting <source.sscene> <base.scscene> <output.scscene>
//   cooked_scene_patcher --inspect-entity <cooked.scscene> <uuid>
//   cooked_scene_patcher --export-json <cooked.scscene> <output.json>
//   cooked_scene_patcher --validate-materials <cooked.scscene>
//   cooked_scene_patcher --validate <cooked.scscene>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: cooked_scene_patcher --patch <source.sscene> <base.scscene> <delta.scscene|-> <output.scscene> "
    "<delta-mesh-prefix> <output-mesh-prefix>\n"
    "       cooked_scene_patcher --patch-static-lighting <source.sscene> <base.scscene> <output.scscene>\n"
    "       cooked_scene_patcher --inspect-entity <cooked.scscene> <uuid>\n"
    "       cooked_scene_patcher --export-json <cooked.scscene> <output.json>\n"
    "       cooked_scene_patcher --validate-materials <cooked.scscene>\n"
    "       cooked_scene_patcher --validate <cooked.scscene>\n";

/// Component types whose cooked payload differs from the authored one.
constexpr std::array<const char*, 5> kCookedComponents = {
    "InstancedMeshRenderer", "MeshRenderer", "SkinnedMeshRenderer", "ModelMeshReference", "Decal"};

/// Entity members a patch takes from the authored scene.
constexpr std::array<const char*, 7> kEntityKeys = {"uuid", "name", "active", "editorOnly", "tag", "layer", "parent"};

/// Members of "sceneSettings"."staticLighting" that --patch-static-lighting copies, in order; the lightmap
/// bake parameters ("bakeDirectLighting", "lastBakeHash") are not among them.
constexpr std::array<const char*, 24> kStaticLightingKeys = {"enabled", "probeVolume", "localReflectionProbes",
    "probeDataPath", "reflectionProbeDataPath", "probeBoundsMin", "probeBoundsMax", "probeCountX", "probeCountY",
    "probeCountZ", "probeSamples", "reflectionProbeResolution", "reflectionProbeSamples",
    "reflectionProbeMaxSpacing", "reflectionProbeMaxPerCell", "reflectionProbeIntensity",
    "reflectionProbeBoxProjection", "reflectionProbeBlendSharpness", "reflectionProbeMaxBlendCount",
    "reflectionProbeOcclusion", "specularOcclusionStrength", "reflectionProbeFilterStrength",
    "reflectionProbeDominance", "reflectionProbeRoughnessBlend"};

constexpr const char* kBakeMarker = "cycles_5_3_direct_scene_contract_probe_irradiance_v9";

/// The runtime writes cooked meshes as <stem>.meshes/<cook hash>.smesh.
constexpr std::string_view kMeshExtension = ".smesh";

/// The runtime's scene reader refuses larger files.
constexpr uint64_t kMaxDocumentBytes = uint64_t(1) << 31;

/// The JSON library's encoders, dumper and MessagePack decoder recurse once per level; deeper documents are
/// refused before they reach them. Scene documents nest about ten levels.
constexpr size_t kMaxNesting = 1000;

enum ExitCode : int {
    kSuccess = 0,
    kUnsupportedDocument = 1,
    kUsageError = 2,
    kPatchSourceUnreadable = 3,
    kPatchBaseUnreadable = 4,
    kPatchDeltaUnreadable = 5,
    kPatchMissingPayload = 6,
    kWriteFailed = 7,
    kValidateUnreadable = 8,
    kExportUnreadable = 8,
    kValidateMissingMesh = 9,
    kLightingSourceUnreadable = 10,
    kLightingBaseUnreadable = 11,
    kLightingNoSettings = 12,
    kLightingWriteFailed = 13,
    kInspectUnreadable = 14,
    kInspectMissingEntity = 15,
    kMaterialsUnreadable = 16,
    kMaterialsNonCanonical = 17,
};

/// `path` in double quotes, with a backslash before every double quote or backslash in it.
std::string patcherQuoted(std::string_view path)
{
    std::string out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

/// Writes `message`, the quoted path and a line feed to standard error and returns `code`.
int patcherFail(int code, std::string_view message, std::string_view path)
{
    std::cerr << message << patcherQuoted(path) << '\n';
    return code;
}

bool patcherIsUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned low = 0x80, high = 0xBF; // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else
            return false;
        if (n - i <= extra)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

/// Reads a whole regular file (a link counts by its target) of at most kMaxDocumentBytes.
bool patcherReadBytes(const std::string& path, std::string& out)
{
    // Non-blocking, so a named pipe given as a scene is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kMaxDocumentBytes;
    if (ok) {
        out.resize(size_t(st.st_size));
        size_t done = 0;
        while (ok && done < out.size()) {
            const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                ok = false;
            else
                done += size_t(got);
        }
        // A file that grew while being read is read no further: its size was taken first.
    }
    ::close(fd);
    return ok;
}

enum class MessagePackScan { Ok, Malformed, TooDeep };

/// Walks the headers of exactly one MessagePack value without decoding it, so that nesting past kMaxNesting
/// is refused before the library's recursive decoder sees it. Malformed when the bytes end inside the value,
/// hold the never-used byte 0xc1 or go on after it.
MessagePackScan patcherScanMessagePack(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t at = 0;
    std::vector<uint64_t> open; // elements still to come in each open array or map
    const auto big = [&](size_t width, uint64_t& value) {
        if (n - at < width)
            return false;
        value = 0;
        for (size_t k = 0; k < width; ++k)
            value = value << 8 | p[at + k];
        at += width;
        return true;
    };
    do {
        if (at >= n)
            return MessagePackScan::Malformed;
        if (!open.empty())
            --open.back();
        const unsigned b = p[at++];
        uint64_t skip = 0, children = 0, length = 0;
        bool container = false;
        if (b <= 0x7F || b >= 0xE0 || b == 0xC0 || b == 0xC2 || b == 0xC3) {
        } else if (b >= 0xA0 && b <= 0xBF)
            skip = b & 0x1F;
        else if (b >= 0x80 && b <= 0x8F) {
            container = true;
            children = 2 * uint64_t(b & 0x0F);
        } else if (b >= 0x90 && b <= 0x9F) {
            container = true;
            children = b & 0x0F;
        } else {
            switch (b) {
            case 0xC4: case 0xD9: if (!big(1, length)) return MessagePackScan::Malformed; skip = length; break;
            case 0xC5: case 0xDA: if (!big(2, length)) return MessagePackScan::Malformed; skip = length; break;
            case 0xC6: case 0xDB: if (!big(4, length)) return MessagePackScan::Malformed; skip = length; break;
            case 0xC7: if (!big(1, length)) return MessagePackScan::Malformed; skip = length + 1; break;
            case 0xC8: if (!big(2, length)) return MessagePackScan::Malformed; skip = length + 1; break;
            case 0xC9: if (!big(4, length)) return MessagePackScan::Malformed; skip = length + 1; break;
            case 0xCC: case 0xD0: skip = 1; break;
            case 0xCD: case 0xD1: skip = 2; break;
            case 0xCA: case 0xCE: case 0xD2: skip = 4; break;
            case 0xCB: case 0xCF: case 0xD3: skip = 8; break;
            case 0xD4: skip = 2; break;
            case 0xD5: skip = 3; break;
            case 0xD6: skip = 5; break;
            case 0xD7: skip = 9; break;
            case 0xD8: skip = 17; break;
            case 0xDC: container = true; if (!big(2, children)) return MessagePackScan::Malformed; break;
            case 0xDD: container = true; if (!big(4, children)) return MessagePackScan::Malformed; break;
            case 0xDE: container = true; if (!big(2, children)) return MessagePackScan::Malformed; children *= 2; break;
            case 0xDF: container = true; if (!big(4, children)) return MessagePackScan::Malformed; children *= 2; break;
            default: return MessagePackScan::Malformed;
            }
        }
        if (n - at < skip)
            return MessagePackScan::Malformed;
        at += size_t(skip);
        if (container) {
            if (open.size() + 1 > kMaxNesting)
                return MessagePackScan::TooDeep;
            if (children > 0)
                open.push_back(children);
        }
        while (!open.empty() && open.back() == 0)
            open.pop_back();
    } while (!open.empty());
    return at == n ? MessagePackScan::Ok : MessagePackScan::Malformed;
}

/// Whether the member `key` of `object` is absent or of the kind `is` accepts.
template<typename Is> bool patcherMemberIs(const json& object, const char* key, Is is)
{
    const auto it = object.find(key);
    return it == object.end() || is(*it);
}

/// Whether `doc` has the shape every mode relies on: an object whose "version" (when present) is an integer,
/// "name" a string and "entities" an array of objects with string "uuid" and "name" and boolean "editorOnly";
/// every texture reference's "path" and "cookedPath" strings; every string and key UTF-8; nesting within
/// kMaxNesting.
bool patcherSceneShapeIsSound(const json& doc)
{
    if (!doc.is_object())
        return false;
    const auto isString = [](const json& v) { return v.is_string(); };
    if (!patcherMemberIs(doc, "version", [](const json& v) { return v.is_number_integer(); })
        || !patcherMemberIs(doc, "name", isString)
        || !patcherMemberIs(doc, "entities", [](const json& v) { return v.is_array(); }))
        return false;
    if (const auto entities = doc.find("entities"); entities != doc.end())
        for (const json& entity : *entities)
            if (!entity.is_object() || !patcherMemberIs(entity, "uuid", isString)
                || !patcherMemberIs(entity, "name", isString)
                || !patcherMemberIs(entity, "editorOnly", [](const json& v) { return v.is_boolean(); }))
                return false;

    std::vector<std::pair<const json*, size_t>> pending{{&doc, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            if (!patcherIsUtf8(value->get_ref<const std::string&>()))
                return false;
        } else if (value->is_object()) {
            if (depth > kMaxNesting)
                return false;
            if (const auto textures = value->find("textures"); textures != value->end() && textures->is_object())
                for (const json& reference : *textures)
                    if (reference.is_object()
                        && (!patcherMemberIs(reference, "path", isString)
                            || !patcherMemberIs(reference, "cookedPath", isString)))
                        return false;
            for (auto it = value->begin(); it != value->end(); ++it) {
                if (!patcherIsUtf8(it.key()))
                    return false;
                if (it->is_structured() || it->is_string())
                    pending.emplace_back(&*it, depth + 1);
            }
        } else if (value->is_array()) {
            if (depth > kMaxNesting)
                return false;
            for (const json& element : *value)
                if (element.is_structured() || element.is_string())
                    pending.emplace_back(&element, depth + 1);
        }
    }
    return true;
}

/// A document that lives until the process ends: freeing a scene's hundreds of thousands of nodes one by one
/// takes a sixth of a run, and the system takes the memory back at exit anyway. Held from a global, so leak
/// checkers count it as reachable.
json& patcherDocument()
{
    static std::vector<json*>* const s_documents = new std::vector<json*>();
    s_documents->push_back(new json());
    return *s_documents->back();
}

enum class DocumentRead { Ok, Unreadable, Unsupported };

/// The file as one JSON text (no comments, only white space after the value).
DocumentRead patcherReadJson(const std::string& path, json& doc)
{
    std::string text;
    if (!patcherReadBytes(path, text))
        return DocumentRead::Unreadable;
    doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return DocumentRead::Unreadable;
    return patcherSceneShapeIsSound(doc) ? DocumentRead::Ok : DocumentRead::Unsupported;
}

/// The file as exactly one MessagePack value.
DocumentRead patcherReadMessagePack(const std::string& path, json& doc)
{
    std::string bytes;
    if (!patcherReadBytes(path, bytes) || bytes.empty())
        return DocumentRead::Unreadable;
    switch (patcherScanMessagePack(bytes)) {
    case MessagePackScan::Malformed: return DocumentRead::Unreadable;
    case MessagePackScan::TooDeep: return DocumentRead::Unsupported;
    case MessagePackScan::Ok: break;
    }
    doc = json::from_msgpack(bytes, true, false);
    if (doc.is_discarded())
        return DocumentRead::Unreadable;
    return patcherSceneShapeIsSound(doc) ? DocumentRead::Ok : DocumentRead::Unsupported;
}

/// Removes a file, ignoring errors.
void patcherRemove(const std::string& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

/// Publishes `bytes` at `target` through `target` + ".tmp": the target is either left as it was or replaced
/// whole, and the temporary file never outlives a failure. A leftover temporary (a file or a link) is removed
/// first, so the new one is always a fresh file of this run.
bool patcherPublish(const std::string& target, std::string_view bytes)
{
    const std::string temporary = target + ".tmp";
    std::error_code ignored;
    if (const fs::file_status leftover = fs::symlink_status(temporary, ignored);
        fs::is_symlink(leftover) || fs::is_regular_file(leftover))
        fs::remove(temporary, ignored);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            ok = false;
        else
            done += size_t(wrote);
    }
    // Flushed before the rename, so a crash leaves the old file or the whole new one.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // One rename over the target; removing the target to retry would lose the only good copy.
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
        patcherRemove(temporary);
        return false;
    }
    return true;
}

/// Encodes `doc` as MessagePack, as the runtime cooks scenes, and publishes it at `path`, making its folders.
bool patcherWriteMessagePackAtomic(const std::string& path, const json& doc)
{
    std::error_code ignored;
    if (const fs::path parent = fs::path(path).parent_path(); !parent.empty())
        fs::create_directories(parent, ignored);
    std::string bytes;
    json::to_msgpack(doc, nlohmann::detail::output_adapter<char>(bytes));
    return patcherPublish(path, bytes);
}

/// Whether `text` ends in ".smesh".
bool patcherIsMeshRef(const std::string& text)
{
    return text.size() >= kMeshExtension.size()
        && std::string_view(text).substr(text.size() - kMeshExtension.size()) == kMeshExtension;
}

/// The file name of a mesh reference: the text after its last "/".
std::string patcherMeshName(const std::string& text)
{
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

/// Visits every string value of `doc` depth-first (members' values and array elements; keys are not values).
template<typename Json, typename Visit> void patcherForEachString(Json& doc, Visit visit)
{
    std::vector<Json*> pending{&doc};
    while (!pending.empty()) {
        Json* value = pending.back();
        pending.pop_back();
        if (value->is_string())
            visit(value->template get_ref<std::conditional_t<std::is_const_v<Json>, const std::string&, std::string&>>());
        else if (value->is_structured())
            for (Json& child : *value)
                if (child.is_structured() || child.is_string())
                    pending.push_back(&child);
    }
}

/// Replaces every occurrence of `from` in `text` with `to`, searching on right after each inserted text.
void patcherReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    if (at == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size() + to.size());
    size_t copied = 0;
    while (at != std::string::npos) {
        out.append(text, copied, at - copied);
        out += to;
        copied = at + from.size();
        at = text.find(from, copied);
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

/// The file names of every cooked mesh `doc` refers to.
std::unordered_set<std::string> patcherCollectMeshRefs(const json& doc)
{
    std::unordered_set<std::string> names;
    patcherForEachString(doc, [&](const std::string& text) {
        if (patcherIsMeshRef(text))
            names.insert(patcherMeshName(text));
    });
    return names;
}

/// The cooked mesh folder of the scene file `scene`: <parent>/<stem>.meshes.
fs::path patcherMeshFolder(const std::string& scene)
{
    const fs::path path(scene);
    return path.parent_path() / (path.stem().string() + ".meshes");
}

/// Whether `object` has the member `key`.
bool patcherHas(const json& object, const char* key)
{
    return object.is_object() && object.find(key) != object.end();
}

/// The entity's "uuid", empty when absent.
const std::string& patcherUuidOf(const json& entity)
{
    static const std::string none;
    const auto it = entity.find("uuid");
    return it == entity.end() ? none : it->get_ref<const std::string&>();
}

/// A cooked entity a patch may take its payloads from, and how many authored entities still take it: the
/// last of them moves it out of its document instead of copying.
struct CookedEntitySlot {
    json* entity = nullptr;
    size_t uses = 0;
};

int patcherPatch(const std::string& sourcePath, const std::string& basePath, const std::string& deltaPath,
    const std::string& outputPath, const std::string& deltaPrefix, const std::string& outputPrefix)
{
    const bool rewrite = !deltaPrefix.empty() && deltaPrefix != outputPrefix;
    if (rewrite && (!patcherIsUtf8(deltaPrefix) || !patcherIsUtf8(outputPrefix))) {
        std::cerr << "Mesh prefixes must be UTF-8\n" << kUsage;
        return kUsageError;
    }

    json& source = patcherDocument();
    switch (patcherReadJson(sourcePath, source)) {
    case DocumentRead::Unreadable: return patcherFail(kPatchSourceUnreadable, "Unable to read authored scene: ", sourcePath);
    case DocumentRead::Unsupported: return patcherFail(kUnsupportedDocument, "Unsupported authored scene document: ", sourcePath);
    case DocumentRead::Ok: break;
    }
    json& base = patcherDocument();
    switch (patcherReadMessagePack(basePath, base)) {
    case DocumentRead::Unreadable: return patcherFail(kPatchBaseUnreadable, "Unable to read base cooked scene: ", basePath);
    case DocumentRead::Unsupported: return patcherFail(kUnsupportedDocument, "Unsupported cooked scene document: ", basePath);
    case DocumentRead::Ok: break;
    }
    const bool hasDelta = !deltaPath.empty() && deltaPath != "-";
    json& delta = patcherDocument();
    delta = json::object();
    if (hasDelta)
        switch (patcherReadMessagePack(deltaPath, delta)) {
        case DocumentRead::Unreadable: return patcherFail(kPatchDeltaUnreadable, "Unable to read incremental cooked scene: ", deltaPath);
        case DocumentRead::Unsupported: return patcherFail(kUnsupportedDocument, "Unsupported cooked scene document: ", deltaPath);
        case DocumentRead::Ok: break;
        }

    // One index for both cooks: the delta's entries are set after the base's, and within a document a later
    // entity replaces an earlier one of the same uuid.
    std::unordered_map<std::string, CookedEntitySlot> index;
    for (json* doc : {&base, &delta})
        if (const auto entities = doc->find("entities"); entities != doc->end())
            for (json& entity : *entities)
                if (const std::string& uuid = patcherUuidOf(entity); !uuid.empty())
                    index[uuid].entity = &entity;

    json& output = patcherDocument();
    output = json::object();
    for (auto it = base.begin(); it != base.end(); ++it)
        if (it.key() != "entities")
            output[it.key()] = std::move(*it);
    if (const auto version = source.find("version"); version != source.end())
        output["version"] = *version;
    else if (!patcherHas(output, "version"))
        output["version"] = 1;
    if (const auto name = source.find("name"); name != source.end())
        output["name"] = *name;
    else if (!patcherHas(output, "name"))
        output["name"] = "Scene";
    output["runtimeCooked"] = true;
    if (hasDelta)
        if (const auto settings = delta.find("sceneSettings"); settings != delta.end())
            output["sceneSettings"] = std::move(*settings);
    json banks = json::object();
    if (const auto baseBanks = output.find("runtimeSkinnedBanks"); baseBanks != output.end() && baseBanks->is_object())
        banks = std::move(*baseBanks);
    if (const auto deltaBanks = delta.find("runtimeSkinnedBanks"); hasDelta && deltaBanks != delta.end() && deltaBanks->is_object())
        for (auto it = deltaBanks->begin(); it != deltaBanks->end(); ++it)
            banks[it.key()] = std::move(*it);
    output["runtimeSkinnedBanks"] = std::move(banks);

    json emptyList = json::array();
    const auto authoredEntities = source.find("entities");
    json& authored = authoredEntities != source.end() ? *authoredEntities : emptyList;
    const auto kept = [](const json& a) {
        const auto editorOnly = a.find("editorOnly");
        return !(editorOnly != a.end() && editorOnly->get<bool>()) && !patcherUuidOf(a).empty();
    };
    for (const json& a : authored)
        if (kept(a))
            if (const auto slot = index.find(patcherUuidOf(a)); slot != index.end())
                ++slot->second.uses;

    json entities = json::array();
    entities.get_ref<json::array_t&>().reserve(authored.size());
    for (json& a : authored) {
        if (!kept(a))
            continue;
        const std::string uuid = patcherUuidOf(a);
        const auto slot = index.find(uuid);
        if (slot == index.end()) {
            // New since the cook: the authored entity whole, cooked types included.
            json entity = std::move(a);
            if (const auto components = entity.find("components"); components == entity.end() || !components->is_object())
                entity["components"] = json::object();
            entities.push_back(std::move(entity));
            continue;
        }
        json entity = --slot->second.uses == 0 ? std::move(*slot->second.entity) : *slot->second.entity;
        for (const char* key : kEntityKeys) {
            if (const auto value = a.find(key); value != a.end())
                entity[key] = std::move(*value);
            else
                entity.erase(key);
        }
        json noComponents = json::object();
        const auto authoredIt = a.find("components");
        json& authoredComponents = authoredIt != a.end() && authoredIt->is_object() ? *authoredIt : noComponents;
        json components = json::object();
        if (const auto cookedIt = entity.find("components"); cookedIt != entity.end() && cookedIt->is_object())
            components = std::move(*cookedIt);
        for (auto it = components.begin(); it != components.end();) {
            if (authoredComponents.find(it.key()) == authoredComponents.end())
                it = components.erase(it);
            else
                ++it;
        }
        for (const char* cooked : kCookedComponents)
            if (authoredComponents.find(cooked) != authoredComponents.end() && components.find(cooked) == components.end()) {
                std::cerr << "Missing cooked payload for entity " << uuid << " component " << cooked << '\n';
                return kPatchMissingPayload;
            }
        for (auto it = authoredComponents.begin(); it != authoredComponents.end(); ++it)
            if (std::find_if(kCookedComponents.begin(), kCookedComponents.end(),
                    [&](const char* cooked) { return it.key() == cooked; }) == kCookedComponents.end())
                components[it.key()] = std::move(*it);
        entity["components"] = std::move(components);
        entities.push_back(std::move(entity));
    }
    output["entities"] = std::move(entities);

    // The rewrite and the reference collection share one walk over the output.
    std::unordered_set<std::string> meshNames;
    patcherForEachString(output, [&](std::string& text) {
        if (rewrite)
            patcherReplaceAll(text, deltaPrefix, outputPrefix);
        if (patcherIsMeshRef(text))
            meshNames.insert(patcherMeshName(text));
    });

    if (!patcherWriteMessagePackAtomic(outputPath, output))
        return patcherFail(kWriteFailed, "Unable to write patched cooked scene: ", outputPath);

    // Only now, with the new scene in place, do the meshes nothing refers to any more go.
    std::error_code ec;
    const fs::path folder = patcherMeshFolder(outputPath);
    if (fs::is_directory(folder, ec))
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& file = it->path();
            std::error_code kind;
            if (file.extension() == kMeshExtension && fs::is_regular_file(file, kind)
                && !meshNames.contains(file.filename().string()))
                patcherRemove(file.string());
        }
    return kSuccess;
}

/// Reads a cooked scene for the inspection modes: Unreadable gives `unreadableCode` and the message (none
/// when empty), Unsupported the unsupported-document message and code 1.
bool patcherReadCooked(const std::string& path, json& doc, int unreadableCode, const char* unreadable, int& code)
{
    switch (patcherReadMessagePack(path, doc)) {
    case DocumentRead::Ok: return true;
    case DocumentRead::Unreadable:
        code = *unreadable ? patcherFail(unreadableCode, unreadable, path) : unreadableCode;
        return false;
    case DocumentRead::Unsupported:
        code = patcherFail(kUnsupportedDocument, "Unsupported cooked scene document: ", path);
        return false;
    }
    return false;
}

bool patcherIsRuntimeCooked(const json& doc)
{
    const auto it = doc.find("runtimeCooked");
    return it != doc.end() && it->is_boolean() && it->get<bool>();
}

int patcherInspectEntity(const std::string& path, const std::string& uuid)
{
    json& doc = patcherDocument();
    int code = 0;
    if (!patcherReadCooked(path, doc, kInspectUnreadable, "Unable to read cooked scene: ", code))
        return code;
    if (const auto entities = doc.find("entities"); entities != doc.end())
        for (const json& entity : *entities)
            if (patcherUuidOf(entity) == uuid) {
                std::cout << entity.dump(2) << '\n';
                return kSuccess;
            }
    std::cerr << "Cooked scene entity is missing: " << uuid << '\n';
    return kInspectMissingEntity;
}

int patcherExportJson(const std::string& path, const std::string& outputPath)
{
    json& doc = patcherDocument();
    int code = 0;
    if (!patcherReadCooked(path, doc, kExportUnreadable, "", code))
        return code;
    // Written beside the output and renamed over it, so a failed write leaves no torn file under its name.
    return patcherPublish(outputPath, doc.dump()) ? kSuccess : kWriteFailed;
}

int patcherValidate(const std::string& path)
{
    json& doc = patcherDocument();
    int code = 0;
    if (!patcherReadCooked(path, doc, kValidateUnreadable, "Invalid cooked scene: ", code))
        return code;
    if (!patcherIsRuntimeCooked(doc))
        return patcherFail(kValidateUnreadable, "Invalid cooked scene: ", path);
    const std::unordered_set<std::string> names = patcherCollectMeshRefs(doc);
    const fs::path folder = patcherMeshFolder(path);
    for (const std::string& name : names) {
        const fs::path file = folder / name;
        std::error_code ec;
        // A name holding a NUL byte would name another file to the system; it names none.
        if (name.find('\0') != std::string::npos || !fs::is_regular_file(file, ec))
            return patcherFail(kValidateMissingMesh, "Missing cooked mesh: ", file.string());
    }
    const auto entities = doc.find("entities");
    // A renderer whose bank is gone loads in its bind pose; the runtime says so, and so does this.
    const auto banks = doc.find("runtimeSkinnedBanks");
    if (entities != doc.end() && entities->is_array())
        for (const json& entity : *entities) {
            const auto components = entity.find("components");
            if (components == entity.end() || !components->is_object())
                continue;
            const auto skinned = components->find("SkinnedMeshRenderer");
            if (skinned == components->end() || !skinned->is_object())
                continue;
            const auto key = skinned->find("runtimeBankRef");
            if (key == skinned->end() || !key->is_string() || key->get_ref<const std::string&>().empty())
                continue;
            if (banks != doc.end() && banks->is_object() && banks->contains(*key))
                continue;
            const auto name = entity.find("name");
            std::cerr << "Skinned mesh renderer of entity '"
                      << (name != entity.end() && name->is_string() ? name->get<std::string>() : std::string())
                      << "' (" << patcherUuidOf(entity) << ") names skinned bank '" << key->get<std::string>()
                      << "', which the document lacks: " << patcherQuoted(path) << '\n';
        }
    std::cout << "Validated cooked scene: " << (entities == doc.end() ? 0 : entities->size()) << " entities, "
              << names.size() << " external meshes\n";
    return kSuccess;
}

int patcherValidateMaterials(const std::string& path)
{
    json& doc = patcherDocument();
    int code = 0;
    if (!patcherReadCooked(path, doc, kMaterialsUnreadable, "Invalid cooked scene: ", code))
        return code;
    if (!patcherIsRuntimeCooked(doc))
        return patcherFail(kMaterialsUnreadable, "Invalid cooked scene: ", path);
    uint64_t nonCanonical = 0, ormMaterials = 0, generatedBindings = 0;
    std::vector<const json*> pending{&doc};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (!value->is_structured())
            continue;
        if (value->is_object())
            if (const auto textures = value->find("textures"); textures != value->end() && textures->is_object()) {
                const auto orm = textures->find("orm");
                const bool hasOrm = orm != textures->end();
                const int channels = int(patcherHas(*textures, "ao")) + int(patcherHas(*textures, "roughness"))
                    + int(patcherHas(*textures, "metallic"));
                if ((hasOrm && channels >= 1) || (!hasOrm && channels >= 2))
                    ++nonCanonical;
                if (hasOrm) {
                    ++ormMaterials;
                    std::string ormPath;
                    if (orm->is_object()) {
                        if (const auto cooked = orm->find("cookedPath"); cooked != orm->end())
                            ormPath = cooked->get<std::string>();
                        else if (const auto plain = orm->find("path"); plain != orm->end())
                            ormPath = plain->get<std::string>();
                    } else if (orm->is_string())
                        ormPath = orm->get<std::string>();
                    if (ormPath.find("ormpack_") != std::string::npos)
                        ++generatedBindings;
                }
            }
        for (const json& child : *value)
            if (child.is_structured())
                pending.push_back(&child);
    }
    if (nonCanonical != 0)
        return patcherFail(kMaterialsNonCanonical,
            "Cooked scene contains " + std::to_string(nonCanonical) + " non-canonical PBR material(s): ", path);
    std::cout << "Validated cooked materials: " << ormMaterials << " ORM material(s), " << generatedBindings
              << " generated ORM binding(s), 0 redundant channel sets\n";
    return kSuccess;
}

/// `object`'s member `key`, made an object when absent or of another kind.
json& patcherObjectMember(json& object, const char* key)
{
    json& member = object[key];
    if (!member.is_object())
        member = json::object();
    return member;
}

int patcherPatchStaticLighting(const std::string& sourcePath, const std::string& basePath, const std::string& outputPath)
{
    json& source = patcherDocument();
    switch (patcherReadJson(sourcePath, source)) {
    case DocumentRead::Unreadable: return patcherFail(kLightingSourceUnreadable, "Unable to read static-lighting source scene: ", sourcePath);
    case DocumentRead::Unsupported: return patcherFail(kUnsupportedDocument, "Unsupported authored scene document: ", sourcePath);
    case DocumentRead::Ok: break;
    }
    json& cooked = patcherDocument();
    switch (patcherReadMessagePack(basePath, cooked)) {
    case DocumentRead::Unreadable: return patcherFail(kLightingBaseUnreadable, "Unable to read cooked scene: ", basePath);
    case DocumentRead::Unsupported: return patcherFail(kUnsupportedDocument, "Unsupported cooked scene document: ", basePath);
    case DocumentRead::Ok: break;
    }
    const auto settings = source.find("sceneSettings");
    const json* lighting = nullptr;
    if (settings != source.end() && settings->is_object())
        if (const auto it = settings->find("staticLighting"); it != settings->end() && it->is_object())
            lighting = &*it;
    if (!lighting)
        return patcherFail(kLightingNoSettings, "Source scene has no static-lighting settings: ", sourcePath);

    json& target = patcherObjectMember(patcherObjectMember(cooked, "sceneSettings"), "staticLighting");
    for (const char* key : kStaticLightingKeys)
        if (const auto value = lighting->find(key); value != lighting->end())
            target[key] = *value;
    const auto cookedDirect = target.find("bakeDirectLighting");
    const json* direct = cookedDirect != target.end() ? &*cookedDirect : nullptr;
    if (!direct)
        if (const auto it = lighting->find("bakeDirectLighting"); it != lighting->end())
            direct = &*it;
    if (direct && direct->is_boolean() && direct->get<bool>()) {
        const auto hash = target.find("lastBakeHash");
        if (hash == target.end() || (hash->is_string() && hash->get_ref<const std::string&>().empty()))
            target["lastBakeHash"] = kBakeMarker;
    }
    cooked["runtimeCooked"] = true;
    if (!patcherWriteMessagePackAtomic(outputPath, cooked))
        return patcherFail(kLightingWriteFailed, "Unable to write static-lighting patched scene: ", outputPath);
    return kSuccess;
}

int patcherRun(int argc, char** argv)
{
    const std::vector<std::string> a(argv, argv + std::max(argc, 0));
    const size_t count = a.empty() ? 0 : a.size() - 1;
    const std::string mode = count >= 1 ? a[1] : std::string();
    if (count == 2 && mode == "--validate")
        return patcherValidate(a[2]);
    if (count == 2 && mode == "--validate-materials")
        return patcherValidateMaterials(a[2]);
    if (count == 3 && mode == "--export-json")
        return patcherExportJson(a[2], a[3]);
    if (count == 3 && mode == "--inspect-entity")
        return patcherInspectEntity(a[2], a[3]);
    if (count == 4 && mode == "--patch-static-lighting")
        return patcherPatchStaticLighting(a[2], a[3], a[4]);
    if (count == 7 && mode == "--patch")
        return patcherPatch(a[2], a[3], a[4], a[5], a[6], a[7]);
    std::cerr << kUsage;
    return kUsageError;
}

} // namespace

int main(int argc, char** argv)
{
    // Documents are many small nodes made once and kept: glibc's fast bins only add consolidation passes
    // over them (a fifth of a --validate run).
    mallopt(M_MXFAST, 0);
    try {
        return patcherRun(argc, argv);
    } catch (const std::exception& e) {
        // Out of memory, or a library error the checks above did not foresee: still one line and a code.
        std::cerr << "cooked_scene_patcher: " << e.what() << '\n';
        return kUnsupportedDocument;
    }
}
