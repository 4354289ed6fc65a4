#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace Solvarin {

class EditorState;
class VolumeEffectInspectorModel;
class VolumeImportSheet;

/// The volume effect of one entity: its cooked asset (chosen, or imported through the volume import
/// sheet), playback in the editor, the look, the linked light and the quality settings, the decoded frame
/// cache and the effect's error. A full read when shown and after "Reload Asset"; a 1 s tick refreshes only
/// the playback line, the cache line and the error in place, so typing is never disturbed. Main thread.
class VolumeEffectInspector final : public QWidget {
public:
    VolumeEffectInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~VolumeEffectInspector() override;
    VolumeEffectInspectorModel& model() { return *m_model; }
    /// The import sheet on screen, or null.
    VolumeImportSheet* sheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void refreshLive();
    void presentSheet();
    QWidget* numberRow(const char* label, const char* key, QWidget* parent);
    QWidget* colorRow(const char* label, const char* key, QWidget* parent);

    EditorState& m_editor;
    std::unique_ptr<VolumeEffectInspectorModel> m_model;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
    bool m_rebuildQueued = false;
    bool m_qualityOpen = false;
    QWidget* m_timeline = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_timeLabel = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_cache = nullptr;
    QLabel* m_error = nullptr;
    VolumeImportSheet* m_sheet = nullptr;
};

} // namespace Solvarin
