#pragma once

#include "Spatial/Tools/SpatialFileError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The end reason of an episode, as the tools' reports carry it.
struct SpatialTermination {
    std::string reason;
    std::optional<int64_t> entityID;

    /// The reason's display text; none for a reason this editor does not name.
    std::optional<std::string> label() const;
    bool operator==(const SpatialTermination&) const = default;
};

/// The controllers an experiment run can record. Reports name others too ("vision", "matched_reference",
/// "replay"), so trials keep their controller as text.
enum class SpatialController { Reference, Policy, Llama };

/// "reference", "policy" or "llama".
const char* rawValue(SpatialController controller);
/// Every case in order.
const std::vector<SpatialController>& allSpatialControllers();
/// The display title of any controller name a report holds; unknown names come back unchanged.
std::string spatialControllerTitle(const std::string& rawName);

/// A decoded "run.json".
struct SpatialRunReport {
    struct Trial {
        std::string controller;
        std::string seed;
        std::optional<bool> success;
        std::optional<int64_t> ticks;
        std::optional<double> reward;
        std::optional<bool> replayVerified;
        std::optional<int64_t> entityBytesCopied;
        double elapsedMs = 0;
        std::optional<double> decisionMedianMs;
        std::optional<std::string> error;
        std::optional<std::string> trajectory;
        std::optional<std::string> episode;
        std::optional<SpatialTermination> termination;
        bool operator==(const Trial&) const = default;
    };

    int64_t version = 1;
    std::string taskName;
    std::string createdAt;
    std::string taskSha256;
    std::string runtimeSha256;
    std::optional<std::string> policySha256;
    std::optional<std::string> modelName;
    std::optional<std::string> modelSha256;
    std::vector<Trial> cases;

    /// The distinct controllers of the trials in order of first appearance.
    std::vector<std::string> controllerIDs() const;
    bool operator==(const SpatialRunReport&) const = default;
};

/// One run folder as read; identified by its folder.
struct SpatialArchivedRun {
    std::filesystem::path directory;
    SpatialRunReport report;

    const std::filesystem::path& id() const { return directory; }
    /// The artifact file a trial names, when the name has the prefix, ends in ".json", holds no path
    /// separator and its path reaches no link. Existence is not tested.
    std::optional<std::filesystem::path> artifact(
        const std::optional<std::string>& name, const std::string& prefix) const;
    bool operator==(const SpatialArchivedRun&) const = default;
};

/// One verified delivery report remembered for a project.
struct SpatialDeliveryReportRecord {
    std::filesystem::path archive;
    std::filesystem::path folder;
    /// Seconds since 2001-01-01 00:00:00 UTC.
    double verifiedAt = 0;

    const std::filesystem::path& id() const { return folder; }
    bool operator==(const SpatialDeliveryReportRecord&) const = default;

    /// A list as the user defaults keep it: a JSON array of {"archive", "folder", "verifiedAt"}, the paths
    /// as file URL strings.
    static std::string encodeList(const std::vector<SpatialDeliveryReportRecord>& records);
    /// The stored list in order, keeping only entries whose two URLs are file URLs; none for data that does
    /// not decode.
    static std::optional<std::vector<SpatialDeliveryReportRecord>> decodeList(const std::string& bytes);
};

/// `path` as an absolute file URL string ("file:///a%20b/c").
std::string fileURLString(const std::filesystem::path& path);
/// The path of a file URL string; none for another scheme or a malformed escape.
std::optional<std::filesystem::path> pathOfFileURL(const std::string& url);

/// Where the spatial tools archive a project's runs, and the readers of those archives. Stateless; any thread.
namespace SpatialRunArchive {

constexpr uintmax_t kRunReportLimitBytes = 256000;
constexpr size_t kMaximumTrials = 24;
constexpr size_t kScannedFolders = 100;
constexpr size_t kListedRuns = 50;

/// The project's run folder: the resolved root, ".solvarin-local/editor-experiments" and the SHA-256 hex of
/// the resolved project path. Touches the disk only to resolve links; never creates it.
std::filesystem::path directory(const std::filesystem::path& root, const std::filesystem::path& project);
/// Reads "run.json" of one run folder; `directory` of the result is `folder` as given.
SpatialFileResult<SpatialArchivedRun> read(const std::filesystem::path& folder);
/// The newest runs, at most 50: the 100 most recently modified run folders read, then sorted by
/// "created_at" descending. Unreadable entries are left out; a missing folder gives none.
std::vector<SpatialArchivedRun> recent(const std::filesystem::path& runFolder);
/// True when `name` is a UUID in its text form, either case.
bool isUUIDText(const std::string& name);

} // namespace SpatialRunArchive

} // namespace Solvarin
