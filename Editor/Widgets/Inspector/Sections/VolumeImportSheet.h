#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QWidget;

namespace Solvarin {

class EditorState;
class VolumeImportSheetModel;

/// The window-modal sheet that imports an OpenVDB file, a folder of frames or a cooked ".svol" manifest
/// into the project: the cook options (none for a manifest), "Add to scene" and the fire light (only
/// without a target entity), the running import with "Cancel Import", and the import's error. Closes after
/// a successful import or "Cancel"; stays open while an import runs. Main thread.
class VolumeImportSheet final : public QDialog {
public:
    VolumeImportSheet(EditorState& editor, const std::string& source, std::optional<std::string> targetEntity,
        QWidget* parent = nullptr);
    ~VolumeImportSheet() override;
    VolumeImportSheetModel& model() { return *m_model; }

protected:
    /// Escape and the window's close button do nothing while an import runs.
    void reject() override;

private:
    void refresh();

    std::unique_ptr<VolumeImportSheetModel> m_model;
    QWidget* m_form = nullptr;
    QWidget* m_running = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_import = nullptr;
    bool m_closing = false;
};

} // namespace Solvarin
