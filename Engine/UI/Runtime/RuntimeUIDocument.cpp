/*
 * Supplies the runtime UI with checked paths, file bytes, escaped markup, element ids and Turkish
 * text. Names from project data are joined to their folder only after absolute paths and ".."
 * parts are refused, and an empty result means refusal. The id tables are built on first use and
 * then shared, while the tree walks work on raw element pointers that they do not own.
 * Translations go from tr.json through load and loadBytes into a forward and a reverse table,
 * which must be filled before localize or translateTextNodes can find a match.
 */
#include "UI/Runtime/RuntimeUIDocument.h"

#include "Core/Json/JsonDocument.h"
#include "Core/Files/DocumentFile.h"
#include "UI/Document/Element.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <ostream>
#include <sstream>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so a name such as "a..b.rml" is not mistaken for a step up.
bool hasDotDot(const fs::path& path)
{
    for (const auto& component : path)
        if (component == "..")
            return true;
    return false;
}

bool isTextSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

fs::path runtimeUIDocumentPath(const fs::path& projectFolder, const std::string& uiDocument)
{
    if (projectFolder.empty() || uiDocument.empty())
        return {};
    const fs::path relative(uiDocument);
    // The extension test is case-sensitive: "ui/hud.rml" under "/proj" gives "/proj/ui/hud.rml",
    // while "ui/hud.RML" gives an empty path. Only the text of the path is examined, not whether
    // the file exists.
    if (relative.has_root_path() || relative.extension() != ".rml" || hasDotDot(relative))
        return {};
    return (projectFolder / relative).lexically_normal();
}

std::vector<uint8_t> ReadBinaryFile(const fs::path& path, std::ostream& errors)
{
    std::vector<uint8_t> bytes;
    std::string problem;
    // Only an oversized file is reported. Other read failures write nothing to `errors`, and load
    // relies on that to tell the two cases apart.
    if (ReadDocumentFile(path.string(), bytes, kMaxRuntimeUIFileBytes, problem) == FileReadStatus::TooLarge)
        errors << "[RuntimeUI] " << problem << "\n";
    return bytes;
}

std::vector<uint8_t> ReadBinaryFile(const fs::path& path)
{
    return ReadBinaryFile(path, std::cerr);
}

// Reads the input once from left to right, so the entities it writes are not escaped again within
// a call. Run it only once per text: a second pass would escape the ampersands added by the first.
std::string EscapeRml(std::string_view text)
{
    static const std::pair<std::string_view, std::string_view> kReplacements[] = {
        {"\xC2\xB7", "/"}, {"\xC3\x97", "x"}, {"\xE2\x80\x93", "-"}, {"\xE2\x80\x94", "-"},
        {"\xE2\x80\xA6", "..."}, {"\xE2\x86\x92", "->"}, {"\xE2\x99\xAD", "b"}, {"\xEF\xBF\xBD", "?"},
    };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        // No sequence in the table is the start of another, so the order of the entries does not
        // matter. A new entry that begins with an existing one would have to come before it.
        for (const auto& [from, to] : kReplacements) {
            // compare shortens the range at the end of the text, so a sequence cut off there does
            // not match and its bytes are copied unchanged.
            if (text.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        switch (text[i]) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += text[i]; break;
        }
        ++i;
    }
    return out;
}

std::string resolveProjectAssetPath(const std::string& assetFolder, const std::string& path)
{
    if (path.empty() || assetFolder.empty())
        return {};
    fs::path relative(path);
    // Icons and board pieces come from module and project data; they stay inside the asset folder.
    if (relative.has_root_path() || hasDotDot(relative))
        return {};
    // `assetFolder` already stands for "Assets", so one leading component of that name is dropped.
    // With "/p/Assets", both "Assets/ui/a.png" and "ui/a.png" give "/p/Assets/ui/a.png".
    auto it = relative.begin();
    if (it != relative.end() && *it == "Assets") {
        fs::path rest;
        for (++it; it != relative.end(); ++it)
            rest /= *it;
        relative = rest;
    }
    fs::path joined = (fs::path(assetFolder) / relative).lexically_normal();
    // "Assets" alone names the folder itself, written without a trailing separator.
    if (!joined.has_filename() && joined.has_relative_path())
        joined = joined.parent_path();
    return joined.string();
}

// Action 2 is kept for session buttons, which also carry their session string; the fixed ids use
// the other numbers with an empty string. Entries follow the order in which elementsByTagName
// returns the buttons, and buttons that match neither rule are left out.
std::vector<RuntimeMenuEntry> buildMenuEntries(Element* mainMenu)
{
    static const std::pair<const char*, int32_t> kIdActions[] = {
        {"menu-continue", 0}, {"menu-new-game", 1}, {"menu-load-game", 3}, {"menu-settings", 4}, {"menu-quit", 5},
    };
    std::vector<RuntimeMenuEntry> entries;
    if (!mainMenu)
        return entries;
    for (Element* button : mainMenu->elementsByTagName("button")) {
        if (const std::string* session = button->attribute("data-session-action")) {
            const std::string& s = *session;
            // The length is tested first so that size() - 6 cannot wrap around.
            // "session.chapter2.begin", 22 characters long, passes; a value that fails leaves the
            // button to the id lookup below.
            if (s.size() >= 8 && s.size() <= 96 && s.rfind("session.", 0) == 0
                && s.compare(s.size() - 6, 6, ".begin") == 0) {
                entries.push_back({button, 2, s});
                continue;
            }
        }
        const std::string id = button->id();
        for (const auto& [name, action] : kIdActions) {
            if (id == name) {
                entries.push_back({button, action, {}});
                break;
            }
        }
    }
    return entries;
}

