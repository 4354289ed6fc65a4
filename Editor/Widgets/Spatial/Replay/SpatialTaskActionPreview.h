#pragma once

#include "Spatial/Replay/SpatialTaskActionPreviewState.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Solvarin {

class EditorScheduler;
class SpatialWorkbenchModel;

/// The parameter editors of one action: its description, then one editor per parameter in ascending name
/// order over texts read through `text` and written through `write`. Main thread.
class SpatialTaskActionFields final : public QWidget {
public:
    using Read = std::function<std::string(const std::string&)>;
    using Write = std::function<void(const std::string&, const std::string&)>;
    SpatialTaskActionFields(const SpatialActionContract::Action& action, Read text, Write write, QWidget* parent = nullptr);
};

/// One observation under a title: the image (pixels kept sharp, fitted into 156 points of height) once its
/// background read finished, and the collapsed "Structured observation". Main thread.
class SpatialPlaytestFrame final : public QWidget {
public:
    SpatialPlaytestFrame(const QString& title, const SpatialTaskPreviewResult::Frame& frame, QWidget* parent = nullptr);
    bool hasImage() const { return !m_image.isNull(); }
    /// The image read is still running.
    bool loading() const { return m_loading; }

private:
    class Picture;
    Picture* m_picture = nullptr;
    QImage m_image;
    bool m_loading = false;
};

/// Playtests the actions of one task bundle: seed and action pickers, the parameter editors, the queued
/// sequence and the result the workbench model publishes for this bundle. The contract is read in the
/// background each time the view is shown. Main thread.
class SpatialTaskActionPreview final : public QWidget {
public:
    /// The model and the scheduler must outlive the view.
    SpatialTaskActionPreview(SpatialWorkbenchModel& model, EditorScheduler& scheduler, std::filesystem::path bundle,
        QWidget* parent = nullptr);
    ~SpatialTaskActionPreview() override;
    const std::filesystem::path& bundle() const { return m_bundle; }
    const SpatialTaskActionPreviewState& state() const { return m_state; }
    /// Opens the playtest report; the system's default application unless a test replaces it.
    std::function<void(const std::filesystem::path&)> openFile;
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void rebuildFields();
    void rebuildSequence();
    void rebuildResult();

    SpatialWorkbenchModel& m_model;
    EditorScheduler& m_scheduler;
    std::filesystem::path m_bundle;
    SpatialTaskActionPreviewState m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QWidget* m_loading = nullptr;
    QLabel* m_failed = nullptr;
    QWidget* m_loaded = nullptr;
    QComboBox* m_seed = nullptr;
    QComboBox* m_action = nullptr;
    QPushButton* m_add = nullptr;
    QVBoxLayout* m_fieldsHost = nullptr;
    QWidget* m_fields = nullptr;
    std::string m_fieldsFor;
    QWidget* m_sequence = nullptr;
    QScrollArea* m_sequenceScroll = nullptr;
    QVBoxLayout* m_sequenceRows = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_run = nullptr;
    QWidget* m_result = nullptr;
    QVBoxLayout* m_resultHost = nullptr;
    const void* m_shownResult = nullptr;
    size_t m_shownStep = SIZE_MAX;
    bool m_refreshing = false;
    ModelWatch m_watch;
};

} // namespace Solvarin
