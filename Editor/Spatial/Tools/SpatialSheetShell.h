#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Solvarin {

/// The shell the spatial sheets share that run one job at a time off the sheet (a render, an encoding, an
/// export): the status line that shows a refusal, the job's progress or its end, the change notice, and a
/// lifetime token that a job's completion tests so that one ending after the sheet went reaches nothing.
/// Main thread only: completions test the token on the thread that destroys the sheet.
class SpatialSheetShell {
public:
    /// Told after every change of the sheet's own fields.
    std::function<void()> onChange;

    /// The last refusal's, job step's or job end's text; empty before the first.
    const std::string& status() const { return m_status; }

protected:
    SpatialSheetShell();
    ~SpatialSheetShell();
    SpatialSheetShell(const SpatialSheetShell&) = delete;
    SpatialSheetShell& operator=(const SpatialSheetShell&) = delete;

    /// Tells `onChange`, when one is set.
    void changed() const;
    /// Shows `text` and tells the change.
    void show(std::string text);
    /// Expires at `retire`; a completion holds it and tests it before it touches the sheet.
    std::weak_ptr<const bool> lifetime() const { return m_alive; }
    /// The sheet's destructor calls this first, so that nothing its members' teardown sets off reaches it.
    void retire() { m_alive.reset(); }

    std::string m_status;

private:
    std::shared_ptr<const bool> m_alive;
};

} // namespace Solvarin
