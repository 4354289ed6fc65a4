/*
 * Translates the editor's small enums to and from their text or number forms, and builds entity
 * rows from the engine's JSON dictionaries. Several enums index a table by their numeric value, so
 * table order and declaration order must agree. Lookups from raw text or numbers return nothing
 * for an unknown value, while row parsing falls back to a default for a field it cannot use.
 */
#include "UI/State/EditorRecords.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace {

// Numbers count as true unless zero, so 0.5 is true; strings, null and containers are false.
bool boolOf(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    return false;
}

int64_t integerOf(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return value.get<int64_t>();
    // The cast drops the fraction: 2.9 gives 2.
    if (value.is_number_float())
        return static_cast<int64_t>(value.get<double>());
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return 0;
}

} // namespace

EntityInfo EntityInfo::fromDictionary(const nlohmann::json& d)
{
    EntityInfo row;
    if (!d.is_object())
        return row;
    // One pass over the keys: the list poll converts every entity of the scene.
    for (auto it = d.begin(); it != d.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::json& value = it.value();
        if (key == "uuid") {
            // get_ref throws on another type, so the string check has to come first; a mistyped
            // name keeps "Entity".
            if (value.is_string())
                row.uuid = value.get_ref<const std::string&>();
        } else if (key == "name") {
            if (value.is_string())
                row.name = value.get_ref<const std::string&>();
        } else if (key == "parent") {
            if (value.is_string())
                row.parentUUID = value.get_ref<const std::string&>();
        } else if (key == "skinned") {
            row.hasSkinned = boolOf(value);
        } else if (key == "animator") {
            row.hasAnimator = boolOf(value);
        } else if (key == "clipCount") {
            row.clipCount = integerOf(value);
        }
    }
    return row;
}

std::vector<EntityInfo> EntityInfo::listFromArray(const nlohmann::json& array)
{
    std::vector<EntityInfo> rows;
    if (!array.is_array())
        return rows;
    rows.reserve(array.size());
    for (const nlohmann::json& element : array) {
        // One bad element discards the whole list, including rows already converted, so a partial
        // scene is never returned.
        if (!element.is_object())
            return {};
        rows.push_back(fromDictionary(element));
    }
    return rows;
}

std::string_view rawValue(DockTab tab)
{
    return tab == DockTab::Assets ? "assets" : "console";
}

// Checks each value instead of casting, so a number such as 7 cannot become an invalid enum.
std::optional<GizmoCoordinateSpace> gizmoCoordinateSpaceFromRaw(int64_t raw)
{
    if (raw == 0)
        return GizmoCoordinateSpace::World;
    if (raw == 1)
        return GizmoCoordinateSpace::Local;
    return std::nullopt;
}

namespace {
struct DocumentRow {
    const char* raw;
    const char* title;
    const char* symbol;
};
// Indexed by the enum's number without a bounds check, so the rows must follow EditorDocument's
// order: Build is 4 and reads the fifth row.
constexpr DocumentRow kDocuments[] = {
    {"world", "World", "cube.transparent"},
    {"source", "Source", "curlybraces"},
    {"experiments", "Experiments", "flask"},
    {"animation", "Animation", "figure.walk"},
    {"build", "Build & Bake", "hammer"},
    {"settings", "Project Settings", "slider.horizontal.3"},
};
} // namespace

std::string_view rawValue(EditorDocument d) { return kDocuments[static_cast<int>(d)].raw; }
std::string_view title(EditorDocument d) { return kDocuments[static_cast<int>(d)].title; }
std::string_view symbol(EditorDocument d) { return kDocuments[static_cast<int>(d)].symbol; }
bool isClosable(EditorDocument d) { return d != EditorDocument::World; }

std::string_view rawValue(AnimationEditorPage page)
{
    switch (page) {
    case AnimationEditorPage::Clips: return "Clips";
    case AnimationEditorPage::Graph: return "State Graph";
    case AnimationEditorPage::Skeleton: return "Skeleton & IK";
    }
    return "Clips";
}

// Searches through rawValue, so both directions share one spelling; the match is exact and "clips"
// finds nothing.
std::optional<AnimationEditorPage> animationEditorPageFromRaw(std::string_view text)
{
    for (AnimationEditorPage p : {AnimationEditorPage::Clips, AnimationEditorPage::Graph, AnimationEditorPage::Skeleton})
        if (rawValue(p) == text)
            return p;
    return std::nullopt;
}

std::string_view rawValue(EditorWorkspace workspace)
{
    return workspace == EditorWorkspace::Spatial ? "spatial" : "game";
}

std::optional<EditorWorkspace> editorWorkspaceFromRaw(std::string_view text)
{
    if (text == "game")
        return EditorWorkspace::Game;
    if (text == "spatial")
        return EditorWorkspace::Spatial;
    return std::nullopt;
}

namespace {
constexpr const char* kAssetTypes[] = {"model", "texture", "hdri", "audio", "material", "scene", "volume"};
}

std::string_view rawValue(AssetInfo::AssetType type) { return kAssetTypes[static_cast<int>(type)]; }

std::optional<AssetInfo::AssetType> assetTypeFromRaw(std::string_view text)
{
    // The bound is the length of kAssetTypes and has to change with it. The table follows
    // AssetType's order, so "audio" at index 3 gives Audio.
    for (int i = 0; i < 7; ++i)
        if (text == kAssetTypes[i])
            return static_cast<AssetInfo::AssetType>(i);
    return std::nullopt;
}

} // namespace Solvarin
