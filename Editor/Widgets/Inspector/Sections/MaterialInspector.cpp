/*
 * Builds three Qt inspector panels for an entity's material: a slot picker, the material's own
 * values, and the project shader bound to it. Each panel pairs a view with a model. `build` fills
 * fresh widgets from the model's current values, the widgets' handlers write back to the model or
 * to `EditorState`, and the model's `onChanged` schedules the next rebuild. The picker sits inside
 * the material panel and watches `inspectorRevision`, while the other two watch
 * `materialSlotRevision` to learn that another slot was chosen. Observers and `onChanged` handlers
 * capture `this`, so the destructors detach them while the editor and model still exist.
 */
#include "Widgets/Inspector/Sections/MaterialInspector.h"

#include "UI/State/EditorState.h"
#include "UI/Inspector/Sections/MaterialInspectorModel.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/Inspector/InspectorFields.h"
#include "Widgets/Inspector/InspectorWidgets.h"
#include "Widgets/Inspector/NativePropertyField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace Solvarin {

namespace {

namespace W = InspectorWidgets;
using json = nlohmann::json;
using N = EditorTheme::NamedColor;

QColor materialRed()
{
    return EditorTheme::namedColor(N::Red);
}

QColor materialOrange()
{
    return EditorTheme::namedColor(N::Orange);
}

/// A colour well: the label, the file of the map that tints it (when one is given, marked when the file is
/// gone), then a swatch button named after it that opens the colour panel.
QWidget* materialColorWell(const QString& label, const std::array<float, 4>& rgba, std::function<void()> pick,
    QWidget* parent, const std::string& map = {}, bool mapMissing = false)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(label, row);
    QFont font = title->font();
    font.setPointSize(11);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch(1);
    // The file label exists only when a map path is given. `mapMissing` is looked at inside this
    // branch, so it has no effect on a well without a path, such as the emission one.
    if (!map.empty()) {
        // Only the last path component is shown, with the whole path in the tooltip:
        // "textures/wood/oak.png" reads as "oak.png".
        QLabel* file = W::caption(QString::fromStdString(std::filesystem::path(map).filename().string()), row);
        file->setObjectName(label + " Map");
        file->setFont(QFont(EditorTheme::fontMono().family(), 10));
        file->setToolTip(QString::fromStdString(map));
        file->setWordWrap(false);
        if (mapMissing) {
            file->setText("Missing file");
            file->setToolTip(QString::fromStdString(map) + " is gone; the render shows the missing-texture pattern.");
            QPalette palette = file->palette();
            palette.setColor(QPalette::WindowText, QColor(250, 189, 107));
            file->setPalette(palette);
        }
        layout->addWidget(file);
    }
    auto* swatch = new QPushButton(row);
    swatch->setObjectName(label);
    swatch->setFixedSize(44, 20);
    // `QColor::fromRgbF` expects components between 0 and 1, so each one is clamped first. A red
    // of 2.5 is drawn as 1.0. Only the swatch is affected; the stored value stays as it is.
    const QColor color = QColor::fromRgbF(std::clamp(rgba[0], 0.0f, 1.0f), std::clamp(rgba[1], 0.0f, 1.0f),
        std::clamp(rgba[2], 0.0f, 1.0f), std::clamp(rgba[3], 0.0f, 1.0f));
    // `HexArgb` writes the colour as #AARRGGBB, a form Qt style sheets read, so the alpha of the
    // colour shows in the swatch too.
    swatch->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; border-radius: 4px; }")
                              .arg(color.name(QColor::HexArgb), EditorTheme::hairline().name(QColor::HexArgb)));
    // The callback is moved into the connection and lives as long as the button does. The button
    // is also the context object, so the connection ends with it.
    QObject::connect(swatch, &QPushButton::clicked, swatch, [pick = std::move(pick)] { pick(); });
    layout->addWidget(swatch);
    return row;
}

} // namespace

// --- Material slot selector -----------------------------------------------------------------------------------

MaterialSlotSelector::MaterialSlotSelector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : EffectInspectorView(parent), m_editor(editor), m_model(std::make_unique<MaterialSlotSelectorModel>(editor, entityUUID))
{
    // The handlers are in place before the first `refresh()`, so a change that read reports leads
    // to a rebuild. `rebuild()` runs ahead of it to draw the state the model starts with. Calling
    // it here reaches this class's own `build`, because the base part is already constructed.
    setObjectName("Material Slot Selector");
    m_model->onChanged = [this] { scheduleRebuild(); };
    m_revisionWatch = editor.inspectorRevision.observe([this](const uint64_t&) { m_model->refresh(); });
    rebuild();
    m_model->refresh();
}

MaterialSlotSelector::~MaterialSlotSelector()
{
    // The observer belongs to the editor, which outlives this widget, and its lambda uses
    // `m_model`. It has to be removed before the members are destroyed.
    m_editor.inspectorRevision.stopObserving(m_revisionWatch);
    m_model->onChanged = nullptr;
}

