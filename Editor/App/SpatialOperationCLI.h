#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {
class SpatialWorkbenchModel;
}

namespace Solvarin::SpatialOperationCLI {

inline constexpr const char* kOption = "--spatial-op";

/// The usage lines the editor's `--help` prints for this mode.
std::string usage();

/// `--spatial-op <project folder> <operation> [arguments]`: the project made absolute against the working
/// folder, the operation and its arguments verbatim.
struct Request {
    std::filesystem::path project;
    std::string operation;
    std::vector<std::string> arguments;
};

struct Parsed {
    std::optional<Request> request;
    /// Set when the option is given but the rest cannot be used (exit status 2).
    std::optional<std::string> error;
};

/// None when the command line does not start with the option (the program path comes first).
std::optional<Parsed> parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);

/// Binds the model to the project, runs the operation and prints its lines to `out`; `finish` gets the exit
/// status on the main thread once the operation is complete (0 done, 1 refused with a `status` line).
/// Main thread; the model's scheduler must keep running until `finish` is called.
void start(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);

} // namespace Solvarin::SpatialOperationCLI
