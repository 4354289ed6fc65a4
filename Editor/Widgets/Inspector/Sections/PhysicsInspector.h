#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QVBoxLayout;

namespace Solvarin {

class EditorState;
class GameplayInteractionInspector;
class ModelWatch;
class PhysicsInspectorModel;

/// The "Physics" section of the entity inspector: the debug-draw toggle and the rigid body, collider,
/// health, interaction, character controller, first-person, third-person, enemy and bone attachment
/// sections of one entity. Reads when shown and at its model's read moments; every edit goes straight
/// to the engine through the editor's bridge. Main thread.
class PhysicsInspector final : public QWidget {
public:
    PhysicsInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~PhysicsInspector() override;

    PhysicsInspectorModel& model() { return *m_model; }
    GameplayInteractionInspector& interaction() { return *m_interaction; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// Rebuilds the sections on the next turn of the event loop (once however often asked), so a control
    /// is never deleted inside its own signal.
    void scheduleRebuild();
    void rebuild();

    std::unique_ptr<PhysicsInspectorModel> m_model;
    std::unique_ptr<ModelWatch> m_watch;
    QVBoxLayout* m_sections = nullptr;
    /// The sections above and below the interaction view, built anew by each rebuild.
    QWidget* m_content = nullptr;
    QWidget* m_lowerContent = nullptr;
    /// Kept in place across rebuilds (it has reads, a timer and drafts of its own), so a rebuild never hides
    /// and shows it.
    GameplayInteractionInspector* m_interaction = nullptr;
    bool m_rebuildQueued = false;
};

} // namespace Solvarin
