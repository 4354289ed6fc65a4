#pragma once

#include "Spatial/Runs/SpatialRunArchive.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

class SpatialToolLaunch;
class SpatialWorkbenchModel;

/// The local llama settings sheet: the two files chosen in it and its one warning. Starts empty each time
/// the sheet is shown; main thread.
struct SpatialLocalLlamaSheetState {
    using Path = std::filesystem::path;
    static constexpr const char* kNotExecutable = "Choose the executable llama-server file.";

    std::optional<Path> server;
    std::optional<Path> weights;
    std::optional<std::string> issue;

    /// The chosen server, else the resolved one when executable, else none ("File missing").
    std::optional<Path> shownServer(const SpatialToolLaunch& launch) const;
    /// The chosen weights, else the resolved ones when they are a file, else none.
    std::optional<Path> shownWeights(const SpatialToolLaunch& launch) const;
    /// A panel's answer for the server: an executable file is taken, another sets the warning, none changes nothing.
    void chooseServer(const std::optional<Path>& file);
    void chooseWeights(const std::optional<Path>& file);
    bool canSave() const;
    /// Stores what was chosen through `setLocalLlamaFiles`; nothing chosen is cleared.
    void save(SpatialToolLaunch& launch) const;
};

/// The compare controllers sheet's selection and count; the first seed is the model's. Main thread.
struct SpatialCompareSheetState {
    static constexpr const char* kSeedWarning = "Use an unsigned 64-bit seed with room for all trials.";
    static constexpr const char* kLlamaNote
        = "Adds the matched Llama Baseline. Inference runs on this Mac and is limited to four seeds and 720 task steps.";

    std::set<SpatialController> controllers {SpatialController::Reference, SpatialController::Policy};
    int count = 3;

    /// Turns one controller on or off; with Local Llama chosen the count is clamped to 4.
    void setController(SpatialController controller, bool on);
    bool isOn(SpatialController controller) const { return controllers.count(controller) > 0; }
    /// 4 while Local Llama is chosen, else 8.
    int maximumCount() const;
    void setCount(int value);
    /// A decimal unsigned 64-bit seed (a sign allowed, minus only for zero) with room for `count` seeds.
    static bool seedIsValid(const std::string& seed, int count);
    bool canRun(const SpatialWorkbenchModel& model) const;
    /// The chosen controllers in the order Reference PD, Project Policy, Local Llama.
    std::vector<SpatialController> ordered() const;
    /// Hands the comparison to the model: `count` seeds each, no playback.
    void run(SpatialWorkbenchModel& model) const;
};

} // namespace Solvarin
