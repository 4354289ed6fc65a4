#pragma once

#include "UI/World/CameraBasis.h"

#include <QWidget>

namespace Solvarin {

/// The scene view's 56-point axis compass, painted from the editor camera's basis; clicks pass through.
class SceneCameraCompass final : public QWidget {
public:
    static constexpr int kSize = 56;
    explicit SceneCameraCompass(QWidget* parent = nullptr);
    void setBasis(const CameraBasis& basis);
    const CameraBasis& basis() const { return m_basis; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CameraBasis m_basis;
};

} // namespace Solvarin
