#pragma once

#include "UI/Source/SourceWorkspaceModel.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace Solvarin {

class EditorState;
class NativeSourceText;

/// The source document: the project's file list with a filter, the editor with save, revert, find, build,
/// cancel and project reload, the status line and the build output. Kept alive while other documents are
/// in front, so its buffer survives. Follows the editor's save, discard and find requests and mirrors
/// unsaved edits, build state and undo state back. Main thread; the editor outlives it.
class SourceWorkspace final : public QWidget {
public:
    explicit SourceWorkspace(EditorState& editor, QWidget* parent = nullptr);
    ~SourceWorkspace() override;

    SourceWorkspaceModel& model() { return m_model; }
    NativeSourceText* textView() const { return m_text; }

private:
    void refresh();
    void rebuildFiles();
    void confirmRevert();

    EditorState& m_editor;
    SourceWorkspaceModel m_model;
    QLineEdit* m_filter = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_dot = nullptr;
    QLabel* m_spinner = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_revert = nullptr;
    QPushButton* m_openExternally = nullptr;
    QPushButton* m_build = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_cancel = nullptr;
    QStackedLayout* m_body = nullptr;
    NativeSourceText* m_text = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_unsaved = nullptr;
    QPlainTextEdit* m_output = nullptr;
    uint64_t m_findRequest = 0;
    uint64_t m_saveRequest = 0;
    uint64_t m_discardRequest = 0;
    bool m_lastUnsaved = false;
    bool m_lastRunning = false;
    std::vector<std::filesystem::path> m_listed;
    std::optional<std::filesystem::path> m_listedSelection;
    uint64_t m_rootObserver = 0;
    ModelWatch m_watch;
    ModelWatch m_filesWatch;
};

} // namespace Solvarin
