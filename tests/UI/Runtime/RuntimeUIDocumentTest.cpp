/*
 * Tests the helper functions beneath the runtime UI: resolving document and asset paths, escaping
 * text for markup, reading files from disk or the content pak, collecting menu buttons and project
 * elements from a parsed document, and translating text nodes. Most tests are tables of inputs and
 * expected results that need no running UI. Those that touch files use temporary folders, and the
 * pak test resets the shared archive state around its lookups.
 */
#include "UI/Runtime/RuntimeUIDocument.h"
#include "UI/Document/Document.h"

#include "Assets/PakArchive.h"
#include "Support/PakBuilder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Solvarin;

namespace {

// A failed parse gives an empty Document instead of a null pointer, so callers can use the result
// without checking it.
std::unique_ptr<Document> parsedBody(const std::string& body)
{
    auto document = Document::parse("<rml><body>" + body + "</body></rml>");
    return document ? std::move(*document) : std::make_unique<Document>();
}

} // namespace

TEST(RuntimeUIDocument, DocumentPathRules)
{
    struct Case {
        const char* folder;
        const char* document;
        const char* expected;
    } cases[] = {
        {"/p", "UI/Runtime.rml", "/p/UI/Runtime.rml"},
        {"/p", "./UI/./Runtime.rml", "/p/UI/Runtime.rml"},
        {"/p", "UI/Runtime.RML", ""},
        {"/p", "UI/Runtime.rcss", ""},
        {"/p", "/etc/Runtime.rml", ""},
        {"/p", "UI/../Runtime.rml", ""},
        {"/p", "../Runtime.rml", ""},
        {"/p", "", ""},
        {"", "UI/Runtime.rml", ""},
    };
    // The extension is compared with its case, so "Runtime.RML" is refused. "UI/../Runtime.rml" is
    // refused as well, although it would still end up inside the folder.
    for (const auto& c : cases)
        EXPECT_EQ(runtimeUIDocumentPath(c.folder, c.document).string(), c.expected) << c.document;
}

TEST(RuntimeUIDocument, EscapeRmlTable)
{
    // Some literals are split because a hex escape takes in as many hex digits as follow it:
    // joined to the next piece, "\xB7" and "2" would be read as one escape.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a<b & \"c\">", "a&lt;b &amp; &quot;c&quot;&gt;"},
        {"go \xE2\x86\x92 next\xE2\x80\xA6", "go -> next..."},
        {"1\xC2\xB7" "2 3\xC3\x97" "4 5\xE2\x80\x93" "6\xE2\x80\x94" "7 \xE2\x99\xAD \xEF\xBF\xBD", "1/2 3x4 5-6-7 b ?"},
        {"broken \xE2\x86 byte", "broken \xE2\x86 byte"},
        {"T\xC3\xBCrk\xC3\xA7" "e", "T\xC3\xBCrk\xC3\xA7" "e"},
        {"", ""},
    };
    // Symbols from the table are swapped for plain ASCII, other letters pass through unchanged,
    // and the cut-off sequence E2 86 is copied as it stands instead of being dropped.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeRml(c.in), c.out) << c.in;
}

// Images named by module or project data never reach a file outside the asset folder.
TEST(RuntimeUIDocument, ProjectAssetPathsStayInsideTheAssetFolder)
{
    struct Case {
        const char* folder;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/p/Assets", "Icons/key.png", "/p/Assets/Icons/key.png"},
        {"/p/Assets", "Assets/Icons/key.png", "/p/Assets/Icons/key.png"},
        {"/p/Assets", "Assets", "/p/Assets"},
        {"/p/Assets", "./Icons//key.png", "/p/Assets/Icons/key.png"},
        {"/p/Assets", "AssetsX/key.png", "/p/Assets/AssetsX/key.png"},
        {"/p/Assets", "../secret.png", ""},
        {"/p/Assets", "Icons/../../secret.png", ""},
        {"/p/Assets", "/etc/passwd", ""},
        {"/p/Assets", "", ""},
        {"", "Icons/key.png", ""},
        {"", "/etc/passwd", ""},
    };
    // A leading "Assets" is dropped when it is a whole segment, so "Assets/Icons/key.png" and
    // "Icons/key.png" name the same file, while "AssetsX/key.png" keeps its first folder. With an
    // empty folder even an absolute path is refused.
    for (const auto& c : cases)
        EXPECT_EQ(resolveProjectAssetPath(c.folder, c.path), c.expected) << c.path;
}

TEST(RuntimeUIDocument, ReadBinaryFileFallsBackToThePak)
{
    TempFolder dir;
    writeFile(dir / "disk.bin", "abc");
    writeFile(dir / "empty.bin", "");
    const std::filesystem::path gameData = dir.path() / "GameData";
    PakBuilder pak;
    // The entry name is relative to the folder that holds the pak, so GameData/packed.txt is found
    // although no such file is on disk.
    pak.add("packed.txt", "from pak");
    const Bytes bytes = pak.build();
    writeFile((gameData / "Content.spak").string(), std::string(bytes.begin(), bytes.end()));
    PakArchive::reset();

    EXPECT_EQ(ReadBinaryFile(dir / "disk.bin"), bytesOf("abc"));
    // An empty file and a missing one both give an empty result, so a caller cannot tell them
    // apart by the bytes alone.
    EXPECT_TRUE(ReadBinaryFile(dir / "empty.bin").empty());
    EXPECT_EQ(ReadBinaryFile(gameData / "packed.txt"), bytesOf("from pak"));
    EXPECT_TRUE(ReadBinaryFile(gameData / "nothing.txt").empty());
    PakArchive::reset();
}