void MaterialSlotSelector::build(QWidget* content, QVBoxLayout* column)
{
    MaterialSlotSelectorModel& m = *m_model;
    // A choice needs at least two slots. With none or one the content is hidden and no controls
    // are created; a later rebuild with more slots fills it.
    if (m.slotEntries.size() < 2) {
        content->hide();
        return;
    }
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Material Slot", content);
    QFont font = label->font();
    font.setPointSize(11);
    label->setFont(font);
    row->addWidget(label);
    auto* picker = new QComboBox(content);
    picker->setObjectName("Material Slot");
    const auto entries = m.entries();
    for (const auto& [index, text] : entries) {
        // The model's index travels as item data, because it need not equal the row in the list.
        // The handler below sends this value to the model and not the row number.
        picker->addItem(QString::fromStdString(text), qlonglong(index));
        if (index == m.selected)
            picker->setCurrentIndex(picker->count() - 1);
    }
    // A `QComboBox` makes its first item current as soon as it is added. When no entry carries the
    // selected index, the picker is set to -1 so that it shows blank instead of naming a slot that
    // is not the selected one.
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == m.selected; }))
        picker->setCurrentIndex(-1);
    // While a choice is still under way the picker is disabled, so a second one cannot be started
    // from it.
    picker->setEnabled(!m.selecting);
    // `activated` is emitted for a user's choice only. Setting the current index while filling the
    // list therefore does not call `choose`.
    connect(picker, &QComboBox::activated, this, [this, picker](int at) {
        // The index is copied out of the picker first, so the steps after it do not depend on the
        // widget any more.
        const qlonglong index = picker->itemData(at).toLongLong();
        scheduleRebuild(); // the picker shows `selected` until the answer
        m_model->choose(index);
    });
    row->addWidget(picker, 1);
    column->addLayout(row);
    column->addWidget(W::caption(
        QString::fromUtf8("PBR and Project Shader controls edit this slot. \u201CAll Materials\u201D remains an explicit batch option."),
        content, 9));
    column->addWidget(W::divider(content));
}

// --- Material inspector ---------------------------------------------------------------------------------------

MaterialInspector::MaterialInspector(
    EditorState& editor, const std::string& entityUUID, std::set<std::string> selectedUUIDs, QWidget* parent)
    : EffectInspectorView(parent)
    , m_editor(editor)
    , m_model(std::make_unique<MaterialInspectorModel>(editor, entityUUID, std::move(selectedUUIDs)))
{
    // The slot picker must exist before `rebuild()`, since `build` puts it at the top of the
    // column. The constructor draws the model's starting state; the read through `appear()` comes
    // with the first `showEvent`.
    setObjectName("Material");
    m_selector = new MaterialSlotSelector(editor, entityUUID, this);
    m_model->onChanged = [this] { scheduleRebuild(); };
    m_revisionWatch = editor.materialSlotRevision.observe([this](const uint64_t&) { m_model->materialSlotChanged(); });
    rebuild();
}

MaterialInspector::~MaterialInspector()
{
    // Stops slot notifications first, then model notifications, so neither can reach this view
    // while its members are being destroyed.
    m_editor.materialSlotRevision.stopObserving(m_revisionWatch);
    m_model->onChanged = nullptr;
}

void MaterialInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every showing reads: the inspector keeps this view while it is hidden.
    m_model->appear();
}

void MaterialInspector::syncRows()
{
    // Changes the visibility of the existing row instead of asking for a rebuild, so the clearcoat
    // slider being dragged is not replaced by this step. The slider moves in steps of 0.01: at 0
    // the roughness row is hidden, at 0.01 it passes the 0.0001 threshold and shows. The pointer
    // is null until `buildSurface` has run once.
    if (m_clearcoatRoughness)
        m_clearcoatRoughness->setVisible(m_model->clearcoat > 0.0001f);
}

