/*
 * Locates a project's archived experiment runs, reads and checks their reports, and lists the
 * newest ones; it also maps delivery report records to and from JSON. The run folder's name comes
 * from hashing the project path, and UUID-named folders in it hold one report each. Reading goes
 * from link checks to size bound to parsing to field decoding, where helpers throw DecodeError and
 * the reader turns that into a returned error. Listing checks the shared parent folders for links
 * once and then applies only the per-report checks. Artifact names found in a report become paths
 * after checks of their own.
 */
#include "Spatial/Runs/SpatialRunArchive.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"

#include "Core/Json/JsonInteger.h"
#include "Core/Json/JsonDocument.h"
#include "Core/Sha256.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

/// Links resolved and dots removed, as far as the path exists; the standardised path otherwise.
fs::path resolvedPath(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // The path is made absolute first because weakly_canonical may leave a relative path relative
    // when it does not exist, and callers need one text for one folder.
    fs::path result = fs::weakly_canonical(ec ? path : absolute, ec);
    return ec ? path.lexically_normal() : result;
}

/// True when no link lies on the way to `path`: resolving it changes nothing but its dots.
bool reachedWithoutLinks(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // A path still holding "." or ".." is refused outright, since a ".." after a link leads
    // somewhere else than its text suggests.
    if (ec || absolute.lexically_normal() != absolute)
        return false;
    // Each step by itself, so a link whose target is missing counts too.
    fs::path prefix;
    for (const auto& part : absolute) {
        prefix /= part;
        const auto state = fs::symlink_status(prefix, ec);
        // Nothing can lie below a missing part, so the walk ends here with true. That lets the
        // path of an artifact that has not been written yet pass.
        if (ec || !fs::exists(state))
            return true;
        if (fs::is_symlink(state))
            return false;
    }
    return true;
}

std::string withoutTrailingSlash(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

/// Decoding errors of the report, in the words a reader of the file needs.
struct DecodeError {
    std::string message;
};

[[noreturn]] void fail(const std::string& key, const std::string& what)
{
    // Callers supply the middle of the sentence: fail("seed", "it is missing") gives: The data
    // couldn't be read because it is missing for key "seed".
    throw DecodeError {"The data couldn't be read because " + what + " for key \"" + key + "\"."};
}

// Treats null like an absent key, so the optional readers return none for both. The pointer refers
// into `object` and is valid only as long as that lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

/// The member's value when it passes `is`, none when it is absent or null; anything else fails naming `kind`.
template<typename T>
std::optional<T> optionalReportField(const nlohmann::json& object, const char* key,
    bool (nlohmann::json::*is)() const noexcept, const char* kind)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    // Testing before get makes a wrong type fail with the key's name instead of the library's own
    // exception. is_number also accepts whole numbers, so 12 becomes 12.0.
    if (!(value->*is)())
        fail(key, std::string("it is not ") + kind);
    return value->get<T>();
}

template<typename T> T requiredReportField(const std::optional<T>& value, const char* key)
{
    if (!value)
        fail(key, "it is missing");
    return *value;
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key)
{
    return optionalReportField<std::string>(object, key, &nlohmann::json::is_string, "a string");
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key)
{
    return optionalReportField<double>(object, key, &nlohmann::json::is_number, "a number");
}

std::optional<bool> optionalFlag(const nlohmann::json& object, const char* key)
{
    return optionalReportField<bool>(object, key, &nlohmann::json::is_boolean, "a boolean");
}

std::optional<int64_t> optionalInteger(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    // A whole float counts, as the decoder these reports follow takes it; the range is tested before any
    // cast.
    const auto field
        = DocumentValues::integerValue<int64_t>(*value, key, std::numeric_limits<int64_t>::lowest(),
            std::numeric_limits<int64_t>::max(), DocumentValues::WholeFloats::Accepted);
    // The range fault is tested first so that it gets its own message. 2.0 is read as 2 and 2.5
    // fails as not an integer, while 9223372036854775808, one above the maximum, fails as out of
    // range.
    if (field.fault == DocumentValues::IntegerFault::OutOfRange)
        fail(key, "it does not fit a 64-bit integer");
    if (!field.ok())
        fail(key, "it is not an integer");
    return field.value;
}

