#pragma once

#include "UI/State/EditorServices.h"

#include <QDialog>
#include <QObject>

#include <memory>
#include <unordered_map>

class QLineEdit;
class QTimer;
class QSettings;

namespace Solvarin {

/// The model's scheduler on Qt: the main queue is the GUI thread's event loop, background blocks run on
/// the global thread pool by priority, timers are main-thread `QTimer`s.
class QtEditorScheduler final : public EditorScheduler {
public:
    QtEditorScheduler();
    ~QtEditorScheduler() override;
    void postMain(std::function<void()> block) override;
    void postMainAfter(double seconds, std::function<void()> block) override;
    void postBackground(QueuePriority priority, std::function<void()> block) override;
    TimerId startTimer(double intervalSeconds, std::function<void()> tick) override;
    void stopTimer(TimerId id) override;

private:
    QObject m_context;
    TimerId m_lastTimer = 0;
    std::unordered_map<TimerId, QTimer*> m_timers;
};

/// Wall clock; the mouse state is the application's.
class QtEditorClock final : public EditorClock {
public:
    double now() const override;
    bool mouseButtonHeld() const override;
};

/// `QMessageBox` alerts and non-native `QFileDialog` panels; `parent` may be null.
class QtEditorDialogs final : public EditorDialogs {
public:
    explicit QtEditorDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    size_t runAlert(const AlertRequest& request) override;
    std::optional<std::string> runOpenPanel(const OpenPanelRequest& request) override;
    std::optional<std::string> runSavePanel(const SavePanelRequest& request) override;
    /// With files and folders both allowed, the panel confirms whatever its list has selected.
    std::vector<std::string> runOpenPanelItems(const OpenPanelRequest& request) override;
    /// A `TextPromptDialog`.
    std::optional<std::string> runTextPrompt(const TextPromptRequest& request) override;
    /// A non-native `QColorDialog`.
    std::optional<std::array<float, 4>> runColorPanel(const ColorPanelRequest& request) override;
    bool isShowingModal() const override { return m_modalDepth > 0; }

private:
    QWidget* m_parent;
    int m_modalDepth = 0;
};

/// The text prompt: message, informative text, a 240 by 24 field holding the text, the buttons; the first
/// button is the default, so Return confirms and Escape cancels.
class TextPromptDialog final : public QDialog {
public:
    TextPromptDialog(const TextPromptRequest& request, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }

private:
    QLineEdit* m_field = nullptr;
};

/// `QSettings` ("Solvarin", "SolvarinEngine") in the XDG config folder; a value of another type reads as none.
class QtEditorSettings final : public EditorSettingsStore {
public:
    QtEditorSettings();
    /// A store over an explicit INI file (tests).
    explicit QtEditorSettings(const QString& iniFile);
    ~QtEditorSettings() override;
    std::optional<bool> boolValue(const std::string& key) const override;
    std::optional<std::string> stringValue(const std::string& key) const override;
    std::optional<std::string> bytesValue(const std::string& key) const override;
    void setBool(const std::string& key, bool value) override;
    void setString(const std::string& key, const std::string& value) override;
    void setBytes(const std::string& key, const std::string& value) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

/// The application clipboard (`QClipboard`), plain text.
class QtEditorClipboard final : public EditorClipboard {
public:
    void setText(const std::string& text) override;
};

} // namespace Solvarin
