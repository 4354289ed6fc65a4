#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QLabel;
class QVBoxLayout;

namespace Solvarin {

class EditorState;
class GameplayInteractionModel;
class ProjectComponentFieldModel;
class ProjectComponentsModel;

/// The module components of one entity: each attached one as a section of field rows (a "JSON value" text
/// and "Apply" for an editable field, the value as text otherwise) with its fault text and "Remove
/// Component", and an "Add Component" menu of the types it may still get. Reads when shown and after its
/// own actions; every showing starts the rows' drafts from the engine's text. Main thread.
class ProjectComponentInspector final : public QWidget {
public:
    ProjectComponentInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~ProjectComponentInspector() override;

    ProjectComponentsModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    std::unique_ptr<ProjectComponentsModel> m_model;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    /// The rows of the open sections by type and field id, kept across re-reads so drafts survive.
    std::map<std::string, std::shared_ptr<ProjectComponentFieldModel>> m_fields;
};

/// "Interaction & Gameplay": the interaction controller, inventory and door cards of one entity, then its
/// project component list. Embedded by the physics inspector below its health section. Main thread.
class GameplayInteractionInspector final : public QWidget {
public:
    GameplayInteractionInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~GameplayInteractionInspector() override;

    GameplayInteractionModel& model() { return *m_model; }
    ProjectComponentInspector& projectComponents() { return *m_projectComponents; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    /// The runtime read-outs only, so an edit in progress is never rebuilt away.
    void updateRuntime();

    std::unique_ptr<GameplayInteractionModel> m_model;
    QVBoxLayout* m_cards = nullptr;
    QWidget* m_content = nullptr;
    ProjectComponentInspector* m_projectComponents = nullptr;
    QLabel* m_doorRuntime = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_message = nullptr;
    bool m_rebuildQueued = false;
    bool m_shown = false;
};

} // namespace Solvarin
