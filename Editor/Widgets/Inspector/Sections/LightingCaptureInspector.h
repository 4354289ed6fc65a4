#pragma once

#include "UI/Inspector/Sections/LightingCaptureModel.h"

#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QVBoxLayout;

namespace Solvarin {

class EditorState;
class NativePropertyField;

/// One group of the active scene's settings ("staticLighting", "fog", ...) as JSON-valued fields, the bake's
/// generated keys left out. Reads each time it is shown and after each accepted write, never while hidden.
/// Main thread; the editor outlives it.
class LightingCaptureInspector final : public QWidget {
public:
    LightingCaptureInspector(EditorState& editor, std::string section, QWidget* parent = nullptr);
    ~LightingCaptureInspector() override;

    LightingCaptureModel& model() { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    LightingCaptureModel m_model;
    QVBoxLayout* m_column = nullptr;
    std::map<std::string, NativePropertyField*> m_fields;
};

} // namespace Solvarin