void MaterialInspector::build(QWidget* content, QVBoxLayout* column)
{
    // Lays the sections out from top to bottom using the values the model holds now. Conditions
    // tested here, such as the selection size or the engine plane, take effect again only at the
    // next rebuild.
    MaterialInspectorModel& m = *m_model;
    column->setSpacing(12);
    // The selector keeps its own state across rebuilds: it moves into each new content.
    column->addWidget(m_selector);
    // The selection toggle appears from two selected entities on. The count in its label is taken
    // at build time: three selected gives "Apply To Selection (3)".
    if (m.selectedUUIDs().size() >= 2) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(W::toggle(QString("Apply To Selection (%1)").arg(m.selectedUUIDs().size()), m.applyToAllSelected,
            [this](bool on) { m_model->applyToAllSelected = on; }, content));
        block->addWidget(W::caption("Edits are previewed from the primary selection.", content));
        column->addLayout(block);
    }
    // Both scope toggles write straight to fields of the model and ask for no rebuild, as no other
    // row in this view depends on them.
    column->addWidget(W::toggle("Apply To All Materials", m.applyToAllMaterials,
        [this](bool on) { m_model->applyToAllMaterials = on; }, content));

    // Material asset.
    auto* asset = new QVBoxLayout;
    asset->setSpacing(8);
    asset->addWidget(W::header("Material Asset", content));
    auto* assetRow = new QHBoxLayout;
    assetRow->setSpacing(8);
    auto* name = new QLineEdit(QString::fromStdString(m.materialAssetName), content);
    name->setObjectName("Material Name");
    name->setPlaceholderText("Material Name");
    // `textEdited` fires for typing but not for text set by code. Each keystroke goes into the
    // model, so a rebuild restores the typed name and both Save and Apply can find it there.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->materialAssetName = text.toStdString(); });
    assetRow->addWidget(name, 1);
    for (QPushButton* action : {W::button("Save", [this] { m_model->saveMaterialAsset(); }, content),
             W::button("Apply", [this] { m_model->applyMaterialAsset(); }, content)}) {
        // Only as wide as the word, so the name keeps the row.
        action->setStyleSheet("QPushButton { padding: 2px 8px; min-width: 0px; }");
        assetRow->addWidget(action);
    }
    asset->addLayout(assetRow);
    column->addLayout(asset);

    buildSurface(content, column);
    column->addWidget(W::divider(content));
    buildFoliage(content, column);
    column->addWidget(W::divider(content));

    auto* uv = new QVBoxLayout;
    uv->setSpacing(8);
    uv->addWidget(W::header("UV Controls", content));
    // One table drives the four sliders: title, model key, range, step and tint. The same key
    // reads the value through `listComponent` and writes it through `setListComponent`, so a new
    // row needs a key both of them know.
    for (const auto& [title, key, lower, upper, step, tint] :
        {std::tuple {"Tiling X", "tilingX", 0.1f, 10.0f, 0.1f, InspectorTint::Blue},
            std::tuple {"Tiling Y", "tilingY", 0.1f, 10.0f, 0.1f, InspectorTint::Blue},
            std::tuple {"Offset X", "offsetX", -5.0f, 5.0f, 0.05f, InspectorTint::Gray},
            std::tuple {"Offset Y", "offsetY", -5.0f, 5.0f, 0.05f, InspectorTint::Gray}}) {
        auto* row = new SliderRow(title, m.listComponent(key), {lower, upper, step}, inspectorTintColor(tint), content);
        // The key is copied into a string the handler owns, because the handler is called long
        // after this loop's variables are gone.
        row->onChange = [this, key = std::string(key)](float v) { m_model->setListComponent(key, v); };
        uv->addWidget(row);
    }
    column->addLayout(uv);

    // The divider is added inside the condition, so leaving the section out does not leave two
    // lines in a row. The terrain section below follows the same pattern.
    if (m.hasStaticLightingControls) {
        column->addWidget(W::divider(content));
        buildStaticLighting(content, column);
    }
    if (m.isEnginePlane) {
        column->addWidget(W::divider(content));
        buildTerrain(content, column);
        column->addWidget(W::divider(content));
    }
    buildTextures(content, column);
    // Runs last, after `buildSurface` has stored the new roughness row. Without it a fresh row
    // would stay visible even when the clearcoat is 0, until a slider moved.
    syncRows();
}

