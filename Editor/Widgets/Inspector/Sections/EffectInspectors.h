#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QHBoxLayout;
class QVBoxLayout;

namespace Solvarin {

class AudioInspectorModel;
class DecalInspectorModel;
class EditorState;
class ReverbZoneInspectorModel;

/// Rebuilds its content on the next turn of the event loop after its model asks (once however often
/// asked), so a control is never deleted inside its own signal. Main thread.
class EffectInspectorView : public QWidget {
public:
    explicit EffectInspectorView(QWidget* parent);

protected:
    void scheduleRebuild();
    void rebuild();
    /// The content the last rebuild made.
    QWidget* content() const { return m_content; }
    /// Fills the fresh content with the model's current state.
    virtual void build(QWidget* content, QVBoxLayout* column) = 0;

private:
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
    bool m_rebuildQueued = false;
};

/// The audio source of one entity: what it plays (a clip by panel or drop, or a studio event path), its
/// mix, bus and 3-D range. Every edit sends the whole source; reads only when shown and after an add.
class AudioInspector final : public EffectInspectorView {
public:
    AudioInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~AudioInspector() override;
    AudioInspectorModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void build(QWidget* content, QVBoxLayout* column) override;

private:
    std::unique_ptr<AudioInspectorModel> m_model;
};

/// The reverb zone of one entity: snapshot, inner box, centre, blend, fade, priority and the live weight,
/// which a 0.25 s poll keeps current.
class AudioReverbZoneInspector final : public EffectInspectorView {
public:
    AudioReverbZoneInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~AudioReverbZoneInspector() override;
    ReverbZoneInspectorModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void build(QWidget* content, QVBoxLayout* column) override;

private:
    void showWeight();

    std::unique_ptr<ReverbZoneInspectorModel> m_model;
    QWidget* m_weightRow = nullptr;
};

/// The "Audio" section: the audio source, a divider and the reverb zone.
class AudioSectionBody final : public QWidget {
public:
    AudioSectionBody(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    AudioInspector& source() { return *m_source; }
    AudioReverbZoneInspector& reverb() { return *m_reverb; }

private:
    AudioInspector* m_source = nullptr;
    AudioReverbZoneInspector* m_reverb = nullptr;
};

/// The decal of one entity: tint, opacity, softness, UV tiling and offset, and its four maps, each loaded by
/// panel or drop and cleared. Reads when shown and after a load or clear.
class DecalInspector final : public EffectInspectorView {
public:
    DecalInspector(EditorState& editor, const std::string& entityUUID, QWidget* parent = nullptr);
    ~DecalInspector() override;
    DecalInspectorModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void build(QWidget* content, QVBoxLayout* column) override;

private:
    std::unique_ptr<DecalInspectorModel> m_model;
};

/// One map's row on a rounded card: title, path (or "No texture assigned", dimmed), "Load" and a red "Clear";
/// the card's border turns accent blue while files are dragged over it, and every dropped local file goes to
/// `onDrop`, one after another.
class TextureSlotRow final : public QWidget {
public:
    TextureSlotRow(const QString& title, const QString& path, QWidget* parent = nullptr);
    std::function<void()> onLoad;
    std::function<void(const std::string& path)> onDrop;
    std::function<void()> onClear;
    bool isDropping() const { return m_dropping; }
    /// Marks the slot's file as gone: a warning "Missing" beside the title (named "missing").
    void markMissing();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dropping = false;
    QHBoxLayout* m_top = nullptr;
};

} // namespace Solvarin