TEST(RuntimeUIDocument, MenuEntriesBySessionAttributeThenId)
{
    // The fixed parts take 8 and 6 bytes, so 82 fillers make 96 bytes, the longest session action
    // accepted here, and 83 make 97, one too many.
    const std::string ninetySix = "session." + std::string(82, 'x') + ".begin";
    const std::string ninetySeven = "session." + std::string(83, 'x') + ".begin";
    ASSERT_EQ(ninetySix.size(), 96u);
    auto document = parsedBody("<div id=\"runtime-main-menu\">"
                           "<button id=\"menu-new-game\"/><button id=\"menu-new-game\"/>"
                           "<button id=\"x\" data-session-action=\"session.begin\"/>"
                           "<button id=\"menu-quit\" data-session-action=\"session.a\"/>"
                           "<div><button id=\"y\" data-session-action=\""
        + ninetySix + "\"/></div>"
                      "<button id=\"menu-settings\" data-session-action=\""
        + ninetySeven + "\"/>"
                        "<button id=\"menu-other\"/><span id=\"menu-continue\"/>"
                        "<button id=\"menu-continue\"/><button id=\"menu-load-game\"/></div>"
                        "<button id=\"menu-quit\"/>");
    // Buttons nested deeper in the menu count, but the span, the unknown id "menu-other" and the
    // quit button outside the menu do not, which leaves eight entries in document order.
    const auto entries = buildMenuEntries(document->elementById("runtime-main-menu"));
    struct Expected {
        const char* id;
        int32_t action;
        std::string session;
    } expected[] = {
        {"menu-new-game", 1, ""}, {"menu-new-game", 1, ""}, {"x", 2, "session.begin"}, {"menu-quit", 5, ""},
        {"y", 2, ninetySix}, {"menu-settings", 4, ""}, {"menu-continue", 0, ""}, {"menu-load-game", 3, ""},
    };
    // An accepted session action gives action 2 and overrides the id. A refused one falls back to
    // the id: "session.a" on menu-quit gives 5, and the 97-byte value on menu-settings gives 4.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].button->id(), expected[i].id) << i;
        EXPECT_EQ(entries[i].action, expected[i].action) << i;
        EXPECT_EQ(entries[i].sessionAction, expected[i].session) << i;
    }
    // Two buttons with the same id stay two entries that point at different elements.
    EXPECT_NE(entries[0].button, entries[1].button);
    EXPECT_TRUE(buildMenuEntries(nullptr).empty());
}

TEST(RuntimeUIDocument, SettingsValueIds)
{
    const auto& ids = settingsValueIds();
    ASSERT_EQ(ids.size(), 27u);
    EXPECT_EQ(ids.front(), (std::pair<std::string, std::string> {"resolution", "settings-resolution-value"}));
    EXPECT_EQ(ids.back(), (std::pair<std::string, std::string> {"language", "settings-language-value"}));
    int toggles = 0;
    // A toggle's element id is just "settings-" plus its name, while value rows such as
    // "settings-resolution-value" carry a suffix. The comparison adds 1 for each toggle, giving 14
    // of the 27.
    for (const auto& [name, id] : ids)
        toggles += id == "settings-" + name;
    EXPECT_EQ(toggles, 14);
    // These checks go by index, so adding or reordering a setting in the list shifts them.
    EXPECT_EQ(ids[3].second, "settings-metalfx");
    EXPECT_EQ(ids[22].second, "settings-mouse-sens-value");
    EXPECT_EQ(ids[24].second, "settings-mouse-invert");
}

TEST(RuntimeUIDocument, ProjectUIElementsFirstIdWins)
{
    auto document = parsedBody("<div id=\"outside\"/>"
                           "<div id=\"hud\" data-project-ui=\"1\"><span id=\"ammo\"/><p><b id=\"deep\"/></p></div>"
                           "<div data-project-ui=\"\"><span id=\"ammo\" class=\"second\"/></div>");
    std::map<std::string, Element*> elements;
    cacheProjectUIElements(document.get(), false, elements);
    // The three are the marked container itself, its child "ammo" and the more deeply nested
    // "deep"; "outside" has no marked ancestor.
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_TRUE(elements.count("hud") && elements.count("deep"));
    EXPECT_FALSE(elements.at("ammo")->hasClass("second"));
    EXPECT_FALSE(elements.count("outside"));
}

