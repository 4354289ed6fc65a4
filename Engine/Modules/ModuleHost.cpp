#include "Modules/ModuleHost.h"

#include <mutex>
#include <optional>
#include <thread>

namespace Solvarin {
namespace {

thread_local int t_executionDepth = 0;

struct OwnerState {
    std::mutex mutex;
    std::optional<std::thread::id> ownerThread;
};

// Never destroyed: services may be asked from threads that outlive static teardown.
OwnerState& ownerState()
{
    static OwnerState* state = new OwnerState();
    return *state;
}

} // namespace

ModuleHost::ExecutionScope::ExecutionScope() { ++t_executionDepth; }
ModuleHost::ExecutionScope::~ExecutionScope() { --t_executionDepth; }

bool ModuleHost::onOwnerThread()
{
    if (t_executionDepth > 0)
        return true;
    auto& state = ownerState();
    std::lock_guard lock(state.mutex);
    return state.ownerThread && *state.ownerThread == std::this_thread::get_id();
}

void ModuleHost::registerOwnerThread()
{
    auto& state = ownerState();
    std::lock_guard lock(state.mutex);
    state.ownerThread = std::this_thread::get_id();
}

} // namespace Solvarin
