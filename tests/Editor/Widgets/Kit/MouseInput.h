#pragma once

// Mouse input of widget tests that leaves the application's button state as a real mouse would.

#include <QPoint>
#include <QTest>
#include <QWidget>

namespace Solvarin::Testing {

/// QTest's double click ends on the second press, so the application would think the button is still
/// held and every later test that waits for the button to come up would wait forever.
inline void doubleClick(QWidget* widget, QPoint at)
{
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

} // namespace Solvarin::Testing
