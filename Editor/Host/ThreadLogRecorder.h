#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

/// Keeps the lines the constructing thread logs while it lives (other threads' lines pass it by), so a call
/// that failed can say why in the words its code logged. Made and destroyed on one thread.
class ThreadLogRecorder {
public:
    ThreadLogRecorder();
    ~ThreadLogRecorder();
    ThreadLogRecorder(const ThreadLogRecorder&) = delete;
    ThreadLogRecorder& operator=(const ThreadLogRecorder&) = delete;

    /// The first failure line, else the text after "exception: " of the first progress line that reports
    /// one (the scene serializer's form), without a leading "[tag] "; empty when neither was logged.
    std::string reason() const;
    /// The warning lines, each without a leading "[tag] ", in order.
    std::vector<std::string> warnings() const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
};

} // namespace Solvarin
