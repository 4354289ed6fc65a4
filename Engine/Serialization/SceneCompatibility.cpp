/*
 * Swaps UUID texts inside component JSON by walking declared paths. The entry point finds the
 * paths of a component type in a table merged from the record rows and the native codecs, then
 * walks the record once per path. Strings and member names reached at a path's end go through the
 * remap table.
 */
#include "Serialization/SceneCompatibility.h"

#include "Serialization/NativeSceneCodecs.h"
#include "Serialization/SceneRecordTable.h"
#include "Core/UUID.h"

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace {

using json = nlohmann::json;

using PathTable = std::multimap<std::string, std::string, std::less<>>;

// The record table's rows and the native record codecs declare their own
// reference fields; the table is built once, after every floor registered.
const PathTable& nativeReferencePaths()
{
    // The first call freezes the table, so rows added later would keep their old references on a
    // copy.
    static const PathTable table = [] {
        PathTable paths;
        for (const SceneRecordType* row : SceneRecordTable::rows()) {
            for (const SceneRecordReference& reference : row->entityReferences)
                paths.emplace(std::string(reference.key), std::string(reference.path));
        }
        for (const NativeSceneCodec& codec : nativeSceneCodecs()) {
            for (uint64_t i = 0; codec.entityReferences && i < codec.entityReferenceCount; ++i)
                paths.emplace(std::string(codec.key), std::string(codec.entityReferences[i]));
        }
        return paths;
    }();
    return table;
}

} // namespace

std::string SceneCompatibility::remappedNativeReference(const std::string& text, const RemapTable& remap)
{
    if (const auto it = remap.find(text); it != remap.end())
        return it->second;
    // Table keys are canonical, so a reference spelled another way matches only after being parsed
    // and printed again.
    UUID parsed(0);
    if (UUID::TryParse(text, parsed)) {
        if (const auto it = remap.find(parsed.toString()); it != remap.end())
            return it->second;
    }
    return text;
}

void SceneCompatibility::remapNativeReferencePath(json& node, std::string_view path, const RemapTable& remap)
{
    if (path.empty()) {
        if (node.is_string())
            node = remappedNativeReference(node.get_ref<const std::string&>(), remap);
        return;
    }
    const size_t slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    const std::string_view rest
        = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);

    if (head == "$keys" && rest.empty()) {
        if (!node.is_object())
            return;
        json rebuilt = json::object();
        for (auto it = node.begin(); it != node.end(); ++it) {
            std::string name = remappedNativeReference(it.key(), remap);
            // Overwriting would silently drop a member. Values moved before the throw are gone
            // from the node, so the caller must discard the record.
            if (rebuilt.contains(name))
                throw std::runtime_error("Native entity state reference collision");
            rebuilt[std::move(name)] = std::move(*it);
        }
        node = std::move(rebuilt);
        return;
    }
    if (head == "*") {
        if (node.is_array()) {
            for (json& element : node)
                remapNativeReferencePath(element, rest, remap);
        }
        return;
    }
    if (!node.is_object())
        return;
    if (const auto it = node.find(head); it != node.end())
        remapNativeReferencePath(*it, rest, remap);
}

void SceneCompatibility::remapNativeEntityReferences(
    std::string_view componentType, json& record, const RemapTable& remap)
{
    if (remap.empty())
        return;
    // Paths run in turn on the same record, so two reaching one string would map it twice: with A
    // to B and B to C, A ends as C.
    const auto [first, last] = nativeReferencePaths().equal_range(componentType);
    for (auto it = first; it != last; ++it)
        remapNativeReferencePath(record, it->second, remap);
}

} // namespace Solvarin