const std::vector<std::pair<std::string, std::string>>& settingsValueIds()
{
    // Built once on the first call, so the returned reference stays valid and the order stays that
    // of kNames.
    static const std::vector<std::pair<std::string, std::string>> ids = [] {
        static const char* kNames[] = {"resolution", "preset", "scale", "metalfx", "texture", "aniso", "msaa", "post",
            "shadow", "shadowres", "ssao", "ssr", "ssrq", "fog", "fogq", "bloom", "fxaa", "motionblur", "dof",
            "vignette", "filmgrain", "chromatic", "mouse-sens", "gamepad-sens", "mouse-invert", "gamepad-invert",
            "language"};
        // These must match names in kNames exactly, because the match decides the id: "fog" is a
        // toggle and gives "settings-fog", while "shadow" is not and gives
        // "settings-shadow-value".
        static const std::string_view kToggles[] = {"metalfx", "post", "ssao", "ssr", "fog", "bloom", "fxaa",
            "motionblur", "dof", "vignette", "filmgrain", "chromatic", "mouse-invert", "gamepad-invert"};
        std::vector<std::pair<std::string, std::string>> out;
        for (const char* name : kNames) {
            bool toggle = false;
            for (std::string_view t : kToggles)
                toggle = toggle || t == name;
            out.emplace_back(name, std::string("settings-") + name + (toggle ? "" : "-value"));
        }
        return out;
    }();
    return ids;
}

const std::vector<std::string>& runtimeUIElementIds()
{
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out = {
            "cinematic-fade", "cinematic-flash", "cinematic-letterbox", "cinematic-subtitle",
            "cinematic-subtitle-text", "prompt", "prompt-text", "runtime-main-menu", "menu-entry",
            "menu-entry-prompt", "menu-shell", "runtime-pause", "pause-resume", "pause-settings", "pause-main-menu",
            "pause-controls", "pause-return-confirm", "pause-confirm-cancel", "pause-confirm-return",
            "pause-confirm-controls", "runtime-settings", "settings-back", "settings-controls", "settings-subtitles",
            "settings-language-value", "settings-master-value", "settings-music-value", "settings-sfx-value",
            "settings-title-index", "settings-tab-display", "settings-tab-graphics", "settings-tab-audio",
            "settings-tab-controls", "settings-tab-accessibility", "settings-page-display", "settings-page-graphics",
            "settings-page-audio", "settings-page-controls", "settings-page-accessibility", "controls-gamepad-title",
            "controls-gamepad-map", "settings-metalfx-hint", "settings-metalfx-card", "settings-metalfx-route"};
        // Taken from settingsValueIds so that a setting added there is listed here without a
        // second edit.
        for (const auto& [name, id] : settingsValueIds())
            out.push_back(id);
        for (const char* id : {"inventory", "tab-items", "tab-documents", "tab-map", "items-page", "documents-page",
                 "map-page", "item-grid", "item-detail", "item-category", "item-name", "item-quantity",
                 "item-description", "item-status", "item-use", "item-examine", "item-actions", "item-move",
                 "item-discard", "document-list", "journal-preview", "journal-title", "journal-subtitle",
                 "journal-body", "inventory-controls", "quick-use", "quick-use-drawer", "quick-use-grid",
                 "quick-use-name", "quick-use-status", "quick-use-confirm", "safe-code", "safe-code-display",
                 "safe-status"})
            out.push_back(id);
        // Adds "safe-key-0" to "safe-key-9".
        for (int digit = 0; digit <= 9; ++digit)
            out.push_back("safe-key-" + std::to_string(digit));
        for (const char* id : {"safe-clear", "safe-confirm", "chess-puzzle", "chess-board", "chess-piece-strip",
                 "chess-status", "chess-status-frame", "piano-performance", "piano-keyboard", "piano-note-readout",
                 "piano-velocity-readout", "piano-sustain-readout", "piano-puzzle-status", "piano-controls",
                 "radio-save", "radio-save-title", "radio-save-subtitle", "radio-save-location-label",
                 "radio-save-station", "radio-save-status", "radio-save-controls", "radio-save-delete"})
            out.push_back(id);
        // Slots count from zero: "radio-save-slot-0" to "radio-save-slot-2".
        for (int slot = 0; slot < 3; ++slot)
            out.push_back("radio-save-slot-" + std::to_string(slot));
        for (const char* id : {"inspection", "inspection-kicker", "inspection-title", "inspection-description",
                 "inspection-controls", "document-reader", "document-title", "document-subtitle", "document-scroll",
                 "document-body", "document-emphasis"})
            out.push_back(id);
        // Several value ids repeat a fixed id ("settings-language-value"): look each up once.
        std::vector<std::string> unique;
        // Keeps the first occurrence of each id and so the order of the list. The scan is
        // quadratic, but it runs only once, while the static is initialised.
        for (auto& id : out) {
            bool seen = false;
            for (const auto& u : unique)
                seen = seen || u == id;
            if (!seen)
                unique.push_back(std::move(id));
        }
        return unique;
    }();
    return ids;
}