std::string requiredText(const nlohmann::json& object, const char* key)
{
    return requiredReportField(optionalText(object, key), key);
}

// Three fields are mandatory: controller, seed and elapsed_ms. The rest stay empty when absent,
// and a single bad field throws, which abandons the whole report rather than just this trial.
SpatialRunReport::Trial decodeTrial(const nlohmann::json& object)
{
    if (!object.is_object())
        fail("cases", "a trial is not an object");
    SpatialRunReport::Trial trial;
    trial.controller = requiredText(object, "controller");
    trial.seed = requiredText(object, "seed");
    trial.success = optionalFlag(object, "success");
    trial.ticks = optionalInteger(object, "ticks");
    trial.reward = optionalNumber(object, "reward");
    trial.replayVerified = optionalFlag(object, "replay_verified");
    trial.entityBytesCopied = optionalInteger(object, "entity_bytes_copied");
    trial.elapsedMs = requiredReportField(optionalNumber(object, "elapsed_ms"), "elapsed_ms");
    trial.decisionMedianMs = optionalNumber(object, "decision_median_ms");
    trial.error = optionalText(object, "error");
    trial.trajectory = optionalText(object, "trajectory");
    trial.episode = optionalText(object, "episode");
    if (const auto* termination = member(object, "termination")) {
        if (!termination->is_object())
            fail("termination", "it is not an object");
        trial.termination = SpatialTermination {requiredText(*termination, "reason"),
            optionalInteger(*termination, "entity_id")};
    }
    return trial;
}

SpatialRunReport decodeReport(const nlohmann::json& object)
{
    if (!object.is_object())
        throw DecodeError {"The data couldn't be read because it isn't in the correct format."};
    SpatialRunReport report;
    report.version = requiredReportField(optionalInteger(object, "version"), "version");
    report.taskName = requiredText(object, "task_name");
    report.createdAt = requiredText(object, "created_at");
    report.taskSha256 = requiredText(object, "task_sha256");
    report.runtimeSha256 = requiredText(object, "runtime_sha256");
    report.policySha256 = optionalText(object, "policy_sha256");
    report.modelName = optionalText(object, "model_name");
    report.modelSha256 = optionalText(object, "model_sha256");
    const auto* cases = member(object, "cases");
    if (!cases)
        fail("cases", "it is missing");
    if (!cases->is_array())
        fail("cases", "it is not an array");
    for (const auto& trial : *cases)
        report.cases.push_back(decodeTrial(trial));
    return report;
}

} // namespace

std::optional<std::string> SpatialTermination::label() const
{
    // With entity 7 the text is "Contact with body 7"; an id of 0 still counts, since the test
    // asks whether a value is present.
    if (reason == "forbidden_contact")
        return entityID ? "Contact with body " + std::to_string(*entityID) : std::string("Forbidden contact");
    if (reason == "time_limit")
        return std::string("Time limit reached");
    if (reason == "reached_target")
        return std::string("Reached target");
    return std::nullopt;
}

const char* rawValue(SpatialController controller)
{
    switch (controller) {
    case SpatialController::Reference:
        return "reference";
    case SpatialController::Policy:
        return "policy";
    case SpatialController::Llama:
        return "llama";
    }
    return "reference";
}

const std::vector<SpatialController>& allSpatialControllers()
{
    // Built once on first use and shared, so the reference stays valid. A new enumerator has to be
    // added here by hand; the compiler does not tie the list to the enum.
    static const std::vector<SpatialController> all {
        SpatialController::Reference, SpatialController::Policy, SpatialController::Llama};
    return all;
}

std::string spatialControllerTitle(const std::string& rawName)
{
    static const std::pair<const char*, const char*> titles[] = {
        {"reference", "Reference PD"},
        {"policy", "Project Policy"},
        {"llama", "Local Llama"},
        {"vision", "Vision Model"},
        {"matched_reference", "Llama Baseline"},
        {"replay", "Verified Episode"},
    };
    for (const auto& [raw, title] : titles)
        if (rawName == raw)
            return title;
    return rawName;
}

