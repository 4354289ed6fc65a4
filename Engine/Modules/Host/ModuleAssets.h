#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>


namespace Solvarin::ModuleAssets {

/// Asset kinds; models come only from "models".
enum Kind : uint32_t { Model = 1, Prefab = 2, Texture = 3, Audio = 4, Data = 5 };

/// One asset a game module declares.
struct Definition {
    std::string id;
    /// Project-relative source path as declared.
    std::string source;
    uint32_t kind = 0;
    uint32_t flags = 0;
};

/// The assets of one loaded project, by id (byte order); never changed after `prepare`.
struct Catalog {
    std::map<std::string, Definition> definitions;
    /// The project root holds a "Content.spak" file (a cooked build).
    bool cooked = false;
};

/// Most definitions one project may declare.
constexpr size_t kMaxDefinitions = 16384;

/// Builds the catalog from the "models" and "assets" of every entry of `gameModules`; throws a
/// runtime error naming the first bad declaration.
std::shared_ptr<const Catalog> prepare(
    const nlohmann::json& gameModules, const std::string& projectRoot);

/// The project-relative path a module should load: the cooked model scene for a model of a
/// cooked project, else the declared source.
std::string loadPath(const Catalog& catalog, const Definition& definition);

/// An asset id's characters: 1 to 160 ASCII letters, digits, "_" and ".", with at least one ".".
bool validIdText(std::string_view id);


} // namespace Solvarin::ModuleAssets
