#pragma once

#include "UI/Inspector/InspectorReadback.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

class EditorState;

/// The material texture slots, in the inspector's order; a case's key is its name.
enum class TextureSlot : uint8_t {
    Albedo, Normal, Metallic, Roughness, AO, ORM, Emission, Height, Opacity, TerrainControl,
    TerrainLayer0, TerrainLayer1, TerrainLayer2, TerrainLayer0Normal, TerrainLayer1Normal, TerrainLayer2Normal,
    TerrainLayer0ORM, TerrainLayer1ORM, TerrainLayer2ORM
};
/// The slot's key ("albedo" … "terrainLayer2ORM").
const char* textureSlotKey(TextureSlot slot);
/// The slot's label ("Albedo / Base Color" …).
const char* textureSlotDisplayName(TextureSlot slot);
/// The slot of an exact key; none for any other text ("Albedo" included).
std::optional<TextureSlot> textureSlotFromKey(std::string_view key);

/// The material inspector's view state and writes: reads the "material" section of the primary entity and
/// sends every edit at once, one call per target entity (the primary, or the whole selection while "Apply
/// To Selection" is on) to the selected slot's material or, with "Apply To All Materials", to every slot.
/// Nothing is re-read after a write. Main thread.
class MaterialInspectorModel {
public:
    /// Image extensions accepted for texture maps and brush masks, compared in lower case.
    static const std::set<std::string>& textureExtensions();
    /// The nine surface slots and the ten terrain slots, in display order.
    static const std::vector<TextureSlot>& surfaceSlots();
    static const std::vector<TextureSlot>& terrainSlots();

    MaterialInspectorModel(EditorState& editor, std::string entityUUID, std::set<std::string> selectedUUIDs);

    const std::string& entityUUID() const { return m_uuid; }
    const std::set<std::string>& selectedUUIDs() const { return m_selected; }

    /// On appearance: a read, then the apply-to-selection toggle on exactly for a multi-selection.
    void appear();
    /// A new selection: the toggle on exactly for two or more entities.
    void setSelectedUUIDs(std::set<std::string> uuids);
    /// After another material slot was chosen: the name is cleared, answers in flight are dropped, a read.
    void materialSlotChanged();
    void refreshMaterial();
    /// The apply step of a read: one "material" section answer.
    void apply(const nlohmann::json& section);

    /// The entities an edit goes to.
    std::vector<std::string> targetUUIDs() const;
    void sendScalar(const std::string& property, float value);
    /// A colour as its components: 3 or more (red, green, blue, optional alpha; alpha 1 when missing), 1 or
    /// 2 (a grey and optional alpha, made three equal components); none sends nothing.
    void updateAlbedoColor(const std::vector<float>& components);
    /// As above; the alpha is dropped and the colour sent at alpha 1.
    void updateEmissionColor(const std::vector<float>& components);
    void pushMeshRendererInfo(const nlohmann::json& info);
    /// The shown colour: elements 0..3, each missing one 1.
    static std::array<float, 4> colorFrom(const std::vector<float>& list);
    /// The colour panels of "Albedo" and "Emission Tint".
    void pickAlbedo();
    void pickEmission();

    // Bound-through controls: each sets its field (when the list has the entry) and sends.
    float opacity() const { return albedo.size() >= 4 ? albedo[3] : 1.0f; }
    void setOpacity(float value);
    void setAlphaCutoff(float value);
    /// "tilingX", "tilingY", "offsetX", "offsetY" and the six terrain layer keys ("terrainLayer0TilingX" …).
    float listComponent(const std::string& key) const;
    void setListComponent(const std::string& key, float value);
    void setRenderMode(int64_t mode);
    /// A toggle: the field, then its key with 1 or 0.
    void setFlag(const std::string& key, bool on);
    /// A plain slider: the field, then its key with the value.
    void setScalar(const std::string& key, float value);
    /// The field of a plain slider or a flag's key; null for another key.
    float* scalarField(const std::string& key);
    bool* flagField(const std::string& key);

    // Material assets.
    void saveMaterialAsset();
    void applyMaterialAsset();

    // Texture maps.
    /// The row path of a slot ("" when none).
    std::string pathOf(TextureSlot slot) const;
    bool isMissing(TextureSlot slot) const { return missingTextures.count(textureSlotKey(slot)) != 0; }
    /// "Load": remembers the slot and runs the image panel; its outcome goes to `handleTextureImport`.
    void loadTexture(TextureSlot slot);
    /// The panel's outcome: a path, or the error text (`error`), or nothing at all (cancelled).
    void handleTextureImport(const std::optional<std::string>& path, const std::optional<std::string>& error = {});
    void applyTextureURL(const std::string& path, TextureSlot slot);
    void clearTexture(TextureSlot slot);

    // Foliage.
    /// Sends "windDirX", "windDirY", "windDirZ" (0 for a missing entry).
    void commitWindDirection();
    void autoLod();
    void bakeImpostorAtlas();

    // Static lighting.
    void setRendererFlag(const std::string& key, bool on);
    void setLightmapScale(float value);

    // Terrain brush.
    void setTerrainBrushEnabled(bool on);
    void undoTerrainStroke();
    void redoTerrainStroke();
    void openTerrainBrushMaskPanel();

