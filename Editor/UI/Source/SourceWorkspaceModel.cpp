/*
 * Lists a project's text files, moves one at a time between disk and an editing buffer, and starts
 * builds. Scans and loads work from copies on a background queue, then post back to the main
 * thread, where a weak handle, the root and, for loads, a serial decide whether the answer still
 * applies. The buffer counts as edited while `text` differs from `saved`; `diskVersion` holds the
 * bytes last loaded or written and guards a save against outside changes. A file must therefore be
 * loaded through select() before save() can write it.
 */
#include "UI/Source/SourceWorkspaceModel.h"

#include "Core/Files/AtomicFile.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtensions[] = {"cpp", "hpp", "h", "c", "py", "json", "md", "txt", "sscene", "sproj", "metal"};

// Binary mode keeps line endings as they are, which the byte comparison in save() depends on. An
// empty file gives an empty string, not nullopt.
std::optional<std::string> readBytes(const fs::path& file, std::string& error)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        error = "The file \u201C" + file.filename().string() + "\u201D couldn\u2019t be opened.";
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        error = "The file \u201C" + file.filename().string() + "\u201D couldn\u2019t be read.";
        return std::nullopt;
    }
    return bytes;
}

} // namespace

// `m_self` holds the model's address and dies with it; queued blocks keep weak copies, so a failed
// lock tells them the model is gone.
SourceWorkspaceModel::SourceWorkspaceModel(EditorState& editor)
    : m_editor(editor),
      m_build(std::make_unique<EditorTaskRunner>(editor.scheduler(), editor.repositoryRootURL() / "scripts" / "editor_task_host.py")),
      m_self(std::make_shared<SourceWorkspaceModel*>(this))
{
}

// Defined here because the unique_ptr needs the complete EditorTaskRunner to destroy it.
SourceWorkspaceModel::~SourceWorkspaceModel() = default;

// Compares the text after the dot, case-sensitively: "main.cpp" is listed, "main.CPP" is not.
bool SourceWorkspaceModel::listedExtension(const fs::path& file)
{
    const std::string extension = file.extension().string();
    if (extension.size() < 2)
        return false;
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
        [&](const char* e) { return extension.compare(1, std::string::npos, e) == 0; });
}

// The root is compared with a trailing slash, so for "/p/game" the path "/p/game2/a.cpp" is
// outside. The root itself is outside too, and an error while resolving either path answers false.
bool SourceWorkspaceModel::insideRoot(const fs::path& root, const fs::path& file)
{
    std::error_code error;
    const std::string resolvedRoot = fs::weakly_canonical(root, error).string();
    if (error)
        return false;
    const std::string resolved = fs::weakly_canonical(file, error).string();
    return !error && resolved.size() > resolvedRoot.size() + 1 && resolved.compare(0, resolvedRoot.size() + 1, resolvedRoot + "/") == 0;
}

std::vector<fs::path> SourceWorkspaceModel::listSources(const fs::path& root)
{
    std::vector<fs::path> result;
    std::error_code error;
    if (fs::exists(root / "Project.sproj", error))
        result.push_back(root / "Project.sproj");
    for (const char* folder : kSourceFolders) {
        fs::recursive_directory_iterator it(root / folder, fs::directory_options::none, error);
        if (error)
            continue;
        for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
            if (error)
                break;
            const std::string name = it->path().filename().string();
            // A hidden folder must have its descent cancelled before the loop's next increment, or
            // its contents would be walked.
            if (!name.empty() && name.front() == '.') {
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                continue;
            }
            // Links are not regular files here: the entry's own type decides.
            if (!it->is_regular_file(error) || it->is_symlink(error))
                continue;
            // The root check still matters here: a source folder that is itself a link can lead to
            // ordinary files elsewhere.
            if (listedExtension(it->path()) && insideRoot(root, it->path()))
                result.push_back(it->path());
        }
    }
    // Orders by path text; Project.sproj stays first because P sorts before the S and T that begin
    // the folder names.
    std::stable_sort(result.begin(), result.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return result;
}

// Rebuilds each multi-byte code point to check its range. E2 82 AC gives 0x20AC and passes; E0 80
// 80 gives 0 and fails as overlong. A sequence cut off by the end fails, and empty text passes.
bool SourceWorkspaceModel::isUTF8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t length = 0;
        uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 1;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 2;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= length; ++k) {
            if (i + k >= s.size())
                return false;
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((length == 2 && point < 0x800) || (length == 3 && (point < 0x10000 || point > 0x10FFFF))
            || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length + 1;
    }
    return true;
}

// Both alternatives are strings, so the index carries the meaning: 0 for the bytes, 1 for the
// message. The size is checked before reading, and exactly 2,000,000 bytes is still accepted.
std::variant<std::string, std::string> SourceWorkspaceModel::readForEditor(const fs::path& file)
{
    using Answer = std::variant<std::string, std::string>;
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    if (error)
        return Answer(std::in_place_index<1>, error.message());
    if (size > kEditorLimit)
        return Answer(std::in_place_index<1>, std::string(kTooLarge));
    std::string message;
    std::optional<std::string> bytes = readBytes(file, message);
    if (!bytes)
        return Answer(std::in_place_index<1>, message);
    return Answer(std::in_place_index<0>, std::move(*bytes));
}

