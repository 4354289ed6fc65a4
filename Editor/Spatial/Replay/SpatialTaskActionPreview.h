#pragma once

#include "Spatial/Tools/SpatialFileError.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace Solvarin {

/// The action contract of a custom task bundle's "task.json": its seeds, actions with typed parameters and
/// step budget. An immutable value; any thread.
struct SpatialActionContract {
    struct Action {
        struct Parameter {
            /// Stored as its text in the file, in this order.
            enum class Kind { integer, number, choice, boolean };
            /// A typed argument: integer, number, choice text or boolean.
            using Value = std::variant<int64_t, double, std::string, bool>;

            Kind type = Kind::boolean;
            std::optional<double> min;
            std::optional<double> max;
            std::optional<std::vector<std::string>> values;

            /// The text a parameter editor starts with; empty when the bounds or values cannot give one.
            std::string initialValue() const;
            /// The typed value of `text` as a user typed it; nothing when it is no value of this parameter.
            std::optional<Value> value(const std::string& text) const;
        };
        std::string description;
        std::map<std::string, Parameter> parameters;
    };

    std::string id;
    std::vector<uint64_t> seeds;
    std::map<std::string, Action> actions;
    int64_t max_steps = 0;

    /// Reads at most 4 MiB + 1 byte of `bundle`/"task.json": an open or read failure as the system's error,
    /// a mistyped document as a decoding error, an empty or larger file and every broken invariant as corrupt.
    static SpatialFileResult<SpatialActionContract> read(const std::filesystem::path& bundle);
    /// The compact JSON of {"action", "args"} with sorted keys; nothing for an unknown action or a parameter
    /// whose text (empty when `values` has none) gives no value. Extra entries of `values` are ignored.
    std::optional<std::string> encode(const std::string& action, const std::map<std::string, std::string>& values) const;
};

/// A fresh "SolvarinTaskPlaytest-<UUID>" folder in the user's temporary folder, removed with everything in
/// it when the last holder lets go (removal failures are ignored). Created on the main thread, released on
/// any.
class SpatialTaskPlaytestFiles {
public:
    /// Creates the folder; null with `error` set when it cannot (an existing folder of that name included).
    static std::shared_ptr<const SpatialTaskPlaytestFiles> make(std::error_code& error);
    ~SpatialTaskPlaytestFiles();
    SpatialTaskPlaytestFiles(const SpatialTaskPlaytestFiles&) = delete;
    SpatialTaskPlaytestFiles& operator=(const SpatialTaskPlaytestFiles&) = delete;

    const std::filesystem::path& directory() const { return m_directory; }

private:
    explicit SpatialTaskPlaytestFiles(std::filesystem::path directory) : m_directory(std::move(directory)) {}
    std::filesystem::path m_directory;
};

/// What a playtest left in its folder's "preview": the observations before and after each applied action.
struct SpatialTaskPreviewResult {
    /// One observation: the image in "preview" when the report names it by its index, and the observation
    /// as pretty-printed JSON with sorted keys.
    struct Frame {
        std::optional<std::filesystem::path> image;
        std::string observation;
        bool operator==(const Frame&) const = default;
    };
    struct Step {
        std::string action;
        std::string arguments;
        Frame frame;
        double reward = 0;
        std::string reason;
        bool operator==(const Step&) const = default;
    };

    /// Holding the result keeps the folder and its images on disk.
    std::shared_ptr<const SpatialTaskPlaytestFiles> files;
    std::filesystem::path bundle;
    std::string seed;
    Frame initial;
    /// Never empty.
    std::vector<Step> steps;
    int64_t requested = 0;
    std::string outcome;
    double reward = 0;

    bool operator==(const SpatialTaskPreviewResult&) const = default;

    /// Reads "preview/report.json" of `files` through the 4 MiB bound of the decision readers: open and read
    /// failures as the system's error, invalid JSON as a decoding error, a larger file and every content rule
    /// as corrupt. Touches nothing but the folder; any thread.
    static SpatialFileResult<SpatialTaskPreviewResult> read(
        std::shared_ptr<const SpatialTaskPlaytestFiles> files, const std::filesystem::path& bundle);
};

/// The most steps a playtest report may hold: the initial observation and 256 actions.
inline constexpr size_t kSpatialPlaytestStepLimit = 257;

} // namespace Solvarin
