/*
 * Keeps a runs browser's selection and derives from it the run, the trial and the files to show,
 * and turns run reports into display text. Two members persist between calls: the selected folder
 * and the selected trial index. Control goes from the folder to a run through shownRun, then from
 * that run to a trial through shownTrial, and from there to an artifact path. The trial index is
 * not tied to a run, so the lookups check it against the run they are given. The static functions
 * depend on their arguments alone, except that present reads the disk and dateLabel uses the local
 * time zone.
 */
#include "Spatial/Workbench/SpatialRunsBrowserState.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace Solvarin {

namespace {

// Shown in a table cell when the trial has no value for it, and for a replay that is not verified.
const char* const kRunsDash = "\u2014";

/// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM"; none otherwise.
std::optional<std::time_t> runsParseInternetDate(const std::string& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char t = 0;
    int consumed = 0;
    // %n stores how many characters were read, and sscanf does not count it in its result, hence 7
    // and not 8. Requiring 19 fixes the length of the date part and makes the indexing and the
    // substr below valid.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &t, &hour, &minute, &second, &consumed)
            != 7
        || consumed != 19 || (t != 'T' && t != 't'))
        return std::nullopt;
    // %d also accepts leading blanks and signs, so a field like "+5" would pass sscanf. Checking
    // the digit positions one by one rules that out.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!std::isdigit(static_cast<unsigned char>(text[size_t(i)])))
            return std::nullopt;
    const std::string zone = text.substr(19);
    long offset = 0;
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':'
        && std::isdigit(static_cast<unsigned char>(zone[1])) && std::isdigit(static_cast<unsigned char>(zone[2]))
        && std::isdigit(static_cast<unsigned char>(zone[4])) && std::isdigit(static_cast<unsigned char>(zone[5]))) {
        const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
        const int minutes = (zone[4] - '0') * 10 + (zone[5] - '0');
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) =
        // -19800 seconds.
        offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
    } else {
        return std::nullopt;
    }
    // 60 is allowed for seconds because the date format permits leap seconds; timegm carries it
    // into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would apply the machine's own zone and shift
    // the result.
    const std::time_t utc = timegm(&parts);
    if (utc == std::time_t(-1))
        return std::nullopt;
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00:00+02:00 becomes
    // 10:00:00 UTC.
    return utc - offset;
}

} // namespace

void SpatialRunsBrowserState::appear(const std::optional<Path>& latestRunID)
{
    // An empty ID leaves an earlier selection alone, unlike latestRunChanged. The trial index is
    // kept in both cases.
    if (latestRunID)
        selected = latestRunID;
}

void SpatialRunsBrowserState::latestRunChanged(const std::optional<Path>& latestRunID)
{
    selected = latestRunID;
    selectedTrial.reset();
}

void SpatialRunsBrowserState::select(const std::optional<Path>& run)
{
    selected = run;
    // The index counts within one run's cases; kept across a change of run, it would point at an
    // unrelated trial.
    selectedTrial.reset();
}

// The result points into the caller's vector, so it holds only while that vector lives and is not
// changed. A selected folder that matches no run falls back to the first run, and the selection
// itself stays as it was.
const SpatialArchivedRun* SpatialRunsBrowserState::shownRun(const std::vector<SpatialArchivedRun>& runs) const
{
    if (selected)
        for (const SpatialArchivedRun& run : runs)
            if (run.id() == *selected)
                return &run;
    return runs.empty() ? nullptr : &runs.front();
}

std::optional<size_t> SpatialRunsBrowserState::validSelectedTrial(const SpatialArchivedRun& run) const
{
    // The bound matters because the index may have been set for a run with more trials: index 4 is
    // dropped for a run with 3 cases.
    if (selectedTrial && *selectedTrial < run.report.cases.size())
        return selectedTrial;
    return std::nullopt;
}

std::optional<size_t> SpatialRunsBrowserState::shownTrial(const SpatialArchivedRun& run) const
{
    if (const auto chosen = validSelectedTrial(run))
        return chosen;
    return defaultTrial(run.report);
}

std::optional<SpatialRunsBrowserState::Path> SpatialRunsBrowserState::trajectoryURL(const SpatialArchivedRun& run) const
{
    const auto trial = shownTrial(run);
    if (!trial)
        return std::nullopt;
    // The index is in range on both paths: validSelectedTrial checks it, and defaultTrial returns
    // one found by walking the same cases.
    return run.artifact(run.report.cases[*trial].trajectory, "trajectory-");
}

std::optional<SpatialRunsBrowserState::Path> SpatialRunsBrowserState::verifiableEpisode(const SpatialArchivedRun& run) const
{
    // Uses the explicit selection and not shownTrial, so a trial that is merely shown by default
    // offers nothing to verify.
    const auto trial = validSelectedTrial(run);
    if (!trial)
        return std::nullopt;
    const SpatialRunReport::Trial& chosen = run.report.cases[*trial];
    if (chosen.replayVerified.value_or(false))
        return std::nullopt;
    return run.artifact(chosen.episode, "episode-");
}