std::vector<std::string> SpatialRunReport::controllerIDs() const
{
    std::vector<std::string> ids;
    for (const auto& trial : cases)
        if (std::find(ids.begin(), ids.end(), trial.controller) == ids.end())
            ids.push_back(trial.controller);
    return ids;
}

std::optional<fs::path> SpatialArchivedRun::artifact(
    const std::optional<std::string>& name, const std::string& prefix) const
{
    if (!name || name->compare(0, prefix.size(), prefix) != 0 || name->size() < prefix.size())
        return std::nullopt;
    const std::string suffix = ".json";
    if (name->size() < suffix.size() || name->compare(name->size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    // This has to come before the join: operator/ drops `directory` altogether when the right side
    // is an absolute path, and a separator would allow steps into other folders.
    if (name->find('/') != std::string::npos || name->find('\\') != std::string::npos)
        return std::nullopt;
    const fs::path file = directory / *name;
    if (!reachedWithoutLinks(file))
        return std::nullopt;
    return file;
}

std::string fileURLString(const fs::path& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are taken unsigned so that the shifts give table indexes from 0 to 15 for bytes
    // above 127 too: the UTF-8 pair C3 A9 becomes %C3%A9. Slashes stay as they are to keep the
    // path's structure.
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            url += char(c);
        else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

std::optional<fs::path> pathOfFileURL(const std::string& url)
{
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return std::nullopt;
    std::string path;
    for (size_t i = scheme.size(); i < url.size(); ++i) {
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        // Both digits must exist before substr and stoi use them: "%4" at the end or "%zz" rejects
        // the whole URL, while "%20" adds one space and skips two characters.
        if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(url[i + 2])))
            return std::nullopt;
        path += char(std::stoi(url.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    return fs::path(path);
}

std::string SpatialDeliveryReportRecord::encodeList(const std::vector<SpatialDeliveryReportRecord>& records)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : records)
        list.push_back({{"archive", fileURLString(record.archive)}, {"folder", fileURLString(record.folder)},
            {"verifiedAt", record.verifiedAt}});
    return list.dump();
}

std::optional<std::vector<SpatialDeliveryReportRecord>> SpatialDeliveryReportRecord::decodeList(const std::string& bytes)
{
    const nlohmann::json list = JsonDocument::parseOrDiscarded(bytes);
    if (!list.is_array())
        return std::nullopt;
    std::vector<SpatialDeliveryReportRecord> records;
    for (const auto& entry : list) {
        // A missing key or wrong type voids the whole list, whereas a well-typed entry whose URL
        // is not a file URL is merely dropped below.
        if (!entry.is_object() || !entry.contains("archive") || !entry["archive"].is_string()
            || !entry.contains("folder") || !entry["folder"].is_string() || !entry.contains("verifiedAt")
            || !entry["verifiedAt"].is_number())
            return std::nullopt;
        const auto archive = pathOfFileURL(entry["archive"].get<std::string>());
        const auto folder = pathOfFileURL(entry["folder"].get<std::string>());
        if (archive && folder)
            records.push_back({*archive, *folder, entry["verifiedAt"].get<double>()});
    }
    return records;
}

namespace SpatialRunArchive {

fs::path directory(const fs::path& root, const fs::path& project)
{
    // The hash covers this exact text, so any change to how it is built would give existing
    // projects another folder and leave their stored runs unlisted. The slash is removed so that
    // "/p" and "/p/" agree.
    const std::string path = withoutTrailingSlash(resolvedPath(project).string());
    Sha256 digest;
    digest.update(path.data(), path.size());
    return resolvedPath(root) / ".solvarin-local" / "editor-experiments" / digest.finishHex();
}

namespace {

/// `read` once every folder above the report is known to be no link: only the report itself is checked.
SpatialFileResult<SpatialArchivedRun> readBelowPlainFolders(const fs::path& folder)
{
    const fs::path file = folder / "run.json";
    std::error_code ec;
    const auto state = fs::symlink_status(file, ec);
    // A missing file can show up as an error code or only as a not-found state, so the error is
    // filled in for the second case.
    if (ec || !fs::exists(state))
        return SpatialFileError::fromSystem(file, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    if (fs::is_symlink(state))
        return SpatialFileError::corrupt();
    if (!fs::is_regular_file(state))
        return SpatialFileError::corrupt();
    const uintmax_t size = fs::file_size(file, ec);
    if (ec)
        return SpatialFileError::fromSystem(file, ec);
    if (size > kRunReportLimitBytes)
        return SpatialFileError::corrupt();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return SpatialFileError::fromSystem(file, std::make_error_code(std::errc::permission_denied));
    // One byte past the size, so a file that grew past the bound since its size was taken is still refused.
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reading past the end sets eof and fail, which is the normal outcome with the extra byte;
    // only bad means a real read error. gcount then gives the true length.
    if (in.bad())
        return SpatialFileError::fromSystem(file, std::make_error_code(std::errc::io_error));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > kRunReportLimitBytes)
        return SpatialFileError::corrupt();
    SpatialRunReport report;
    // Two exception types arrive here: the JSON library's own, and DecodeError from the field
    // helpers, which does not derive from std::exception and so needs its own handler.
    try {
        report = decodeReport(parseSpatialJSON(bytes));
    } catch (const nlohmann::json::exception& error) {
        return SpatialFileError {SpatialFileError::Kind::Decode,
            std::string("The data couldn't be read because it isn't in the correct format: ") + error.what()};
    } catch (const DecodeError& error) {
        return SpatialFileError {SpatialFileError::Kind::Decode, error.message};
    }
    if (report.version != 1 || report.cases.empty() || report.cases.size() > kMaximumTrials)
        return SpatialFileError::corrupt();
    return SpatialArchivedRun {folder, std::move(report)};
}

} // namespace

SpatialFileResult<SpatialArchivedRun> read(const fs::path& folder)
{
    const fs::path file = folder / "run.json";
    if (!reachedWithoutLinks(file))
        return SpatialFileError::corrupt();
    // The helper looks at the last part only, so the folders above it have to be checked before
    // this call.
    return readBelowPlainFolders(folder);
}

bool isUUIDText(const std::string& name)
{
    if (name.size() != 36)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // These positions split the text into groups of 8, 4, 4, 4 and 12 digits; version and
        // variant bits are not looked at.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

std::vector<SpatialArchivedRun> recent(const fs::path& runFolder)
{
    struct Entry {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Entry> entries;
    // Every report lies below the run folder: a link on its way refuses them all.
    if (!reachedWithoutLinks(runFolder))
        return {};
    std::error_code ec;
    fs::directory_iterator it(runFolder, ec);
    if (ec)
        return {};
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return {};
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.' || !isUUIDText(name))
            continue;
        std::error_code entryError;
        const auto linkState = it->symlink_status(entryError);
        // The entry's own status is used, so a link to a run folder is skipped instead of
        // followed.
        if (entryError || fs::is_symlink(linkState) || !fs::is_directory(linkState))
            continue;
        auto modified = it->last_write_time(entryError);
        // An unreadable time counts as the oldest, so such a folder is among the first cut when
        // there are more than 100.
        if (entryError)
            modified = fs::file_time_type::min();
        entries.push_back({path, modified});
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    // Cut before reading, so at most 100 reports are opened. With 130 folders the 30 least
    // recently modified are not looked at, whatever creation time their reports hold.
    if (entries.size() > kScannedFolders)
        entries.resize(kScannedFolders);
    std::vector<SpatialArchivedRun> runs;
    runs.reserve(entries.size());
    for (const auto& entry : entries)
        if (auto run = readBelowPlainFolders(entry.path))
            runs.push_back(std::move(run).value());
    // The stamps are compared as text, so the order follows time as long as they share one
    // sortable format; equal stamps keep the folder time order.
    std::stable_sort(runs.begin(), runs.end(),
        [](const SpatialArchivedRun& a, const SpatialArchivedRun& b) { return a.report.createdAt > b.report.createdAt; });
    if (runs.size() > kListedRuns)
        runs.resize(kListedRuns);
    return runs;
}

} // namespace SpatialRunArchive

} // namespace Solvarin