void MaterialInspector::buildSurface(QWidget* content, QVBoxLayout* column)
{
    MaterialInspectorModel& m = *m_model;
    auto* wells = new QVBoxLayout;
    wells->setSpacing(8);
    // On the engine plane an empty path is passed, which leaves the map label out of the albedo
    // well. Other meshes show the albedo map's file name, or the missing notice.
    wells->addWidget(materialColorWell("Albedo", MaterialInspectorModel::colorFrom(m.albedo), [this] { m_model->pickAlbedo(); },
        content, m.isEnginePlane ? std::string() : m.pathOf(TextureSlot::Albedo), m.isMissing(TextureSlot::Albedo)));
    // Works on a copy and brings it to exactly four components: cut or padded to three with 1.0,
    // then an alpha of 1.0. An emission of {0.5} becomes {0.5, 1, 1, 1}, and an empty list becomes
    // opaque white.
    std::vector<float> emission = m.emission;
    emission.resize(3, 1.0f);
    emission.push_back(1.0f);
    wells->addWidget(materialColorWell("Emission Tint", MaterialInspectorModel::colorFrom(emission), [this] { m_model->pickEmission(); }, content));
    column->addLayout(wells);

    // Creates a slider bound to a model field by key. `scalarField` returns a pointer that is
    // dereferenced without a test, so the key has to be one the model knows. The row is returned
    // for callers that need to keep it.
    const auto slider = [&](const char* title, const char* key, float lower, float upper, float step, const QColor& tint) {
        auto* row = new SliderRow(title, *m.scalarField(key), {lower, upper, step}, tint, content);
        // The helper itself captures by reference and ends with this method. The handler outlives
        // it, so it holds only `this` and its own copy of the key. `syncRows()` follows each write
        // because the value may decide whether another row is shown.
        row->onChange = [this, key = std::string(key)](float v) {
            m_model->setScalar(key, v);
            syncRows();
        };
        column->addWidget(row);
        return row;
    };
    const QColor accent = EditorTheme::accent();
    const auto tint = [](InspectorTint t) { return inspectorTintColor(t); };
    // The counterpart for booleans: `flagField` supplies the starting state and `setFlag` takes
    // the change under the same key. It too needs a key the model knows.
    const auto flag = [&](const char* label, const char* key) {
        column->addWidget(W::toggle(label, *m.flagField(key), [this, key = std::string(key)](bool on) { m_model->setFlag(key, on); }, content));
    };
    slider("Metallic", "metallic", 0.0f, 1.0f, 0.01f, accent);
    slider("Roughness", "roughness", 0.02f, 1.0f, 0.01f, accent);
    slider("Ambient Occlusion", "ao", 0.0f, 1.0f, 0.01f, accent);
    slider("Normal Strength", "normalScale", 0.0f, 4.0f, 0.05f, tint(InspectorTint::Purple));
    flag("Invert Height Map", "heightInvert");
    slider("Height Scale", "heightScale", 0.0f, 0.1f, 0.001f, tint(InspectorTint::Mint));
    slider("Emission Strength", "emissionStrength", 0.0f, 20.0f, 0.1f, tint(InspectorTint::Orange));
    // Opacity is read and written through its own pair of methods instead of `scalarField` and
    // `setScalar`, so it cannot use the helper above.
    auto* opacity = new SliderRow("Opacity", m.opacity(), {0.0f, 1.0f, 0.01f}, tint(InspectorTint::Teal), content);
    opacity->onChange = [this](float v) { m_model->setOpacity(v); };
    column->addWidget(opacity);
    // Render modes are numbered in the order of the segments further down: 0 is Opaque, 1
    // Transparent, 2 Cutout. Transmission is offered for 1 only.
    if (m.renderMode == 1)
        slider("Transmission", "transmission", 0.0f, 1.0f, 0.01f, tint(InspectorTint::Cyan));
    slider("Clearcoat", "clearcoat", 0.0f, 1.0f, 0.01f, tint(InspectorTint::Blue));
    // Each build stores the row it has just made, so `syncRows` works on the current widget and
    // not on one from an earlier content.
    m_clearcoatRoughness = slider("Clearcoat Roughness", "clearcoatRoughness", 0.0f, 1.0f, 0.01f, tint(InspectorTint::Indigo));
    slider("IOR", "ior", 1.0f, 2.5f, 0.01f, tint(InspectorTint::Cyan));

    auto* mode = new QVBoxLayout;
    mode->setSpacing(6);
    auto* caption = W::header("Render Mode", content);
    QFont medium = caption->font();
    medium.setWeight(QFont::Medium);
    caption->setFont(medium);
    mode->addWidget(caption);
    // The segment's position is sent as the mode itself. Reordering these labels would change what
    // is stored and would break the tests for 1 and 2 around it.
    mode->addWidget(W::segmented("Render Mode Picker", {"Opaque", "Transparent", "Cutout"}, int(m.renderMode),
        [this](int chosen) { m_model->setRenderMode(chosen); }, content));
    column->addLayout(mode);
    // The cutoff slider and alpha to coverage are created for Cutout only. In the other modes they
    // do not exist, and their values are left alone in the model.
    if (m.renderMode == 2) {
        auto* cutoff = new SliderRow("Alpha Cutoff", m.alphaCutoff, {0.0f, 1.0f, 0.01f}, tint(InspectorTint::Pink), content);
        cutoff->onChange = [this](float v) { m_model->setAlphaCutoff(v); };
        column->addWidget(cutoff);
        flag("Alpha To Coverage (MSAA)", "alphaToCoverage");
    }
    flag("Two-Sided", "twoSided");
}

