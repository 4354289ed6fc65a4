#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Solvarin {

class BridgeProgress;
class EditorState;

/// What presents the volume import sheet: a fresh `id` per choice, so choosing the same file again opens a
/// new sheet, and the chosen source.
struct VolumeImportSelection {
    std::string id;
    std::string url;

    /// A selection with a fresh id.
    static VolumeImportSelection make(const std::string& url);
};


/// The volume import sheet's state: the cook options of an OpenVDB source (none for a cooked ".svol"),
/// whether to create an effect, and the running import. "Import" starts it through the bridge; the
/// completion either points the target entity's effect at the new manifest or creates an effect, then
/// rescans the assets, refreshes the entity list, logs and closes. A failure, or a project that changed
/// meanwhile, keeps the sheet open with the reason. Main thread.
class VolumeImportSheetModel {
public:
    /// The resolution picker's values; 0 keeps the source voxel size.
    static constexpr int32_t kResolutions[] = {0, 128, 192, 256, 384, 512};

    VolumeImportSheetModel(EditorState& editor, std::string source, std::optional<std::string> targetEntity);
    ~VolumeImportSheetModel();
    VolumeImportSheetModel(const VolumeImportSheetModel&) = delete;
    VolumeImportSheetModel& operator=(const VolumeImportSheetModel&) = delete;

    const std::string& source() const { return m_source; }
    const std::optional<std::string>& targetEntity() const { return m_target; }
    /// The last component of the source.
    std::string sourceName() const;
    /// False for a source whose extension is "svol" in any case.
    bool showsCookOptions() const;
    /// The toggles show only without a target entity.
    bool showsSceneToggles() const { return !m_target; }
    bool importing() const { return bool(progress); }
    /// "Cancel Import" while importing, else "Cancel".
    const char* cancelTitle() const { return importing() ? "Cancel Import" : "Cancel"; }

    /// Clears the error and starts the import with the ten options; nothing while one runs.
    void startImport();
    /// While importing: cancels and waits for the completion. Otherwise the sheet closes.
    void cancel();
    /// The import's completion (main thread).
    void complete(const nlohmann::json& result);
    /// The ten option keys as `startImport` sends them.
    nlohmann::json options() const;

    /// The sheet should close (after a successful import, or "Cancel" while idle).
    std::function<void()> onClose;
    /// Something shown changed (importing, error).
    std::function<void()> onChanged;

    int32_t resolution = 0;
    double fps = 30.0;
    double unitScale = 0.01;
    std::string upAxis = "Z";
    int32_t first = 0;
    int32_t count = 0;
    int32_t stride = 1;
    std::string density = "density";
    std::string flame = "flames";
    std::string temperature = "temperature";
    bool addToScene = true;
    bool fireLight = true;
    std::shared_ptr<BridgeProgress> progress;
    std::string error;

private:
    void changed();

    EditorState& m_editor;
    std::string m_source;
    std::optional<std::string> m_target;
    /// The project's root when the running import began.
    std::optional<std::filesystem::path> m_rootAtStart;
    /// Completions of imports this sheet started find it gone once it is destroyed.
    std::shared_ptr<VolumeImportSheetModel*> m_alive;
};

} // namespace Solvarin