TEST(RuntimeUIDocument, TranslationTableMessagesAndShapes)
{
    struct Case {
        const char* json;
        std::map<std::string, std::string> expected;
        const char* message;
    } cases[] = {
        {R"({"RESUME": "DEVAM ET", "n": 3})", {{"RESUME", "DEVAM ET"}}, ""},
        {R"({"translations": {"QUIT": "CIK"}, "x": "y"})", {{"QUIT", "CIK"}}, ""},
        {R"({"translations": ["QUIT"]})", {}, ""},
        {R"(["QUIT"])", {}, ""},
        {R"({"A": )", {}, "[RuntimeUI] Invalid Turkish localization file: "},
    };
    // Entries whose value is not a string are dropped, and a "translations" object replaces the
    // outer level, so "x" is ignored there. Valid JSON of the wrong shape gives an empty table
    // without a message.
    for (const auto& c : cases) {
        RuntimeUITranslations table;
        std::ostringstream errors;
        const std::string json = c.json;
        table.loadBytes(std::vector<uint8_t>(json.begin(), json.end()), errors);
        EXPECT_EQ(table.translations, c.expected) << c.json;
        // This checks that the message is a prefix, because the parser's own detail may follow it.
        // An empty expected message would match any output, which is why the next check compares
        // emptiness.
        EXPECT_EQ(errors.str().rfind(c.message, 0), 0u) << errors.str();
        EXPECT_EQ(errors.str().empty(), std::string(c.message).empty()) << c.json;
    }

    TempFolder dir;
    RuntimeUITranslations missing;
    std::ostringstream errors;
    // The argument is the path of the UI document; the table is looked for beside it as tr.json.
    missing.load(dir.path() / "UI" / "Runtime.rml", errors);
    EXPECT_EQ(errors.str(),
        "[RuntimeUI] Turkish localization file is missing: " + (dir.path() / "UI" / "tr.json").string() + "\n");
}

// A language table over the limit is refused before it is read, with one line naming it and the limit, and
// is not also reported missing; one at the limit is read.
TEST(RuntimeUIDocument, AnOversizeTranslationTableIsRefusedByName)
{
    TempFolder dir;
    const std::string table = dir / "UI/tr.json";
    const std::string entry = R"({"RESUME": "DEVAM ET"})";
    // The two sizes are one byte over the limit and exactly at it, so a comparison that is off by
    // one fails in one of the two rounds.
    const std::pair<size_t, bool> sizes[] = {{kMaxRuntimeUIFileBytes + 1, false}, {kMaxRuntimeUIFileBytes, true}};
    for (const auto& [size, read] : sizes) {
        SCOPED_TRACE(size);
        // Trailing spaces are valid JSON whitespace, so the file parses the same at either size
        // and the length alone decides the outcome.
        writeFile(table, entry + std::string(size - entry.size(), ' '));
        RuntimeUITranslations translations;
        std::ostringstream errors;
        translations.load(dir.path() / "UI" / "Runtime.rml", errors);
        EXPECT_EQ(errors.str(),
            read ? "" : "[RuntimeUI] " + table + " is larger than the limit of 4194304 bytes\n");
        EXPECT_EQ(translations.translations.count("RESUME"), read ? 1u : 0u);
    }
}

TEST(RuntimeUIDocument, LocalizeAndTranslateTextNodes)
{
    RuntimeUITranslations table;
    std::ostringstream errors;
    const std::string json = R"({"BACK": "GERI", "RETURN": "GERI", "RESUME": "DEVAM ET"})";
    table.loadBytes(std::vector<uint8_t>(json.begin(), json.end()), errors);
    // The table is loaded but the language flag is still off, so the key comes back unchanged.
    EXPECT_EQ(table.localize("RESUME"), "RESUME");
    table.turkish = true;
    EXPECT_EQ(table.localize("RESUME"), "DEVAM ET");
    EXPECT_EQ(table.localize(""), "");
    EXPECT_EQ(table.localize("Unknown"), "Unknown");

    auto document = parsedBody("<p id=\"p\"></p>");
    Element* p = document->elementById("p");
    Element* padded = p->appendChild(document->createTextNode("  RESUME\n"));
    Element* blank = p->appendChild(document->createTextNode(" \t\r\n"));
    Element* other = p->appendChild(document->createTextNode(" Not a key "));
    // BACK and RETURN share one translation, which makes the way back ambiguous: the node that
    // began as RETURN ends as BACK.
    Element* back = p->appendChild(document->createTextNode("BACK"));
    Element* ret = p->appendChild(document->createTextNode("\tRETURN"));

    // The lookup ignores the whitespace around the text and the replacement keeps it: "  RESUME\n"
    // becomes "  DEVAM ET\n". Blank nodes and unknown texts are left as they are.
    table.translateTextNodes(document.get(), true);
    EXPECT_EQ(padded->text(), "  DEVAM ET\n");
    EXPECT_EQ(blank->text(), " \t\r\n");
    EXPECT_EQ(other->text(), " Not a key ");
    EXPECT_EQ(back->text(), "GERI");
    EXPECT_EQ(ret->text(), "\tGERI");

    // Both shared Turkish texts go back to the key first in byte order.
    table.translateTextNodes(document.get(), false);
    EXPECT_EQ(padded->text(), "  RESUME\n");
    EXPECT_EQ(back->text(), "BACK");
    EXPECT_EQ(ret->text(), "\tBACK");
}