void MaterialInspector::buildFoliage(QWidget* content, QVBoxLayout* column)
{
    // Uses the same key-based binding as `buildSurface`, but the helpers add to this section's own
    // block, and no slider here calls `syncRows`. Rows that depend on a flag are created or left
    // out when the section is built, so a changed flag shows its rows at the next rebuild.
    MaterialInspectorModel& m = *m_model;
    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(W::header("Foliage", content));
    const auto flag = [&](const char* label, const char* key) {
        block->addWidget(W::toggle(label, *m.flagField(key), [this, key = std::string(key)](bool on) { m_model->setFlag(key, on); }, content));
    };
    const auto slider = [&](const char* title, const char* key, float lower, float upper, float step, InspectorTint tint) {
        auto* row = new SliderRow(title, *m.scalarField(key), {lower, upper, step}, inspectorTintColor(tint), content);
        row->onChange = [this, key = std::string(key)](float v) { m_model->setScalar(key, v); };
        block->addWidget(row);
    };
    flag("Wind", "windEnabled");
    slider("Wind Strength", "windStrength", 0.0f, 2.0f, 0.01f, InspectorTint::Green);
    slider("Wind Speed", "windSpeed", 0.0f, 5.0f, 0.01f, InspectorTint::Green);
    slider("Wind Scale", "windScale", 0.0f, 2.0f, 0.01f, InspectorTint::Green);
    slider("Wind Gust", "windGust", 0.0f, 2.0f, 0.01f, InspectorTint::Green);
    block->addWidget(new Vector3InputRow("Wind Direction", m.windDirection, [this] { m_model->commitWindDirection(); }, content));
    flag("Distance Fade (LOD)", "lodFadeEnabled");
    block->addWidget(W::button("Auto LOD (Bounds)", [this] { m_model->autoLod(); }, content));
    // The two distances are only built while the fade is on. The billboard and impostor groups
    // below work the same way, each with its own flag.
    if (m.lodFadeEnabled) {
        slider("Fade Start", "lodFadeStart", 0.0f, 200.0f, 0.5f, InspectorTint::Yellow);
        slider("Fade End", "lodFadeEnd", 0.0f, 400.0f, 0.5f, InspectorTint::Yellow);
    }
    flag("Dither Crossfade", "ditherEnabled");
    flag("Billboard LOD", "billboardEnabled");
    if (m.billboardEnabled) {
        slider("Billboard Start", "billboardStart", 0.0f, 500.0f, 1.0f, InspectorTint::Orange);
        slider("Billboard End", "billboardEnd", 0.0f, 600.0f, 1.0f, InspectorTint::Orange);
    }
    flag("Impostor Atlas", "impostorEnabled");
    if (m.impostorEnabled) {
        // A step of 1.0 from 1 to 16 moves the atlas dimensions in whole numbers, though the
        // slider's values are floats.
        slider("Atlas Rows", "impostorRows", 1.0f, 16.0f, 1.0f, InspectorTint::Orange);
        slider("Atlas Columns", "impostorCols", 1.0f, 16.0f, 1.0f, InspectorTint::Orange);
        block->addWidget(W::button("Bake Impostor Atlas", [this] { m_model->bakeImpostorAtlas(); }, content));
    }
    column->addLayout(block);
}

void MaterialInspector::buildStaticLighting(QWidget* content, QVBoxLayout* column)
{
    MaterialInspectorModel& m = *m_model;
    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(W::header("Static Lighting", content));
    // These flags are written through `setRendererFlag`, not the `setFlag` used for the material's
    // flags. The caller hands in both the state and whether the box may be changed, so a disabled
    // box still shows its stored value.
    const auto flag = [&](const char* label, const char* key, bool on, bool enabled) {
        QCheckBox* box = W::toggle(label, on, [this, key = std::string(key)](bool value) { m_model->setRendererFlag(key, value); }, content);
        box->setEnabled(enabled);
        block->addWidget(box);
    };
    flag("Static Geometry", "staticGeometry", m.staticGeometry, true);
    block->addWidget(W::caption("Only static geometry is included in bake layout and baked lightmaps.", content));
    flag("Contribute GI", "contributeGI", m.contributeGI, m.staticGeometry);
    flag("Receive GI", "receiveGI", m.receiveGI, m.staticGeometry);
    auto* scale = new SliderRow("Scale in Lightmap", m.lightmapScale, {0.25f, 4.0f, 0.25f}, materialOrange(), content);
    scale->onChange = [this](float v) { m_model->setLightmapScale(v); };
    // The scale can be edited only when the geometry is static and also receives GI. With static
    // on and receive off, the slider is visible but disabled. The two shadow flags below do not
    // depend on either.
    scale->setEnabled(m.staticGeometry && m.receiveGI);
    block->addWidget(scale);
    block->addWidget(W::caption("Multiplies the automatic world-space texel density for this renderer.", content));
    flag("Cast Mesh Shadows", "castsShadows", m.meshCastsShadows, true);
    flag("Receive Mesh Shadows", "receiveShadows", m.meshReceiveShadows, true);
    column->addLayout(block);
}

