#pragma once

#include "UI/State/Published.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Solvarin {

class EditorState;
class EditorTaskRunner;

/// The source document's state and file operations: list the project's text files, load one within the
/// size and UTF-8 limits, save it only inside the project and only when the disk still holds what was
/// loaded, and build the gameplay module. Main thread; scans and reads run on background queues and are
/// dropped when stale (another root, a newer selection, the model gone).
class SourceWorkspaceModel {
public:
    static constexpr uintmax_t kEditorLimit = 2'000'000;
    static constexpr const char* kSourceFolders[] = {"Source", "Tasks", "Settings", "Scenes"};
    static constexpr const char* kTooLarge = "File exceeds the 2 MB editor limit; open externally.";
    static constexpr const char* kNotUTF8 = "Only UTF-8 source files are supported";
    static constexpr const char* kChangedOnDisk = "File changed externally. Reopen and merge before saving.";

    /// The editor model must outlive this one.
    explicit SourceWorkspaceModel(EditorState& editor);
    ~SourceWorkspaceModel();
    SourceWorkspaceModel(const SourceWorkspaceModel&) = delete;
    SourceWorkspaceModel& operator=(const SourceWorkspaceModel&) = delete;

    Published<std::optional<std::filesystem::path>> root;
    Published<std::vector<std::filesystem::path>> files;
    Published<std::optional<std::filesystem::path>> selected;
    /// The buffer; the view writes it on every edit.
    Published<std::string> text;
    Published<std::string> saved;
    Published<std::string> status {std::string("Choose a source file")};
    Published<bool> loading {false};
    std::optional<std::string> diskVersion;

    bool unsaved() const { return text() != saved(); }
    EditorTaskRunner& build() { return *m_build; }

    void scan();
    /// May ask, when the buffer holds edits, whether to save, discard or cancel.
    void select(const std::filesystem::path& file);
    void save();
    void compile();
    /// The reload the screen's Revert confirmation makes.
    void revert();

    /// `Project.sproj` first, then the source folders' files of the listed extensions, sorted by path; hidden
    /// entries, links and files that resolve outside the root left out. Any thread.
    static std::vector<std::filesystem::path> listSources(const std::filesystem::path& root);
    static bool listedExtension(const std::filesystem::path& file);
    /// The file's bytes, or the message why it cannot be edited. Any thread.
    static std::variant<std::string, std::string> readForEditor(const std::filesystem::path& file);
    static bool isUTF8(std::string_view bytes);
    /// True when `file`, links resolved, lies inside `root`.
    static bool insideRoot(const std::filesystem::path& root, const std::filesystem::path& file);
    static std::string buildStatus(int32_t exitStatus);

private:
    EditorState& m_editor;
    std::unique_ptr<EditorTaskRunner> m_build;
    uint64_t m_loadSerial = 0;
    std::shared_ptr<SourceWorkspaceModel*> m_self;
};

} // namespace Solvarin
