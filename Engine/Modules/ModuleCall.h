#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace Solvarin {

/// A module query failed; the text is the load's error.
struct ModuleLoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace ModuleCall {

/// Runs one call into module code during a load. A thrown standard exception becomes a load error
/// with its text, anything else "Game module query threw an exception".
template <class F>
decltype(auto) query(const std::string& moduleId, F&& call)
{
    (void)moduleId;
    try {
        return std::forward<F>(call)();
    } catch (const ModuleLoadError&) {
        throw;
    } catch (const std::exception& error) {
        throw ModuleLoadError(error.what());
    } catch (...) {
        throw ModuleLoadError("Game module query threw an exception");
    }
}

} // namespace ModuleCall
} // namespace Solvarin
