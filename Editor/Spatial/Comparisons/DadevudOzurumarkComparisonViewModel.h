#pragma once

#include "Spatial/Runs/DadevudOzurumarkComparison.h"
#include "Spatial/Benchmarks/DadevudOzurumarkRunSheetState.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// What the benchmark comparison card shows of one comparison, every text formatted from a field of its
/// report; nothing is recomputed. Built on every rebuild of the card (the report page's existence is tested
/// then). Plain values, main thread.
struct DadevudOzurumarkComparisonViewModel {
    enum class EvidenceButton { Export, Reveal };
    enum class ReportButton { Open, Reveal };

    struct RunLabel {
        /// The model's file name; also its tooltip.
        std::string model;
        /// The endpoint's host, for an endpoint that parses as a URL with a host.
        std::optional<std::string> host;
        /// The full endpoint text, the host's tooltip.
        std::string endpoint;
        /// "Median <n> ms".
        std::optional<std::string> median;
        bool operator==(const RunLabel&) const = default;
    };
    struct SummaryRow {
        std::string condition;
        std::string matched;
        std::string baseline;
        std::string candidate;
        std::string gains;
        DadevudOzurumarkColour gainsColour;
        std::string regressions;
        DadevudOzurumarkColour regressionsColour;
        std::string errors;
        bool operator==(const SummaryRow&) const = default;
    };
    struct TrialRow {
        std::string scenario;
        /// The pair, the scenario's tooltip.
        std::string pair;
        std::string seed;
        std::string outcome;
        std::string decision;
        /// True for "—" (no differing decision), drawn in the secondary style.
        bool noDecision = false;
        bool operator==(const TrialRow&) const = default;
    };

    static constexpr const char* kProviderNote
        = "Matched tasks, seeds and camera inputs. See the report for each provider’s request settings.";

    std::string title;
    std::string subtitle;
    EvidenceButton evidenceButton = EvidenceButton::Export;
    /// "Export Evidence…" is shown disabled.
    bool exportDisabled = false;
    /// The bundle "Reveal Evidence" selects.
    std::filesystem::path evidence;
    ReportButton reportButton = ReportButton::Reveal;
    /// "report.html" to open, or "report.md" to reveal, of the comparison's folder.
    std::filesystem::path report;
    RunLabel baseline;
    RunLabel candidate;
    bool providerNote = false;
    /// "open" then "barrier", each only when the summary holds it.
    std::vector<SummaryRow> summary;
    std::vector<TrialRow> trials;

    static DadevudOzurumarkComparisonViewModel of(const DadevudOzurumarkComparison& comparison, bool exportDisabled);
    static RunLabel runLabel(const DadevudOzurumarkComparison::Report::Run& run);
    /// The host of `endpoint` as written, when it parses as a URL with an authority and a host.
    static std::optional<std::string> endpointHost(const std::string& endpoint);
    /// "across_api_providers" exactly, in the report's method.
    static bool isAcrossProviders(const DadevudOzurumarkComparison& comparison);
};

} // namespace Solvarin