    /// Called after a state change the view must show (reads, panels, the slot's outcome).
    std::function<void()> onChanged;

    // State fields, in the order of the material dictionary.
    std::vector<float> albedo {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<float> emission {0.0f, 0.0f, 0.0f};
    float metallic = 0.0f;
    float roughness = 0.5f;
    float ao = 1.0f;
    float emissionStrength = 0.0f;
    float normalScale = 1.0f;
    float heightScale = 0.02f;
    bool heightInvert = false;
    int64_t renderMode = 0;
    float alphaCutoff = 0.5f;
    float transmission = 0.0f;
    float clearcoat = 0.0f;
    float clearcoatRoughness = 0.1f;
    float ior = 1.5f;
    bool twoSided = false;
    bool alphaToCoverage = false;
    bool windEnabled = false;
    float windStrength = 0.0f;
    float windSpeed = 1.0f;
    float windScale = 0.1f;
    float windGust = 0.0f;
    std::vector<float> windDirection {1.0f, 0.0f, 0.0f};
    bool lodFadeEnabled = false;
    float lodFadeStart = 0.0f;
    float lodFadeEnd = 0.0f;
    bool ditherEnabled = false;
    bool billboardEnabled = false;
    float billboardStart = 0.0f;
    float billboardEnd = 0.0f;
    bool impostorEnabled = false;
    float impostorRows = 8.0f;
    float impostorCols = 8.0f;
    bool terrainEnabled = false;
    float terrainBlendSharpness = 1.0f;
    float terrainHeightStart = 0.0f;
    float terrainHeightEnd = 8.0f;
    float terrainSlopeStart = 0.35f;
    float terrainSlopeEnd = 0.85f;
    std::vector<float> terrainLayer0Tiling {1.0f, 1.0f};
    std::vector<float> terrainLayer1Tiling {1.0f, 1.0f};
    std::vector<float> terrainLayer2Tiling {1.0f, 1.0f};
    std::vector<float> tiling {1.0f, 1.0f};
    std::vector<float> offset {0.0f, 0.0f};
    std::map<std::string, std::string> texturePaths;
    /// The slot keys whose texture file is gone (the render shows the missing-texture pattern).
    std::set<std::string> missingTextures;
    std::optional<TextureSlot> activeTextureSlot;
    bool applyToAllSelected = false;
    bool applyToAllMaterials = false;
    std::string materialAssetName;
    bool isEnginePlane = false;
    bool hasStaticLightingControls = false;
    bool staticGeometry = false;
    bool contributeGI = true;
    bool receiveGI = true;
    float lightmapScale = 1.0f;
    bool meshCastsShadows = true;
    bool meshReceiveShadows = true;

private:
    void changed();
    std::vector<float>* listField(const std::string& key, size_t& index, float& fallback);

    EditorState& m_editor;
    std::string m_uuid;
    std::set<std::string> m_selected;
    InspectorReadback m_readback;
};

/// The material slot picker's state: reads "materialSlots", and a choice raises
/// `EditorState::materialSlotRevision` by one once the bridge accepts it. Main thread.
class MaterialSlotSelectorModel {
public:
    MaterialSlotSelectorModel(EditorState& editor, std::string entityUUID);
    ~MaterialSlotSelectorModel() { *m_alive = false; }

    void refresh();
    void apply(const nlohmann::json& answer);
    /// Ignored while a choice is under way, or for an index outside 0..2^32-1.
    void choose(int64_t index);
    /// The picker's entries in list order: index and text ("<index> · <name>").
    std::vector<std::pair<int64_t, std::string>> entries() const;

    std::function<void()> onChanged;

    /// The answered slot list (not `slots`, a word Qt's headers take).
    std::vector<nlohmann::json> slotEntries;
    int64_t selected = 0;
    bool selecting = false;

private:
    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    /// Lets a completion that arrives after the selector went find out.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// The project shader of the selected slot's material: the catalog picker, parameters and textures, each
/// edit one bridge call answered on the main queue; an accepted edit reads again. Main thread.
class ProjectShaderInspectorModel {
public:
    ProjectShaderInspectorModel(EditorState& editor, std::string entityUUID);
    ~ProjectShaderInspectorModel() { *m_alive = false; }

    void refresh();
    void apply(const nlohmann::json& answer);
    /// Sends one edit; `finish` gets none for an accepted one, else the message.
    void edit(const std::string& action, const std::string& name, const std::string& json,
        std::function<void(std::optional<std::string>)> finish = {});
    /// "" is the built-in surface.
    void select(const std::string& id);
    void chooseTexture(const std::string& name);
    void setTexture(const std::string& name, const std::string& path);

    /// The picker: "Solvarin PBR" (""), the catalog ids, and "<id> (unavailable)" for a bound shader the
    /// catalog lacks; value and text.
    std::vector<std::pair<std::string, std::string>> pickerEntries() const;
    /// The answered "selected" id, "" when none.
    std::string selectedId() const;
    bool available() const;
    bool hasCatalog() const;
    /// The rows: one per first entry of each text "name"; parameters only with a "value".
    std::vector<nlohmann::json> parameterRows() const;
    std::vector<nlohmann::json> textureRows() const;

    std::function<void()> onChanged;

    nlohmann::json info = nlohmann::json::object();
    std::optional<std::string> error;
    bool applying = false;

private:
    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Solvarin
