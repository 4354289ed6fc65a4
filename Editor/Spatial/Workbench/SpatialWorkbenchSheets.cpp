/*
 * Holds the choices made in two workbench sheets until they are committed to the launch settings
 * or the model. The llama sheet collects a server and a weights path, falls back to the launch's
 * own files for display, and writes to the launch in save. The compare sheet keeps a controller
 * set and a count within the llama limit, and run passes both to the model. Neither save nor run
 * repeats the checks of canSave and canRun, so those are to be asked first.
 */
#include "Spatial/Workbench/SpatialWorkbenchSheets.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <limits>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

bool sheetsExecutable(const fs::path& file)
{
    return !file.empty() && ::access(file.c_str(), X_OK) == 0;
}

} // namespace

std::optional<fs::path> SpatialLocalLlamaSheetState::shownServer(const SpatialToolLaunch& launch) const
{
    if (server)
        return server;
    const fs::path resolved = launch.llamaServer();
    return sheetsExecutable(resolved) ? std::optional(resolved) : std::nullopt;
}

std::optional<fs::path> SpatialLocalLlamaSheetState::shownWeights(const SpatialToolLaunch& launch) const
{
    if (weights)
        return weights;
    return launch.hasLlamaModel() ? std::optional(launch.llamaModel()) : std::nullopt;
}

void SpatialLocalLlamaSheetState::chooseServer(const std::optional<fs::path>& file)
{
    if (!file)
        return;
    if (sheetsExecutable(*file)) {
        server = file;
        issue.reset();
    } else {
        // The server keeps its earlier value, so shownServer still shows the last accepted file
        // while the warning makes canSave false.
        issue = kNotExecutable;
    }
}

void SpatialLocalLlamaSheetState::chooseWeights(const std::optional<fs::path>& file)
{
    if (!file)
        return;
    weights = file;
    issue.reset();
}

bool SpatialLocalLlamaSheetState::canSave() const
{
    return (server || weights) && !issue;
}

void SpatialLocalLlamaSheetState::save(SpatialToolLaunch& launch) const
{
    launch.setLocalLlamaFiles(server, weights);
}

void SpatialCompareSheetState::setController(SpatialController controller, bool on)
{
    if (on)
        controllers.insert(controller);
    else
        controllers.erase(controller);
    // Turning llama on with a count of 8 lowers it to 4; turning it off again leaves 4, since the
    // earlier count is not remembered.
    if (isOn(SpatialController::Llama) && count > 4)
        count = 4;
}

int SpatialCompareSheetState::maximumCount() const
{
    return isOn(SpatialController::Llama) ? 4 : 8;
}

void SpatialCompareSheetState::setCount(int value)
{
    count = value < 1 ? 1 : value > maximumCount() ? maximumCount() : value;
}

bool SpatialCompareSheetState::seedIsValid(const std::string& seed, int count)
{
    if (seed.empty() || count < 1)
        return false;
    size_t start = 0;
    bool negative = false;
    if (seed[0] == '+' || seed[0] == '-') {
        negative = seed[0] == '-';
        start = 1;
    }
    if (start == seed.size())
        return false;
    uint64_t value = 0;
    for (size_t i = start; i < seed.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(seed[i])))
            return false;
        const uint64_t digit = uint64_t(seed[i] - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a digit 5 still fits, while a digit 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (negative && value != 0)
        return false;
    // The last trial needs value + count - 1 to fit. With count 3 the highest accepted first seed
    // is 18446744073709551613.
    return value <= std::numeric_limits<uint64_t>::max() - uint64_t(count - 1);
}

bool SpatialCompareSheetState::canRun(const SpatialWorkbenchModel& model) const
{
    return !controllers.empty() && seedIsValid(model.seed(), count) && !model.isBusy();
}

std::vector<SpatialController> SpatialCompareSheetState::ordered() const
{
    std::vector<SpatialController> out;
    // Walks the full list rather than the set, so the order comes from allSpatialControllers and
    // not from the set's sorting.
    for (SpatialController controller : allSpatialControllers())
        if (isOn(controller))
            out.push_back(controller);
    return out;
}

void SpatialCompareSheetState::run(SpatialWorkbenchModel& model) const
{
    model.run(ordered(), size_t(count), std::nullopt, false);
}

} // namespace Solvarin