void cacheProjectUIElements(Element* element, bool insideProjectUI, std::map<std::string, Element*>& out)
{
    if (!element)
        return;
    // The mark passes down to all descendants but not to siblings, so one attribute on a container
    // covers everything inside it.
    const bool marked = insideProjectUI || element->hasAttribute("data-project-ui");
    if (marked) {
        const std::string id = element->id();
        // emplace keeps the first element in document order when an id repeats. `out` is added to
        // and not cleared, so entries from an earlier document stay unless the caller removes
        // them.
        if (!id.empty())
            out.emplace(id, element);
    }
    for (size_t i = 0; i < element->childCount(); ++i)
        cacheProjectUIElements(element->child(i), marked, out);
}

void RuntimeUITranslations::load(const fs::path& documentPath, std::ostream& errors)
{
    const fs::path path = documentPath.parent_path() / "tr.json";
    // Gathers the size refusal separately, so that it is printed in place of the missing-file
    // message and not along with it.
    std::ostringstream refused;
    const std::vector<uint8_t> bytes = ReadBinaryFile(path, refused);
    if (bytes.empty()) {
        if (refused.str().empty())
            errors << "[RuntimeUI] Turkish localization file is missing: " << path.string() << "\n";
        else
            errors << refused.str();
        return;
    }
    loadBytes(bytes, errors);
}

// Adds to the tables without clearing them, so a second load overwrites matching keys and keeps
// the rest.
void RuntimeUITranslations::loadBytes(const std::vector<uint8_t>& bytes, std::ostream& errors)
{
    try {
        const nlohmann::json root = JsonDocument::parseOrThrow(bytes);
        if (!root.is_object())
            return;
        const nlohmann::json* table = &root;
        // Accepts the pairs either under a "translations" object or directly at the root. When
        // that key exists but is not an object, nothing is loaded and no message is written.
        if (root.contains("translations")) {
            table = &root["translations"];
            if (!table->is_object())
                return;
        }
        for (const auto& [key, value] : table->items()) {
            // A value that is not a string is skipped on its own; the remaining pairs still load.
            if (!value.is_string())
                continue;
            const std::string text = value.get<std::string>();
            translations[key] = text;
            // When two keys share a text, the reverse table keeps the first. If "Back" and
            // "Return" both map to "Geri", items() yields "Back" first because the keys are
            // sorted, so "Geri" turns back into "Back".
            reverseTranslations.emplace(text, key);
        }
    } catch (const std::exception& error) {
        errors << "[RuntimeUI] Invalid Turkish localization file: " << error.what() << "\n";
    }
}

// An unknown key comes back unchanged, so keys should be text that can be shown as it is. The
// `turkish` flag matters only here; translateTextNodes takes its direction from its argument.
std::string RuntimeUITranslations::localize(const std::string& key) const
{
    if (turkish && !key.empty()) {
        const auto it = translations.find(key);
        if (it != translations.end())
            return it->second;
    }
    return key;
}

// Changes the tree in place, depth first. Text without a match in the chosen table is left alone,
// so names, numbers and text already in the target language normally pass through untouched.
void RuntimeUITranslations::translateTextNodes(Element* element, bool toTurkish) const
{
    if (!element)
        return;
    if (element->isText()) {
        const std::string& text = element->text();
        size_t first = 0;
        while (first < text.size() && isTextSpace(text[first]))
            ++first;
        // Text that is empty or all whitespace is skipped. This also guarantees that the backward
        // scan below meets a non-space character and stops before the index can wrap.
        if (first < text.size()) {
            size_t last = text.size() - 1;
            while (isTextSpace(text[last]))
                --last;
            const auto& table = toTurkish ? translations : reverseTranslations;
            // Only the trimmed middle is looked up, and the surrounding whitespace is put back
            // around the result. In two spaces, "Settings" and a newline, first is 2 and last is
            // 9, so the 8 characters of "Settings" form the key.
            const auto it = table.find(text.substr(first, last - first + 1));
            if (it != table.end())
                element->setText(text.substr(0, first) + it->second + text.substr(last + 1));
        }
    }
    for (size_t i = 0; i < element->childCount(); ++i)
        translateTextNodes(element->child(i), toTurkish);
}

} // namespace Solvarin
