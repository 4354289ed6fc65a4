#pragma once

#include <csetjmp>
#include <stdexcept>
#include <string>
#include <utility>

namespace Solvarin {

class ModuleLibrary;

/// A module query failed; the text is the load's error.
struct ModuleLoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Module code raised a fatal signal; its library must stay mapped for the rest of the process.
struct ModuleCrashError : ModuleLoadError {
    using ModuleLoadError::ModuleLoadError;
};

namespace Modules::Host {
namespace detail {

/// The thread's C++ exception bookkeeping, laid out as the Itanium C++ ABI's `__cxa_eh_globals`: the
/// stack of exceptions being handled and the count of those in flight.
struct ExceptionState {
    void* caught = nullptr;
    unsigned int uncaught = 0;
};

/// The calling thread's guard state; the handler jumps to `env` only while `active` is set. `library`
/// and `component` name the module code of the innermost call (null during a load's queries).
/// `exceptions` is the thread's exception bookkeeping.
struct CallRecord {
    sigjmp_buf* env = nullptr;
    volatile int active = 0;
    volatile int signal = 0;
    ModuleLibrary* library = nullptr;
    const char* component = nullptr;
    ExceptionState* exceptions = nullptr;
};

/// The calling thread's record, with the handlers (where the guard is on) and this thread's alternate stack
/// in place; never null.
CallRecord* prepare();
/// The calling thread's record without installing anything; never null.
CallRecord* current();
/// The guard is on: a caught signal in module code becomes an error. Off in address sanitizer builds and
/// when the handlers could not be installed; calls still record their library and component there.
bool guarded();
/// Undoes what the handler left after a jump: unblocks the caught signals.
void recover();
/// "SIGSEGV" and the other caught signals' names (SIGBUS, SIGFPE, SIGILL, SIGABRT).
const char* signalName(int signal);
/// The signal the library's code raised earlier, 0 when none (or no library).
int crashedSignal(const ModuleLibrary* library);
/// Marks the library crashed (never called, never closed again).
void markCrashed(ModuleLibrary* library, int signal);

/// Arms the thread's record for one call and restores the outer call's state on exit.
class Arm {
public:
    Arm(CallRecord* record, sigjmp_buf* env, ModuleLibrary* library = nullptr,
        const char* component = nullptr)
        : m_record(record)
    {
        if (m_record) {
            m_outerEnv = m_record->env;
            m_outerActive = m_record->active;
            m_outerLibrary = m_record->library;
            m_outerComponent = m_record->component;
            m_record->env = env;
            m_record->library = library;
            m_record->component = component;
        }
    }
    ~Arm()
    {
        if (m_record) {
            m_record->active = m_outerActive;
            m_record->env = m_outerEnv;
            m_record->library = m_outerLibrary;
            m_record->component = m_outerComponent;
        }
    }
    Arm(const Arm&) = delete;
    Arm& operator=(const Arm&) = delete;

private:
    CallRecord* m_record;
    sigjmp_buf* m_outerEnv = nullptr;
    int m_outerActive = 0;
    ModuleLibrary* m_outerLibrary = nullptr;
    const char* m_outerComponent = nullptr;
};

/// Runs `call` armed for `library`/`component`; a caught signal throws what `crashed(signalName)` makes,
/// exceptions become `ModuleLoadError` (a standard one keeps its text).
template <class Crashed, class F>
decltype(auto) guard(ModuleLibrary* library, const char* component, Crashed&& crashed, F&& call)
{
    CallRecord* const record = prepare();
    // The mask is not saved (a system call per call); recovery unblocks the caught signals itself.
    sigjmp_buf env;
    // A jump abandons whatever exception the module was throwing or handling (one leaving a noexcept
    // function is being handled by std::terminate): the bookkeeping goes back to this call's start and
    // the module's exception objects are left, never destroyed, like its library.
    const ExceptionState exceptions = record ? *record->exceptions : ExceptionState {};
    Arm arm(record, &env, library, component);
    if (record && sigsetjmp(env, 0) != 0) {
        record->active = 0;
        recover();
        *record->exceptions = exceptions;
        throw crashed(record->signal);
    }
    try {
        if (record)
            record->active = 1;
        struct Disarm {
            CallRecord* record;
            ~Disarm()
            {
                if (record)
                    record->active = 0;
            }
        } disarm {record};
        return std::forward<F>(call)();
    } catch (const ModuleLoadError&) {
        throw;
    } catch (const std::exception& error) {
        throw ModuleLoadError(error.what());
    } catch (...) {
        throw ModuleLoadError("Game module query threw an exception");
    }
}

} // namespace detail

/// Held by every host slot: engine code reached from a module call runs with the guard off, so a
/// crash there still crashes the process; the module call's state returns on exit.
class HostSlot {
public:
    HostSlot() : m_record(detail::current())
    {
        if (m_record) {
            m_outerActive = m_record->active;
            m_record->active = 0;
        }
    }
    ~HostSlot()
    {
        if (m_record)
            m_record->active = m_outerActive;
    }
    HostSlot(const HostSlot&) = delete;
    HostSlot& operator=(const HostSlot&) = delete;

private:
    detail::CallRecord* m_record;
    int m_outerActive = 0;
};

/// Runs one call into module code during a load. A thrown standard exception becomes a load error
/// with its text, anything else "Game module query threw an exception"; SIGSEGV, SIGBUS, SIGFPE or
/// SIGILL raised while the call runs, or SIGABRT the thread raises itself (abort: a failed assertion,
/// std::terminate, an exception leaving a noexcept function), becomes `ModuleCrashError` "Module <id>
/// crashed during load (<signal>)".
template <class F>
decltype(auto) query(const std::string& moduleId, F&& call)
{
    return detail::guard(nullptr, nullptr, [&](int signal) {
        return ModuleCrashError(
            "Module " + moduleId + " crashed during load (" + detail::signalName(signal) + ")");
    }, std::forward<F>(call));
}

/// Runs one callback of a game component of `library`: as `query`, but a library that crashed before is
/// not called (`ModuleCrashError` at once), and a signal raised by the call marks the library crashed.
/// Either way the error reads "Module code crashed (<signal>)". Calls nest: a module call reached
/// through a host slot arms its own record, and its crash marks only its own library.
template <class F>
decltype(auto) component(ModuleLibrary* library, const char* component, F&& call)
{
    if (const int signal = detail::crashedSignal(library))
        throw ModuleCrashError(std::string("Module code crashed (") + detail::signalName(signal) + ")");
    return detail::guard(library, component, [&](int signal) {
        detail::markCrashed(library, signal);
        return ModuleCrashError(std::string("Module code crashed (") + detail::signalName(signal) + ")");
    }, std::forward<F>(call));
}

} // namespace Modules::Host
} // namespace Solvarin
