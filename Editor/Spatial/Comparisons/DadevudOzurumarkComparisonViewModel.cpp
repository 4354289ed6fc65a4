/*
 * Turns a finished benchmark comparison into the texts, colours and button choices that its card
 * draws. The entry point is `of`, which fills the card from the report in one pass and calls the
 * smaller helpers for run labels, hosts and ratios. No state is kept between calls; the only thing
 * read from outside the comparison is whether its HTML report exists on disk. The run sheet also
 * relies on the across-providers test here to pick its comparison mode.
 */
#include "Spatial/Comparisons/DadevudOzurumarkComparisonViewModel.h"

#include "Core/AsciiCase.h"

#include <cctype>
#include <cstdio>

namespace Solvarin {

namespace fs = std::filesystem;
using ComparisonCard = DadevudOzurumarkComparisonViewModel;
using ComparisonCardReport = DadevudOzurumarkComparison::Report;

namespace {

// Every condition other than "open" reads as Obstacle, including one the summary does not list.
std::string comparisonCardCondition(const std::string& condition)
{
    return condition == "open" ? "Open" : "Obstacle";
}

// Writes the two counts without dividing, so a whole of zero is fine and gives "0/0".
std::string comparisonCardRatio(int64_t part, int64_t whole)
{
    return std::to_string(part) + "/" + std::to_string(whole);
}

} // namespace

bool ComparisonCard::isAcrossProviders(const DadevudOzurumarkComparison& comparison)
{
    // A report without a comparison section counts as not across providers.
    return comparison.report.comparison && comparison.report.comparison->mode == DadevudOzurumarkComparison::kAcrossAPIProviders;
}

std::optional<std::string> ComparisonCard::endpointHost(const std::string& endpoint)
{
    // A URL here is scheme "://" authority [path]: a scheme of a letter then letters, digits, "+", "-" or
    // ".", and no blank or control character anywhere.
    for (const char c : endpoint)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return std::nullopt;
    const size_t colon = endpoint.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(endpoint[0])))
        return std::nullopt;
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(endpoint[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    // With the colon as the last character this compares an empty piece, which differs from "//",
    // so the function returns early. Past this test, colon + 3 is at most the text's length, which
    // substr needs.
    if (endpoint.compare(colon + 1, 2, "//") != 0)
        return std::nullopt;
    const size_t start = colon + 3;
    const size_t end = endpoint.find_first_of("/?#", start);
    std::string authority = endpoint.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last "@" ends the user part, so an "@" inside that part cannot leak into the host.
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string host = authority;
    // Brackets are handled before the port is cut, because an IPv6 address has colons of its own:
    // "[::1]:80" gives "::1", where the port rule would leave just "[".
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        host = host.substr(1, close - 1);
    } else if (const size_t port = host.find(':'); port != std::string::npos) {
        host.erase(port);
    }
    if (host.empty())
        return std::nullopt;
    return host;
}

ComparisonCard::RunLabel ComparisonCard::runLabel(const ComparisonCardReport::Run& run)
{
    RunLabel label;
    label.model = run.model;
    if (run.providerEndpoint) {
        label.host = endpointHost(*run.providerEndpoint);
        // Kept even when no host could be parsed, so the label still holds the endpoint as
        // written.
        label.endpoint = *run.providerEndpoint;
    }
    if (run.medianInferenceMS) {
        char text[64];
        // Rounds to whole milliseconds: 1234.4 gives "Median 1234 ms". An unusually long number is
        // cut to fit the buffer, never written past it.
        std::snprintf(text, sizeof text, "Median %.0f ms", *run.medianInferenceMS);
        label.median = text;
    }
    return label;
}

ComparisonCard ComparisonCard::of(const DadevudOzurumarkComparison& comparison, bool exportDisabled)
{
    const ComparisonCardReport& report = comparison.report;
    ComparisonCard card;
    const bool across = isAcrossProviders(comparison);
    // A bundle takes precedence over the provider wording; across providers then shows only
    // through the provider note.
    card.title = comparison.evidenceBundle ? "Verified evidence" : across ? "Verified API comparison" : "Verified comparison";
    card.subtitle = report.suite + " · " + asciiTitleCase(report.partition) + " · "
        + std::to_string(static_cast<long long>(report.trials.size())) + " trials";
    card.evidenceButton = comparison.evidenceBundle ? EvidenceButton::Reveal : EvidenceButton::Export;
    card.evidence = comparison.evidenceBundle.value_or(fs::path());
    card.exportDisabled = exportDisabled;
    std::error_code ec;
    const fs::path page = comparison.directory / "report.html";
    // A failed existence test counts as no page, and the card falls back to revealing report.md,
    // whose existence is not tested.
    const bool hasPage = fs::exists(page, ec) && !ec;
    card.reportButton = hasPage ? ReportButton::Open : ReportButton::Reveal;
    card.report = hasPage ? page : comparison.directory / "report.md";
    card.baseline = runLabel(report.baseline);
    card.candidate = runLabel(report.candidate);
    card.providerNote = across;
    // The literal list fixes the row order, whatever order the summary itself has.
    for (const char* condition : {"open", "barrier"}) {
        const auto found = report.summary.find(condition);
        if (found == report.summary.end())
            continue;
        const auto& totals = found->second;
        // The ratios have different wholes. With 10 trials, 8 of them comparable and 5 baseline
        // successes, the row reads "8/10" matched and "5/8" baseline. Gains and regressions take
        // their colour from a count of one upwards.
        card.summary.push_back({comparisonCardCondition(condition), comparisonCardRatio(totals.comparableTrials, totals.trials),
            comparisonCardRatio(totals.baselineSuccesses, totals.comparableTrials),
            comparisonCardRatio(totals.candidateSuccesses, totals.comparableTrials), std::to_string(totals.gain),
            totals.gain >= 1 ? DadevudOzurumarkColour::success() : DadevudOzurumarkColour::foreground(),
            std::to_string(totals.regression),
            totals.regression >= 1 ? DadevudOzurumarkColour::orange() : DadevudOzurumarkColour::foreground(),
            std::to_string(totals.executionFailure)});
    }
    for (const auto& trial : report.trials) {
        TrialRow row;
        row.scenario = trial.pair + " · " + comparisonCardCondition(trial.condition);
        row.pair = trial.pair;
        row.seed = trial.seed;
        row.outcome = trial.outcomeLabel();
        if (const auto& decision = trial.firstDifferingDecision) {
            // A side without an action reads "No reply", so a missing baseline action against
            // "left" at tick 12 gives "No reply → left · tick 12".
            row.decision = decision->baselineAction.value_or("No reply") + " → " + decision->candidateAction.value_or("No reply")
                + " · tick " + std::to_string(decision->tick);
        } else {
            row.decision = "—";
            row.noDecision = true;
        }
        card.trials.push_back(std::move(row));
    }
    return card;
}

} // namespace Solvarin
