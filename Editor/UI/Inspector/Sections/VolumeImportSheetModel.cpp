/*
 * Carries one volume import from the sheet's fields to the scene. startImport sends the options
 * through the bridge and keeps the returned progress, whose presence marks an import as running;
 * cancel only asks that progress to stop, and complete clears it. The bridge's callback reaches
 * the sheet through m_alive, so it may arrive after the sheet is destroyed. Before it touches the
 * scene, complete compares the project root with the one saved at the start.
 */
#include "UI/Inspector/Sections/VolumeImportSheetModel.h"

#include "Bridge/BridgeProgress.h"
#include "UI/State/EditorState.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>

namespace Solvarin {

namespace {

using nlohmann::json;

/// The root the sheet compares across an import: the project's assets, else the explorer's root.
std::optional<std::filesystem::path> volumeSheetRoot(EditorState& editor)
{
    const auto& assets = editor.projectAssetsURL();
    return assets ? assets : editor.assetRootURL();
}

} // namespace

VolumeImportSelection VolumeImportSelection::make(const std::string& url)
{
    static std::atomic<uint64_t> s_next {0};
    return {"volume-import-" + std::to_string(++s_next), url};
}

VolumeImportSheetModel::VolumeImportSheetModel(
    EditorState& editor, std::string source, std::optional<std::string> targetEntity)
    : m_editor(editor)
    , m_source(std::move(source))
    , m_target(std::move(targetEntity))
    , m_alive(std::make_shared<VolumeImportSheetModel*>(this))
{
}

// Nulls the pointer for a callback that already holds a locked copy; one that locks later gets
// nothing.
VolumeImportSheetModel::~VolumeImportSheetModel()
{
    *m_alive = nullptr;
}

void VolumeImportSheetModel::changed()
{
    if (onChanged)
        onChanged();
}

std::string VolumeImportSheetModel::sourceName() const
{
    // A folder path with a trailing separator has an empty last component: "/fx/smoke/" falls back
    // to "/fx/smoke" and gives "smoke".
    std::filesystem::path path(m_source);
    if (!path.has_filename())
        path = path.parent_path();
    return path.filename().string();
}

bool VolumeImportSheetModel::showsCookOptions() const
{
    // "Smoke.SVOL" gives ".svol" and hides the options, while a folder without an extension gives
    // "" and shows them.
    std::string extension = std::filesystem::path(m_source).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    return extension != ".svol";
}

json VolumeImportSheetModel::options() const
{
    return {{"resolution", resolution}, {"fps", fps}, {"unitScale", unitScale}, {"upAxis", upAxis},
        {"density", density}, {"flame", flame}, {"temperature", temperature}, {"first", first}, {"count", count},
        {"stride", stride}};
}

void VolumeImportSheetModel::startImport()
{
    if (progress)
        return;
    error.clear();
    m_rootAtStart = volumeSheetRoot(m_editor);
    std::weak_ptr<VolumeImportSheetModel*> alive = m_alive;
    progress = m_editor.bridge().importVolumeAtPath(m_source, options(), [alive](json result) {
        if (const auto sheet = alive.lock(); sheet && *sheet)
            (*sheet)->complete(result);
    });
    if (!progress)
        error = "Volume import failed.";
    changed();
}

void VolumeImportSheetModel::cancel()
{
    if (progress) {
        progress->cancel();
        return;
    }
    if (onClose)
        onClose();
}

void VolumeImportSheetModel::complete(const json& result)
{
    progress.reset();
    const auto flag = result.is_object() ? result.find("success") : result.end();
    const auto path = result.is_object() ? result.find("manifest") : result.end();
    // A success without a string manifest counts as a failure, and the flag may be a boolean or a
    // number: {"success": 1, "manifest": "a.svol"} passes, {"success": true} does not.
    const bool success = flag != result.end() && path != result.end() && path->is_string()
        && ((flag->is_boolean() && flag->get<bool>()) || (flag->is_number() && flag->get<double>() != 0.0));
    if (!success) {
        const auto it = result.is_object() ? result.find("error") : result.end();
        error = it != result.end() && it->is_string() ? it->get<std::string>() : "Volume import failed.";
        changed();
        return;
    }
    const std::string manifest = path->get<std::string>();
    // The effect would otherwise land in whatever project is open now, not the one the import was
    // started for, so only the message is set.
    if (volumeSheetRoot(m_editor) != m_rootAtStart) {
        error = "The project changed during import. The imported asset remains at " + manifest + ".";
        changed();
        return;
    }
    // A target wins over addToScene; with neither, the asset is only imported.
    if (m_target)
        m_editor.bridge().setVolumeEffect(*m_target, json {{"asset", manifest}});
    else if (addToScene)
        m_editor.bridge().createVolumeEffectAtPath(manifest, fireLight);
    m_editor.rescanAssetRoot();
    m_editor.refreshEntityList();
    m_editor.addLog(ConsoleLog::LogType::Info,
        "Imported volume: " + std::filesystem::path(manifest).filename().string());
    changed();
    // Closing comes last, so no member is read after a handler that destroys the sheet.
    if (onClose)
        onClose();
}

} // namespace Solvarin
