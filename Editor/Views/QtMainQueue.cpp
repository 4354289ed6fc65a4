#include "Views/QtMainQueue.h"

#include "Host/MainQueue.h"

#include <QObject>
#include <QPointer>

namespace Solvarin {

QtMainQueue::QtMainQueue()
    : m_context(std::make_unique<QObject>())
{
    // The guarded pointer turns a post that races the destructor into a dropped task.
    MainQueue::install([context = QPointer<QObject>(m_context.get())](std::function<void()> task) {
        if (context)
            QMetaObject::invokeMethod(context.data(), std::move(task), Qt::QueuedConnection);
    });
}

QtMainQueue::~QtMainQueue()
{
    MainQueue::install(nullptr);
}

} // namespace Solvarin
