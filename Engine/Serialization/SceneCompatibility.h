#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

/// Rewrites the entity references that built-in component records hold when a
/// group of entities is copied under fresh identifiers. Works on the JSON
/// records before they are applied; game-module records ("GameComponents") are
/// the module host's business. Scene execution thread; the path table itself
/// is built once and is safe to reach from any thread.
class SceneCompatibility {
public:
    /// Old UUID text -> new UUID text, both canonical (16 lower-case hex digits).
    using RemapTable = std::unordered_map<std::string, std::string>;

    SceneCompatibility() = delete;

    /// Applies every reference path listed for `componentType` to `record` in
    /// place. Nothing happens for an empty table or a type without paths.
    /// Throws `std::runtime_error` "Native entity state reference collision"
    /// when two remapped member names of a "$keys" path coincide.
    static void remapNativeEntityReferences(
        std::string_view componentType, nlohmann::json& record, const RemapTable& remap);

    /// Applies one reference path ("a/b", "*" for each array element, a last
    /// "$keys" for member names) to `node` in place; values of other kinds
    /// along the way are skipped.
    static void remapNativeReferencePath(
        nlohmann::json& node, std::string_view path, const RemapTable& remap);

    /// The replacement for one reference: the table's entry for the text, else
    /// for its canonical form when it parses as a UUID, else the text itself.
    static std::string remappedNativeReference(const std::string& text, const RemapTable& remap);
};

} // namespace Solvarin