std::string SourceWorkspaceModel::buildStatus(int32_t exitStatus)
{
    if (exitStatus == 0)
        return "Gameplay module built. Reload the project to use the new binary.";
    // Shells report death by signal as 128 plus its number: 130 is SIGINT, 143 is SIGTERM.
    if (exitStatus == 130 || exitStatus == 143)
        return "Build cancelled.";
    return "Build failed. Inspect the output below.";
}

void SourceWorkspaceModel::scan()
{
    if (!root()) {
        files.set({});
        return;
    }
    const fs::path scanned = *root();
    std::weak_ptr<SourceWorkspaceModel*> self = m_self;
    EditorScheduler& scheduler = m_editor.scheduler();
    scheduler.postBackground(QueuePriority::Utility, [&scheduler, self, scanned] {
        auto list = std::make_shared<std::vector<fs::path>>(listSources(scanned));
        scheduler.postMain([self, scanned, list] {
            const auto owner = self.lock();
            if (!owner)
                return;
            SourceWorkspaceModel& m = **owner;
            if (m.root() != scanned)
                return;
            m.files.set(*list);
            // A file gone from the list is dropped from the editor, unless its buffer has edits,
            // which would otherwise be lost.
            if (m.selected() && std::find(list->begin(), list->end(), *m.selected()) == list->end() && !m.unsaved()) {
                m.selected.set(std::nullopt);
                m.text.set("");
                m.saved.set("");
            }
        });
    });
}

void SourceWorkspaceModel::select(const fs::path& file)
{
    if (unsaved()) {
        const size_t answer = m_editor.dialogs().runAlert(
            {"Save changes before opening another file?", "", {"Save", "Discard", "Cancel"}, std::nullopt});
        if (answer == 0) {
            save();
            // save() shows failure only by leaving the edits unsaved, so this check keeps a
            // refused save from losing them.
            if (unsaved())
                return;
        } else if (answer == 2) {
            return;
        }
    }
    // With two quick selections numbered 5 and 6, the answer for 5 no longer matches and is
    // dropped, whichever arrives first.
    const uint64_t serial = ++m_loadSerial;
    loading.set(true);
    const std::optional<fs::path> capturedRoot = root();
    std::weak_ptr<SourceWorkspaceModel*> self = m_self;
    EditorScheduler& scheduler = m_editor.scheduler();
    scheduler.postBackground(QueuePriority::UserInitiated, [&scheduler, self, file, serial, capturedRoot] {
        auto answer = std::make_shared<std::variant<std::string, std::string>>(readForEditor(file));
        scheduler.postMain([self, file, serial, capturedRoot, answer] {
            const auto owner = self.lock();
            if (!owner)
                return;
            SourceWorkspaceModel& m = **owner;
            if (m.m_loadSerial != serial)
                return; // a newer selection clears `loading`
            // Cleared before the root check so that a changed root cannot leave the flag on.
            m.loading.set(false);
            if (m.root() != capturedRoot)
                return;
            if (answer->index() == 1) {
                m.status.set(std::get<1>(*answer));
                return;
            }
            const std::string& bytes = std::get<0>(*answer);
            if (!isUTF8(bytes)) {
                m.status.set(kNotUTF8);
                return;
            }
            // File and buffer change only here, after every check, so a failed load leaves the
            // earlier file and its edits in place.
            m.diskVersion = bytes;
            m.selected.set(file);
            m.saved.set(bytes);
            m.text.set(bytes);
            m.status.set(file.string());
        });
    });
}

void SourceWorkspaceModel::revert()
{
    if (!selected())
        return;
    // Putting the saved text back first makes unsaved() false, so select() reloads without asking.
    text.set(saved());
    select(*selected());
}

void SourceWorkspaceModel::save()
{
    if (!selected() || !root())
        return;
    const fs::path file = *selected();
    if (!insideRoot(*root(), file))
        return;
    std::string message;
    const std::optional<std::string> onDisk = readBytes(file, message);
    if (!onDisk) {
        status.set(message);
        return;
    }
    // Compares whole contents, not dates; without a loaded version to compare against, the write
    // is refused as well.
    if (!diskVersion || *diskVersion != *onDisk) {
        status.set(kChangedOnDisk);
        return;
    }
    const std::string bytes = text();
    if (!AtomicFile::write(file, std::string_view(bytes), &message)) {
        status.set(message);
        return;
    }
    // Must follow each successful write, or the next save would take the model's own bytes for an
    // outside change.
    diskVersion = bytes;
    saved.set(bytes);
    status.set("Saved " + file.filename().string());
}

void SourceWorkspaceModel::compile()
{
    if (!root())
        return;
    std::vector<std::string> arguments = m_editor.gameCLI();
    // Buffer edits are not saved first, so the build gets what is on disk.
    arguments.insert(arguments.end(), {"build", root()->string(), "--configuration", "Release"});
    std::weak_ptr<SourceWorkspaceModel*> self = m_self;
    m_build->run(arguments, m_editor.repositoryRootURL(), {}, [self](int32_t exitStatus) {
        if (const auto owner = self.lock())
            (*owner)->status.set(buildStatus(exitStatus));
    });
}

} // namespace Solvarin
