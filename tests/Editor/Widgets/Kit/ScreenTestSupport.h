#pragma once

#include "Editor/UI/Kit/EditorModelFakes.h"

#include <QApplication>
#include <QLabel>

namespace Solvarin::Testing {

/// Lets the screens follow the model: main and background blocks, then the Qt turn they schedule.
inline void settleScreens(ModelFixture& f)
{
    for (int i = 0; i < 3; ++i) {
        f.scheduler.drain();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

/// The text of the named label while it shows, else empty.
inline QString shownText(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(name);
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

} // namespace Solvarin::Testing
