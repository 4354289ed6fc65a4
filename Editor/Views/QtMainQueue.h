#pragma once

#include <memory>

class QObject;

namespace Solvarin {

/// Backs the main queue (`MainQueue`) with the Qt event loop of the thread that makes it, for as long as
/// it lives; on destruction the manual queue takes over again and tasks still in the event loop never run.
/// Make one on the main thread after the application object, before the engine starts.
class QtMainQueue {
public:
    QtMainQueue();
    ~QtMainQueue();
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

private:
    std::unique_ptr<QObject> m_context;
};

} // namespace Solvarin
