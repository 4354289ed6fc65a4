#pragma once

// Waiting helpers of widget tests over the editor's queues.

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Host/MainQueue.h"
#include "Support/Quietly.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <functional>

namespace Solvarin::Testing {

/// Runs the main queue, the scheduler and Qt's events until `done` holds (engine answers come from its
/// thread); false when the scheduler's bound of pumps passed first.
inline bool settleWidgets(ManualEditorScheduler& scheduler, const std::function<bool()>& done)
{
    return scheduler.pumpUntil([&] {
        quietly([&] {
            MainQueue::pump();
            scheduler.drain();
        });
        QApplication::processEvents();
        return done();
    });
}

/// The first child of `view` named `name` that shows inside it, or null.
template<typename T> T* visibleChild(QWidget& view, const QString& name)
{
    for (T* widget : view.findChildren<T*>(name))
        if (widget->isVisibleTo(&view))
            return widget;
    return nullptr;
}

} // namespace Solvarin::Testing
