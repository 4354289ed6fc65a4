#pragma once

#include "UI/Project/ProjectSettingsViewModel.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace Solvarin {

class EditorState;

/// A line of a settings form: the title in a 150-point column, then the control.
class SettingsRow final : public QWidget {
public:
    SettingsRow(const QString& title, QWidget* content, QWidget* parent = nullptr);
};

/// A titled group whose header button collapses and expands the content (expanded at first).
class SettingsGroup final : public QWidget {
public:
    SettingsGroup(const QString& title, QWidget* content, QWidget* parent = nullptr, bool expanded = true);
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    QToolButton* m_header;
    QWidget* m_body;
};

/// A labelled slider with a "%.2f" read-out; writes while dragged, reports once when let go.
class SettingsSlider final : public QWidget {
public:
    SettingsSlider(const QString& title, double minimum, double maximum, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return m_value; }
    QSlider* slider() const { return m_slider; }
    /// Every move of the value by the user.
    std::function<void(double)> onValue;
    /// The user let go (or moved it by keyboard or wheel).
    std::function<void()> onCommit;

private:
    QSlider* m_slider;
    QLabel* m_readout;
    double m_minimum;
    double m_value = 0;
};

/// The eight controls of one quality record, bound to the owner's copy: `onWrite` stores the record after
/// every edit, a slider's drag steps included; `onChange` follows a picker's new value at once and a
/// slider only when let go.
class QualitySettingsEditor final : public QWidget {
public:
    explicit QualitySettingsEditor(QWidget* parent = nullptr);
    void setQuality(const QualitySettings& quality);
    /// The binding's write: the owner stores `quality` where it keeps the record.
    std::function<void(const QualitySettings& quality)> onWrite;
    std::function<void()> onChange;

private:
    QualitySettings m_quality;
    std::vector<std::function<void()>> m_syncs;
};

/// The "Project" page: identity, startup scene, asset paths, render profiles, quality presets and input
/// bindings, all written through the model. Text fields write after a pause, on Return or on focus loss;
/// pickers, toggles, buttons and slider releases at once. Main thread; model and editor outlive it.
class ProjectSettingsPanel final : public QWidget {
public:
    ProjectSettingsPanel(ProjectSettingsViewModel& model, EditorState& editor, QStringList buildTargets,
        QWidget* parent = nullptr);
    ~ProjectSettingsPanel() override;

    /// The profile names the default picker offers (non-empty ones; "High" when none).
    static QStringList renderProfileNames(const std::vector<RenderProfileItem>& profiles);
    static const QStringList& keyOptions();
    static const QStringList& mouseOptions();

private:
    void sync();
    void rebuildLists();
    QWidget* makeCard(bool profile, size_t index);
    QWidget* makeBindingRow(size_t index);
    void editProfile(bool profile, size_t index, const std::function<void(RenderProfileItem&)>& edit);
    void editBinding(size_t index, const std::function<void(InputBindingItem&)>& edit);
    void renameProfile(size_t index, const std::string& name);

    ProjectSettingsViewModel& m_model;
    EditorState& m_editor;
    QStringList m_buildTargets;
    QLabel* m_projectName = nullptr;
    QComboBox* m_defaultProfile = nullptr;
    QComboBox* m_buildTarget = nullptr;
    QLineEdit* m_productName = nullptr;
    QLineEdit* m_bundleIdentifier = nullptr;
    QLineEdit* m_startupScene = nullptr;
    QVBoxLayout* m_paths = nullptr;
    QVBoxLayout* m_profiles = nullptr;
    QVBoxLayout* m_presets = nullptr;
    QVBoxLayout* m_bindings = nullptr;
    std::vector<uint64_t> m_builtIds;
    std::vector<std::string> m_lastNames;
    std::vector<std::function<void()>> m_stops;
    bool m_syncQueued = false;
};

} // namespace Solvarin
