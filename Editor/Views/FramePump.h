#pragma once

#include "Views/MetalView.h"

#include <QTimer>

namespace Solvarin {

/// The display link's stand-in: a precise main-thread timer calling back at a rate, with the steady
/// clock's time and the interval as the refresh period.
class FramePump final : public DisplayLink {
public:
    explicit FramePump(Callback callback);
    void setRate(double framesPerSecond) override;
    double rate() const { return m_rate; }

private:
    Callback m_callback;
    QTimer m_timer;
    double m_rate = 60.0;
};

} // namespace Solvarin
