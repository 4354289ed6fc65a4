#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Solvarin {

class Element;

/// The project's UI document: `uiDocument` relative to `projectFolder`. Empty
/// (no document) when either is empty, when `uiDocument` is absolute, has a
/// ".." component or does not end in exactly ".rml"; else the joined path,
/// lexically normalized.
std::filesystem::path runtimeUIDocumentPath(const std::filesystem::path& projectFolder,
                                            const std::string& uiDocument);

/// The most a file the runtime UI reads whole (its language table) may hold, in bytes.
constexpr uint64_t kMaxRuntimeUIFileBytes = 4ull << 20;

/// The whole file, else the content pak's entry of that path, else empty. A file over `kMaxRuntimeUIFileBytes`
/// is refused before anything is allocated for it, with "[RuntimeUI] <path> is larger than the limit of <n>
/// bytes" on `errors`.
std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path& path, std::ostream& errors);
/// The same with the refusal on standard error.
std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path& path);

/// Makes a module or project text safe to insert as markup: a few typographic
/// characters become plain ASCII, quote, ampersand and angle brackets become
/// entities, every other byte is copied.
std::string EscapeRml(std::string_view text);

/// The file of a project-relative UI image under `assetFolder` (a leading
/// "Assets" component is dropped). Empty for an empty path, an empty asset
/// folder, an absolute path or one with a ".." component: markup never names
/// a file outside the project.
std::string resolveProjectAssetPath(const std::string& assetFolder, const std::string& path);

/// One main-menu button and what it does: 0 continue, 1 new game, 2 start
/// `sessionAction`, 3 load game, 4 settings, 5 quit.
struct RuntimeMenuEntry {
    Element* button = nullptr;
    int32_t action = 0;
    std::string sessionAction;
};

/// The buttons below `mainMenu` in document order that make an entry; none
/// without a menu.
std::vector<RuntimeMenuEntry> buildMenuEntries(Element* mainMenu);

/// The 27 settings controls in order, each with the id of the element that
/// shows its value ("settings-" + name, plus "-value" unless it is an on/off
/// control).
const std::vector<std::pair<std::string, std::string>>& settingsValueIds();

/// Every id the screens drive, in lookup order.
const std::vector<std::string>& runtimeUIElementIds();

/// Elements with a non-empty id that carry "data-project-ui" or lie inside
/// one; the first element keeps an id that repeats.
void cacheProjectUIElements(Element* element, bool insideProjectUI, std::map<std::string, Element*>& out);

/// The English-to-Turkish table of a document and the language in use.
class RuntimeUITranslations {
public:
    /// Reads "tr.json" beside `documentPath`. A missing or broken file is
    /// reported on `errors` and leaves what was read so far.
    void load(const std::filesystem::path& documentPath, std::ostream& errors);
    /// Loads entries from the bytes of a table (the JSON library's key order).
    void loadBytes(const std::vector<uint8_t>& bytes, std::ostream& errors);

    /// The Turkish text of `key` while Turkish is selected, else `key`.
    std::string localize(const std::string& key) const;
    /// Rewrites each text node below `element` whose trimmed text is a key of
    /// the table for that direction, keeping its leading and trailing white space.
    void translateTextNodes(Element* element, bool toTurkish) const;

    bool turkish = false;
    std::map<std::string, std::string> translations;
    std::map<std::string, std::string> reverseTranslations;
};

} // namespace Solvarin
