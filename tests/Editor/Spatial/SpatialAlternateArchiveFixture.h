#pragma once

#include "Support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin::Testing {

/// A small custom-task run archive: "report.json" with its trials, "manifest.json", the "task" bundle
/// (actions wait and push with an integer force 0 to 5, `max_steps` 10) and one "trial.json" per trial whose
/// decisions are "wait" and whose step i names the image "%03d.png" of its own folder.
struct SpatialAlternateArchiveFixture {
    struct Trial {
        std::string controller;
        std::string seed;
        int64_t decisions = 0;
        std::string outcome = "task_failure";
        /// A controller failure at this step, when not 0.
        int64_t failureStep = 0;
    };

    static void write(const std::filesystem::path& run, const std::vector<Trial>& trials, int64_t maxSteps = 10)
    {
        using json = nlohmann::json;
        json entries = json::array();
        for (const Trial& trial : trials) {
            json entry = {{"controller", trial.controller}, {"seed", trial.seed}, {"decisions", trial.decisions},
                {"outcome", trial.outcome}};
            if (trial.failureStep)
                entry["controller_failure"] = {{"step", trial.failureStep}, {"code", "timeout"}, {"elapsed_ms", 12.5}};
            entries.push_back(entry);
            json actions = json::array();
            json steps = json::array();
            for (int64_t i = 0; i < trial.decisions; ++i)
                actions.push_back({{"action", "wait"}, {"args", json::object()}});
            for (int64_t i = 0; i <= trial.decisions; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "%03d.png", int(i));
                steps.push_back({{"data", {{"tick", i}}}, {"image", "trials/" + trial.controller + "/" + trial.seed + "/" + name}});
            }
            writeFile((run / "trials" / trial.controller / trial.seed / "trial.json").string(),
                json({{"actions", actions}, {"steps", steps}}).dump());
        }
        writeFile((run / "report.json").string(), json({{"version", 1}, {"task", "Dispatch"}, {"trials", entries}}).dump());
        writeFile((run / "manifest.json").string(), "{}");
        const json contract = {{"id", "dispatch"}, {"seeds", {7}}, {"max_steps", maxSteps},
            {"actions",
                {{"wait", {{"description", "Wait a tick."}, {"parameters", json::object()}}},
                    {"push", {{"description", "Push the crate."},
                                 {"parameters", {{"force", {{"type", "integer"}, {"min", 0}, {"max", 5}}}}}}}}}};
        writeFile((run / "task" / "task.json").string(), contract.dump());
    }
};

} // namespace Solvarin::Testing
