#pragma once

#include "UI/State/Published.h"
#include "Widgets/Inspector/Sections/EffectInspectors.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace Solvarin {

class EditorState;
class MaterialInspectorModel;
class MaterialSlotSelectorModel;
class ProjectShaderInspectorModel;

/// The slot picker at the top of the material inspector: draws nothing for fewer than two slots; reads when
/// placed and whenever `EditorState::inspectorRevision` changes. Main thread.
class MaterialSlotSelector final : public EffectInspectorView {
public:
    MaterialSlotSelector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~MaterialSlotSelector() override;
    MaterialSlotSelectorModel& model() { return *m_model; }

protected:
    void build(QWidget* content, QVBoxLayout* column) override;

private:
    EditorState& m_editor;
    std::unique_ptr<MaterialSlotSelectorModel> m_model;
    Published<uint64_t>::ObserverId m_revisionWatch = 0;
};

/// The "Material" section: slot picker, apply scope, material asset, surface values, foliage, UV controls,
/// static lighting, terrain layers and brush, and texture maps, over `MaterialInspectorModel`. Reads each
/// time it is shown and after another slot is chosen. Main thread.
class MaterialInspector final : public EffectInspectorView {
public:
    MaterialInspector(EditorState& editor, const std::string& entityUUID, std::set<std::string> selectedUUIDs,
        QWidget* parent = nullptr);
    ~MaterialInspector() override;
    MaterialInspectorModel& model() { return *m_model; }
    MaterialSlotSelector& slotSelector() { return *m_selector; }

protected:
    void showEvent(QShowEvent* event) override;
    void build(QWidget* content, QVBoxLayout* column) override;

private:
    /// Shows or hides the rows whose condition a slider just changed.
    void syncRows();
    void buildSurface(QWidget* content, QVBoxLayout* column);
    void buildFoliage(QWidget* content, QVBoxLayout* column);
    void buildStaticLighting(QWidget* content, QVBoxLayout* column);
    void buildTerrain(QWidget* content, QVBoxLayout* column);
    void buildTextures(QWidget* content, QVBoxLayout* column);

    EditorState& m_editor;
    std::unique_ptr<MaterialInspectorModel> m_model;
    MaterialSlotSelector* m_selector = nullptr;
    Published<uint64_t>::ObserverId m_revisionWatch = 0;
    QWidget* m_clearcoatRoughness = nullptr;
};

/// The "Project Shader" section: the catalog picker, the bound shader's parameters and textures; disabled
/// while an edit is under way and during play. A new material slot starts it afresh. Main thread.
class ProjectShaderInspector final : public EffectInspectorView {
public:
    ProjectShaderInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~ProjectShaderInspector() override;
    ProjectShaderInspectorModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void build(QWidget* content, QVBoxLayout* column) override;

private:
    void startModel();

    EditorState& m_editor;
    std::string m_uuid;
    std::unique_ptr<ProjectShaderInspectorModel> m_model;
    Published<uint64_t>::ObserverId m_revisionWatch = 0;
    Published<bool>::ObserverId m_playWatch = 0;
    bool m_appeared = false;
};

} // namespace Solvarin
