#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/Project/ProjectSettingsViewModel.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Solvarin {

class EditorState;

/// The "Audio & FMOD" page: the audio back end's state, the studio event list with its filter, the bank
/// reload and the asset folder. Reads the "audioBackend" section when made, on "Refresh" and after a reload.
class AudioProjectSettings final : public QWidget {
public:
    explicit AudioProjectSettings(EditorState& editor, QWidget* parent = nullptr);
    void refresh();

private:
    void show(const nlohmann::json& info);
    void rebuildEvents();

    EditorState& m_editor;
    InspectorReadback m_readback;
    nlohmann::json m_info = nlohmann::json::object();
    bool m_reloading = false;
    QLabel* m_title = nullptr;
    QLabel* m_line = nullptr;
    QLabel* m_diagnostic = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_reveal = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_noEvents = nullptr;
    QVBoxLayout* m_events = nullptr;
    std::shared_ptr<AudioProjectSettings*> m_self;
    ModelWatch m_watch;
};

/// The settings document: six pages (project, environment, rendering, lighting, audio, project tools), the
/// location line, the play banner and the page lock. Owns the project settings model, which it asks to
/// read again whenever the project folder changes. Main thread; the editor outlives it.
class ProjectSettingsWorkspace final : public QWidget {
public:
    static const QStringList& pages();
    /// The page of a command-line id ("project", "environment", "rendering", "lighting", "audio", "tools").
    static std::optional<QString> pageForId(const std::string& id);

    explicit ProjectSettingsWorkspace(EditorState& editor, QWidget* parent = nullptr);
    ~ProjectSettingsWorkspace() override;

    ProjectSettingsViewModel& model() { return *m_model; }
    const QString& page() const { return m_page; }
    void setPage(const QString& page);

private:
    QWidget* makePage(const QString& page);
    QWidget* makeProjectTools();
    void refresh();

    EditorState& m_editor;
    std::unique_ptr<ProjectSettingsViewModel> m_model;
    QString m_page = "Project";
    std::vector<QPushButton*> m_pageButtons;
    QLabel* m_title = nullptr;
    QLabel* m_location = nullptr;
    QWidget* m_banner = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    QWidget* m_content = nullptr;
    uint64_t m_rootObserver = 0;
    ModelWatch m_watch;
};

} // namespace Solvarin