void MaterialInspector::buildTerrain(QWidget* content, QVBoxLayout* column)
{
    // Two kinds of state meet here. Layer values belong to the material and go through the model,
    // while most brush settings are read from and set on `EditorState` directly.
    MaterialInspectorModel& m = *m_model;
    EditorState& e = m_editor;
    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(W::header("Terrain", content));
    block->addWidget(W::toggle("Enable Terrain Layering", m.terrainEnabled, [this](bool on) { m_model->setFlag("terrainEnabled", on); }, content));
    const QColor brown = QColor::fromRgbF(0.64f, 0.52f, 0.37f);
    const QColor green = inspectorTintColor(InspectorTint::Green);
    const QColor orange = materialOrange();
    for (const auto& [title, key, lower, upper, step, color] : {
             std::tuple {"Blend Sharpness", "terrainBlendSharpness", 0.1f, 8.0f, 0.05f, brown},
             std::tuple {"Height Start", "terrainHeightStart", -100.0f, 100.0f, 0.25f, green},
             std::tuple {"Height End", "terrainHeightEnd", -100.0f, 100.0f, 0.25f, green},
             std::tuple {"Slope Start", "terrainSlopeStart", 0.0f, 1.0f, 0.01f, orange},
             std::tuple {"Slope End", "terrainSlopeEnd", 0.0f, 1.0f, 0.01f, orange}}) {
        auto* row = new SliderRow(title, *m.scalarField(key), {lower, upper, step}, color, content);
        row->onChange = [this, key = std::string(key)](float v) { m_model->setScalar(key, v); };
        block->addWidget(row);
    }
    for (int layer = 0; layer < 3; ++layer)
        for (const char axis : {'X', 'Y'}) {
            // Builds the six keys for three layers and two axes. Layer 1 with axis 'Y' gives
            // "terrainLayer1TilingY", while the title reads "Layer1 Tiling Y". The loop and the
            // model must agree on this spelling.
            const std::string key = "terrainLayer" + std::to_string(layer) + "Tiling" + axis;
            const QString title = QString("Layer%1 Tiling %2").arg(layer).arg(axis);
            auto* row = new SliderRow(title, m.listComponent(key), {0.1f, 20.0f, 0.1f}, brown, content);
            row->onChange = [this, key](float v) { m_model->setListComponent(key, v); };
            block->addWidget(row);
        }
    block->addWidget(W::divider(content));

    // The brush: editor-wide settings the scene view reads for every stroke.
    const bool sculpt = e.terrainBrushMode() == TerrainBrushMode::Sculpt;
    block->addWidget(W::toggle("Terrain Brush Mode", e.terrainPaintEnabled(), [this](bool on) { m_model->setTerrainBrushEnabled(on); }, content));
    // Adds a caption and a segmented control, then schedules a rebuild after each choice. The
    // rebuild is needed because the brush mode decides which controls below exist at all.
    const auto picker = [&](const char* captionText, std::vector<QString> titles, int selected, std::function<void(int)> chosen) {
        block->addWidget(W::caption(captionText, content, 11));
        block->addWidget(W::segmented(captionText, titles, selected, [this, chosen = std::move(chosen)](int at) {
            chosen(at);
            scheduleRebuild();
        }, content));
    };
    // `e` is itself a reference, so capturing it by reference binds the handler to the editor
    // object and not to this method's local name. The handler stays valid after the method
    // returns, as long as the editor lives.
    picker("Brush Mode", {"Texture Paint", "Sculpt"}, sculpt ? 1 : 0,
        [&e](int at) { e.terrainBrushMode.set(at == 1 ? TerrainBrushMode::Sculpt : TerrainBrushMode::Paint); });
    if (!sculpt) {
        picker("Brush Layer", {"Layer 0", "Layer 1", "Layer 2"}, int(e.terrainPaintLayer()), [&e](int at) { e.terrainPaintLayer.set(at); });
    } else {
        picker("Sculpt Tool", {"Raise", "Smooth", "Flatten"}, int(e.terrainSculptTool()),
            [&e](int at) { e.terrainSculptTool.set(TerrainSculptTool(at)); });
        // The grid size is stored as a number and shown as a position: 64 is 0, 128 is 1, 256 is
        // 2. Another value, such as 100, gives -1 instead of being shown as one of the three. The
        // handler maps the position back the same way.
        const int32_t grid = e.terrainSculptResolution();
        picker("Terrain Grid", {"64", "128", "256"}, grid == 64 ? 0 : grid == 256 ? 2 : grid == 128 ? 1 : -1,
            [&e](int at) { e.terrainSculptResolution.set(at == 0 ? 64 : at == 2 ? 256 : 128); });
    }
    // The table holds pointers to the editor's brush settings. `(*field)()` reads the current
    // value and `set` stores a new one. The handler copies the pointer, which refers to the
    // editor's member and so outlasts the loop.
    for (const auto& [title, field, lower, upper, step] : {
             std::tuple {"Brush Radius", &e.terrainBrushRadius, 0.1f, 15.0f, 0.05f},
             std::tuple {"Brush Hardness", &e.terrainBrushHardness, 0.0f, 1.0f, 0.01f},
             std::tuple {"Brush Strength", &e.terrainBrushStrength, 0.01f, 1.0f, 0.01f},
             std::tuple {"Brush Spacing", &e.terrainBrushSpacing, 0.05f, 1.0f, 0.01f}}) {
        auto* row = new SliderRow(title, (*field)(), {lower, upper, step}, orange, content);
        row->onChange = [field = field](float v) { field->set(v); };
        block->addWidget(row);
    }
    block->addWidget(W::caption("Brush Mask", content, 11));
    auto* mask = new QComboBox(content);
    mask->setObjectName("Brush Mask");
    mask->addItems({"Soft Round", "Hard Round", "Noisy Splat", "Soft Square", "Custom Alpha"});
    // Clamps the preset to the five rows of the list. A stored 7 would be shown as row 4, without
    // being written back.
    mask->setCurrentIndex(std::clamp(int(e.terrainBrushMaskPreset()), 0, 4));
    // Rebuilds after the choice because the last preset, number 4, brings the file row below with
    // it.
    connect(mask, &QComboBox::activated, this, [this, &e](int at) {
        e.terrainBrushMaskPreset.set(at);
        scheduleRebuild();
    });
    block->addWidget(mask);
    if (e.terrainBrushMaskPreset() == 4) {
        auto* row = new QHBoxLayout;
        const std::string path = e.terrainBrushMaskPath();
        auto* shown = new QLabel(path.empty() ? QString("No custom mask selected")
                                              : QString::fromStdString(std::filesystem::path(path).filename().string()),
            content);
        shown->setObjectName("mask");
        row->addWidget(shown, 1);
        row->addWidget(W::button("Load", [this] { m_model->openTerrainBrushMaskPanel(); }, content));
        // The file label is plain text made at build time, so clearing the path needs a rebuild to
        // show "No custom mask selected" again.
        row->addWidget(W::button("Clear", [this, &e] {
            e.terrainBrushMaskPath.set(std::string());
            scheduleRebuild();
        }, content));
        block->addLayout(row);
    }
    // Weight normalisation is offered for texture painting only; in sculpt mode the toggle is not
    // created.
    if (!sculpt)
        block->addWidget(W::toggle("Weight Normalize", e.terrainBrushAutoNormalize(), [&e](bool on) { e.terrainBrushAutoNormalize.set(on); }, content));
    auto* history = new QHBoxLayout;
    history->addWidget(W::button("Undo Brush", [this] { m_model->undoTerrainStroke(); }, content));
    history->addWidget(W::button("Redo Brush", [this] { m_model->redoTerrainStroke(); }, content));
    history->addStretch(1);
    block->addLayout(history);
    block->addWidget(W::caption(sculpt ? "Viewport: left-drag sculpts, Alt lowers in Raise mode."
                                       : "Viewport: left-drag paints, Alt erases.",
        content));
    column->addLayout(block);
}

