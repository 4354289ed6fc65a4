#pragma once

#include "UI/State/EditorRecords.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Solvarin {

class EditorState;
class ProjectTemplateArtwork;

/// The new-project sheet: template cards, the name and location, what will be created, and the Create
/// button that hands them to `EditorState::createProject`. Window-modal; Escape cancels and Return creates
/// while enabled; neither buttons nor dismissal work while a project operation runs. Main thread.
class ProjectWizard final : public QDialog {
public:
    static constexpr int kNameLimit = 120;

    ProjectWizard(EditorState& editor, QWidget* parent = nullptr);

    /// The name with white space and line breaks removed at both ends.
    static QString trimmedName(const QString& name);
    /// Why the name cannot be created in `parent`, or none when it can (the first failing rule decides).
    static std::optional<QString> validation(const QString& name, const QString& parent);

    QString location() const { return m_parent; }
    /// Replaces the folder the project folder is created in (what "Choose…" does).
    void setLocation(const QString& parent);
    /// The folder that Create would make.
    QString targetFolder() const;
    /// Closes the sheet whatever runs (the model asked for it).
    void dismissFromModel();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeTemplateColumn();
    QWidget* makeForm();
    void refresh();
    void create();

    EditorState& m_editor;
    QString m_parent;
    QLineEdit* m_name = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_validation = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_operation = nullptr;
    QLabel* m_fileA = nullptr;
    QLabel* m_fileB = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_choose = nullptr;
    ProjectTemplateArtwork* m_artwork = nullptr;
    std::vector<std::pair<EditorWorkspace, QPushButton*>> m_cards;
    bool m_closingFromModel = false;
    ModelWatch m_watch;
};

} // namespace Solvarin