std::vector<SpatialArchivedRun> SpatialRunsBrowserState::present(const std::vector<SpatialArchivedRun>& runs)
{
    std::vector<SpatialArchivedRun> out;
    for (const SpatialArchivedRun& run : runs) {
        // The error_code overload reports failure without throwing; a folder that cannot be
        // examined counts as gone.
        std::error_code ec;
        if (std::filesystem::is_directory(run.directory, ec))
            out.push_back(run);
    }
    return out;
}

std::optional<size_t> SpatialRunsBrowserState::defaultTrial(const SpatialRunReport& report)
{
    for (size_t i = 0; i < report.cases.size(); ++i)
        if (report.cases[i].controller == "llama" && report.cases[i].trajectory)
            return i;
    // A separate second pass, so that a "llama" trial late in the list still wins over an earlier
    // trial of another controller.
    for (size_t i = 0; i < report.cases.size(); ++i)
        if (report.cases[i].trajectory)
            return i;
    return std::nullopt;
}

int SpatialRunsBrowserState::tableHeight(size_t trials)
{
    // 3 trials give 26 * 3 + 34 = 112; 13 would give 372 and are capped at 360.
    return int(std::min<size_t>(26 * trials + 34, 360));
}

std::vector<SpatialRunsBrowserState::Card> SpatialRunsBrowserState::cards(const SpatialRunReport& report)
{
    std::vector<Card> out;
    for (const std::string& controller : report.controllerIDs()) {
        size_t trials = 0, reached = 0, failed = 0;
        for (const SpatialRunReport::Trial& trial : report.cases) {
            if (trial.controller != controller)
                continue;
            ++trials;
            // A trial with an error counts as failed even if it also carries a success flag, but
            // it stays in the total. Five trials with one error and three successes read "3 / 5
            // reached" and "1 failed to run".
            if (trial.error)
                ++failed;
            else if (trial.success.value_or(false))
                ++reached;
        }
        Card card;
        card.controller = controller;
        card.title = spatialControllerTitle(controller);
        card.reached = std::to_string(reached) + " / " + std::to_string(trials) + " reached";
        if (failed)
            card.failed = std::to_string(failed) + " failed to run";
        out.push_back(std::move(card));
    }
    return out;
}

std::string SpatialRunsBrowserState::outcome(const SpatialRunReport::Trial& trial)
{
    // Order decides here: an error hides the termination, and a termination label hides the
    // success flag. A termination without a label falls through to that flag.
    if (trial.error)
        return "Error";
    if (trial.termination)
        if (const auto label = trial.termination->label())
            return *label;
    return trial.success.value_or(false) ? "Reached" : "Stopped";
}

std::string SpatialRunsBrowserState::ticksText(const SpatialRunReport::Trial& trial)
{
    return trial.ticks ? std::to_string(*trial.ticks) : kRunsDash;
}

std::string SpatialRunsBrowserState::rewardText(const SpatialRunReport::Trial& trial)
{
    if (!trial.reward)
        return kRunsDash;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", *trial.reward);
    return text;
}

std::string SpatialRunsBrowserState::decisionText(const SpatialRunReport::Trial& trial)
{
    if (!trial.decisionMedianMs)
        return kRunsDash;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", *trial.decisionMedianMs);
    return text;
}

std::string SpatialRunsBrowserState::verificationText(const SpatialRunReport::Trial& trial)
{
    return trial.replayVerified.value_or(false) ? "Verified" : kRunsDash;
}

std::string SpatialRunsBrowserState::footer(const SpatialRunReport& report)
{
    // substr copes with a hash shorter than 12 characters and returns it whole, so an empty one
    // leaves just the label.
    return "Task " + report.taskSha256.substr(0, 12) + " · Runtime " + report.runtimeSha256.substr(0, 12);
}

std::string SpatialRunsBrowserState::headerCaption(const SpatialRunReport& report)
{
    return std::to_string(report.cases.size()) + " trials · " + dateLabel(report.createdAt);
}

std::string SpatialRunsBrowserState::dateLabel(const std::string& createdAt)
{
    const auto seconds = runsParseInternetDate(createdAt);
    if (!seconds)
        return createdAt;
    std::tm local {};
    // localtime_r fills the caller's buffer, whereas localtime would return shared static storage.
    if (!localtime_r(&*seconds, &local))
        return createdAt;
    char text[64];
    std::strftime(text, sizeof text, "%b %e, %Y at %H:%M", &local);
    std::string out = text;
    // "%e" pads single-digit days with a space.
    if (const size_t gap = out.find("  "); gap != std::string::npos)
        out.erase(gap, 1);
    return out;
}

bool SpatialRunsBrowserState::isVisionRun(const SpatialRunReport& report)
{
    return report.cases.size() == 1 && report.cases.front().controller == "vision";
}

std::optional<std::string> SpatialRunsBrowserState::cadenceNote(const SpatialRunReport& report)
{
    if (isVisionRun(report) || !report.modelName)
        return std::nullopt;
    return std::string("Llama Baseline and Local Llama act every 24 ticks with the same five actions. PD and Python "
                       "policy act every tick.");
}

} // namespace Solvarin
