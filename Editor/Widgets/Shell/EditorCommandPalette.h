#pragma once

#include "UI/Shell/EditorPaletteModel.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace Solvarin {

class EditorState;

/// The command palette overlay: a dimmed backdrop over the whole window and a 580-point panel with the
/// search field, the rows and the footer. Typing filters, Up and Down move the highlight, Return or a
/// click runs a row; Escape or a click on the backdrop closes. Main thread; made anew on each opening.
class EditorCommandPalette final : public QWidget {
public:
    explicit EditorCommandPalette(EditorState& editor, QWidget* parent = nullptr);

    EditorPaletteModel& model() { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    /// Rebuilds the rows and the footer from the model.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placePanel();

    EditorState& m_editor;
    EditorPaletteModel m_model;
    QWidget* m_panel = nullptr;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_count = nullptr;
    ModelWatch m_watch;
};

} // namespace Solvarin
