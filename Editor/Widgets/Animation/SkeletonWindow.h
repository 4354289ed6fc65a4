#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace Solvarin {

class EditorState;
class SkeletonWindowModel;

/// The Skeleton & IK page: the target's bones as an indented, filterable list with the IK chain's badges,
/// and the IK helper (assign the selected bone to a role, detect arms and legs by name). Built afresh for
/// every visit. Main thread.
class SkeletonWindow final : public QWidget {
public:
    explicit SkeletonWindow(EditorState& editor, QWidget* parent = nullptr);
    ~SkeletonWindow() override;
    SkeletonWindowModel& model() { return *m_model; }

private:
    void rebuild();

    std::unique_ptr<SkeletonWindowModel> m_model;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace Solvarin