void MaterialInspector::buildTextures(QWidget* content, QVBoxLayout* column)
{
    MaterialInspectorModel& m = *m_model;
    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(W::header("Texture Maps", content));
    // The engine plane gets the terrain slots and other meshes the surface slots. Each row's
    // handlers hold a copy of their slot, so loading, dropping and clearing act on the right map
    // after the loop has ended.
    for (const TextureSlot slot : m.isEnginePlane ? MaterialInspectorModel::terrainSlots() : MaterialInspectorModel::surfaceSlots()) {
        auto* row = new TextureSlotRow(textureSlotDisplayName(slot), QString::fromStdString(m.pathOf(slot)), content);
        row->onLoad = [this, slot] { m_model->loadTexture(slot); };
        row->onDrop = [this, slot](const std::string& path) { m_model->applyTextureURL(path, slot); };
        row->onClear = [this, slot] { m_model->clearTexture(slot); };
        // The row keeps its stored path even when the file is gone. Marking it comes after the row
        // is created, as `markMissing` acts on the finished row.
        if (m.isMissing(slot))
            row->markMissing();
        block->addWidget(row);
    }
    column->addLayout(block);
}

// --- Project shader -------------------------------------------------------------------------------------------

ProjectShaderInspector::ProjectShaderInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent)
    : EffectInspectorView(parent), m_editor(editor), m_uuid(entityUUID)
{
    // The model has to exist before `rebuild()`, because `build` dereferences it at once. No
    // `refresh()` is called here; it waits for the first showing or a slot change.
    setObjectName("Project Shader");
    startModel();
    // A new slot is a new view: its state starts afresh and reads the new slot's material.
    m_revisionWatch = editor.materialSlotRevision.observe([this](const uint64_t&) {
        // The queued call puts the work off to a later turn of the event loop, since `startModel`
        // destroys the current model, which should not happen in the middle of a notification.
        // With `this` as its context, Qt drops the call if the widget is gone by then.
        QMetaObject::invokeMethod(this, [this] {
            startModel();
            m_model->refresh();
            rebuild();
        }, Qt::QueuedConnection);
    });
    m_playWatch = editor.isPlaying.observe([this](const bool& playing) { setEnabled(!playing); });
    // The observer handles later changes; this line gives a view created during play its disabled
    // state from the start.
    setEnabled(!editor.isPlaying());
    rebuild();
}

ProjectShaderInspector::~ProjectShaderInspector()
{
    // Both observers belong to the editor and must go before this widget does. The model is
    // detached last, so it cannot schedule a rebuild on a view being destroyed.
    m_editor.materialSlotRevision.stopObserving(m_revisionWatch);
    m_editor.isPlaying.stopObserving(m_playWatch);
    if (m_model)
        m_model->onChanged = nullptr;
}

void ProjectShaderInspector::startModel()
{
    // The old model is detached before it is replaced, so nothing it does while being destroyed
    // can schedule a rebuild. The new one is built from the kept entity id, which is why `m_uuid`
    // is stored.
    if (m_model)
        m_model->onChanged = nullptr;
    m_model = std::make_unique<ProjectShaderInspectorModel>(m_editor, m_uuid);
    m_model->onChanged = [this] { scheduleRebuild(); };
}

void ProjectShaderInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reads on the first showing only, unlike `MaterialInspector`, which reads at each one. Later
    // showings keep the model's state, including an error still on display.
    if (m_appeared)
        return;
    m_appeared = true;
    m_model->refresh();
}

