#pragma once

#include "UI/Inspector/Sections/HLODSectionModel.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;

namespace Solvarin {

class EditorState;

/// The "HLOD" section of a multiple selection: "Build HLOD From Selection" and the line naming the last proxy
/// it built. The build blocks the main thread until the engine has run it. The editor outlives it.
class HLODInspectorSection final : public QWidget {
public:
    /// `uuids` in the selection's own order.
    HLODInspectorSection(EditorState& editor, std::vector<std::string> uuids, QWidget* parent = nullptr);

    const HLODSectionModel& model() const { return m_model; }

private:
    HLODSectionModel m_model;
    QLabel* m_line = nullptr;
};

} // namespace Solvarin