void ProjectShaderInspector::build(QWidget* content, QVBoxLayout* column)
{
    ProjectShaderInspectorModel& m = *m_model;
    column->setSpacing(12);
    // Disables the content and not the whole view. Play mode uses `setEnabled` on the view itself,
    // so the end of an edit cannot switch the controls back on during play.
    content->setEnabled(!m.applying);

    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Shader", content);
    row->addWidget(label);
    auto* picker = new QComboBox(content);
    picker->setObjectName("Shader");
    const std::string selected = m.selectedId();
    for (const auto& [value, text] : m.pickerEntries()) {
        // The visible text and the shader's id are stored separately. Matching and selecting use
        // the id, so the text can change freely.
        picker->addItem(QString::fromStdString(text), QString::fromStdString(value));
        if (value == selected)
            picker->setCurrentIndex(picker->count() - 1);
    }
    connect(picker, &QComboBox::activated, this, [this, picker](int at) {
        // The id is copied out before the rebuild is scheduled, so `select` no longer needs the
        // picker.
        const std::string id = picker->itemData(at).toString().toStdString();
        scheduleRebuild(); // the picker keeps the answered shader until a read says otherwise
        m_model->select(id);
    });
    row->addWidget(picker, 1);
    column->addLayout(row);

    // A binding to a shader that is not available is reported but not changed here. The rows below
    // are still built from what the model returns.
    if (!m.available()) {
        QLabel* notice = W::tintedLabel(QString::fromUtf8("The authored shader is missing from this project\u2019s loaded catalog. Its binding is preserved."),
            materialOrange(), content);
        notice->setObjectName("unavailable");
        column->addWidget(notice);
    }
    for (const json& parameter : m.parameterRows()) {
        // The name is read outside the `try`, so each row has to carry it as a string. It serves
        // as the field's label and as the key for the edit.
        const std::string name = parameter["name"].get<std::string>();
        std::string text;
        try {
            // `dump()` turns the value into JSON text: 0.5 stays 0.5, and a string comes with its
            // quotes. It throws on a string that is not valid UTF-8; such a parameter is skipped
            // and the others are still shown.
            text = parameter["value"].dump();
        } catch (...) {
            continue;
        }
        // The handler keeps its own copy of the name and passes `done` on to the model by move. It
        // is then up to the model to tell the field how the write ended.
        auto* field = new NativePropertyField(name, text,
            [this, name](const std::string& value, NativePropertyFieldModel::Done done) {
                m_model->edit("parameter", name, value, std::move(done));
            },
            content);
        column->addWidget(field);
    }
    for (const json& texture : m.textureRows()) {
        const std::string name = texture["name"].get<std::string>();
        auto* card = new QWidget(content);
        card->setObjectName(QString::fromStdString(name));
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        auto* title = new QLabel(QString::fromStdString(name), card);
        QFont font = title->font();
        font.setPointSize(10);
        font.setWeight(QFont::Medium);
        title->setFont(font);
        rows->addWidget(title);
        // A missing "path" yields a JSON null. The type is tested before `get_ref`, which throws
        // on a value that is not a string, so a null or a number ends up as "Unbound". A path like
        // "maps/bark.png" shows as "bark.png".
        const json path = texture.value("path", json());
        const QString file = path.is_string() && !path.get_ref<const std::string&>().empty()
            ? QString::fromStdString(std::filesystem::path(path.get<std::string>()).filename().string())
            : QString("Unbound");
        QLabel* shown = W::caption(file, card, 9);
        shown->setObjectName("file");
        shown->setFont(QFont(EditorTheme::fontMono().family(), 9));
        rows->addWidget(shown);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(W::button(QString::fromUtf8("Choose Texture\u2026"), [this, name] { m_model->chooseTexture(name); }, card));
        buttons->addWidget(W::button("Clear", [this, name] { m_model->setTexture(name, ""); }, card));
        buttons->addStretch(1);
        // Bit 0 of the flags selects the label: 3 has it set and reads "sRGB", 2 does not and
        // reads "Linear". Flags that are missing or not an integer also read "Linear".
        const json flags = texture.value("flags", json());
        buttons->addWidget(W::caption(flags.is_number_integer() && (flags.get<int64_t>() & 1) ? "sRGB" : "Linear", card));
        rows->addLayout(buttons);
        // The type is tested first, so a texture without this entry, or with one that is not a
        // boolean, simply gets no label.
        if (texture.value("runtime_override", json()).is_boolean() && texture["runtime_override"].get<bool>())
            rows->addWidget(W::tintedLabel("Runtime image override active", materialOrange(), card));
        column->addWidget(card);
    }
    // The error sits below the rows and does not replace them, so the values stay visible next to
    // the message.
    if (m.error) {
        QLabel* error = W::tintedLabel(QString::fromStdString(*m.error), materialRed(), content);
        error->setObjectName("error");
        column->addWidget(error);
    }
    // Shown in addition to the picker and rows above when the model has no catalog, to explain why
    // there are no project shaders to choose.
    if (!m.hasCatalog()) {
        QLabel* notice = W::caption("Project shaders appear after a module declares and builds its shader library. "
                                    "Standard PBR controls remain in Material.",
            content);
        notice->setObjectName("catalogNotice");
        column->addWidget(notice);
    }
}

} // namespace Solvarin
