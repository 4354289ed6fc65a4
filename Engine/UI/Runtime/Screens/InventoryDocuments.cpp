/*
 * Runs the document screens: a turnable close-up of a readable found in the world, the reader that
 * shows its text, and the journal list of documents held by the inventory. A world readable goes
 * from showDocumentInspection through closeDocumentInspection(true) to showWorldDocument, while a
 * journal entry goes from refreshDocumentList to openSelectedJournalDocument. Both paths fill the
 * same reader element through populateDocument and leave it through closeDocument, where
 * readerFromJournal decides which screen comes back. Between calls a world readable is held as a
 * handle and resolved again before use, since it can vanish while a screen is open.
 */
#include "UI/Runtime/Screens/InventoryScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/ModuleInteractionFeatures.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Solvarin {

namespace {

const std::string kDocumentsGap = " <span class=\"control-gap\"></span> ";

// Lines at each line feed; a trailing line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> documentsLines(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. "a\n\nb" gives "a", "" and
    // "b"; empty text gives no lines at all.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool documentsStartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool documentsEndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// True for a line of 1 to 42 bytes with at least one ASCII capital and no ASCII lower-case letter:
// "LOG 12" passes, "Log 12" and "12:40" do not. Bytes outside ASCII neither count as capitals nor
// rule a line out.
bool documentsHeading(std::string_view line)
{
    if (line.empty() || line.size() > 42)
        return false;
    bool capital = false;
    for (const char c : line) {
        if (c >= 'a' && c <= 'z')
            return false;
        capital = capital || (c >= 'A' && c <= 'Z');
    }
    return capital;
}

// Stops at the first NUL or at size, so a field filled to its last byte is not read past its end.
std::string documentsField(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The readable behind the handle, when its module can describe and read it and it has not faulted.
GameComponent* documentsReadable(const SVComponentHandle& handle)
{
    GameComponent* component = GameModules::interaction(handle);
    return component && component->hasReadable() && !component->isFaulted() ? component : nullptr;
}

// A description with an identifier and a title; about 70 KB, so kept off the stack.
std::unique_ptr<SVReadableInfo> documentsDescribe(GameComponent& component)
{
    auto info = std::make_unique<SVReadableInfo>();
    if (!component.describeReadable(*info) || info->id[0] == '\0' || info->title[0] == '\0')
        return nullptr;
    return info;
}

} // namespace

// Splits the text into two streams that are shown in separate elements, so an emphasised line
// loses its place among the body lines but keeps its order among the emphasised ones. Every line
// adds a break, even an empty one, so emphasis is empty exactly when no line was tagged; callers
// rely on that test.
FormattedDocumentBody FormatDocumentBody(std::string_view text)
{
    FormattedDocumentBody out;
    for (const std::string_view line : documentsLines(text)) {
        // The tags take 3 + 4 = 7 characters, so the length check keeps the subtraction from
        // wrapping below zero. "[b]Hi[/b]" is 9 long and substr(3, 2) leaves "Hi". A line with
        // text outside the tags goes to the body whole.
        if (line.size() >= 7 && documentsStartsWith(line, "[b]") && documentsEndsWith(line, "[/b]"))
            out.emphasis += InventoryScreen::textMarkup(line.substr(3, line.size() - 7)) + "<br />";
        else
            out.body += InventoryScreen::textMarkup(line) + "<br />";
    }
    return out;
}

// Groups the text into blocks of consecutive non-empty lines and turns each block into one div,
// tested as an alert first, then as a heading, and otherwise a paragraph. Empty lines only
// separate blocks and leave no markup of their own.
std::string FormatSectionedBody(std::string_view text, std::string_view alertTitle)
{
    std::string out;
    std::vector<std::string_view> block;
    const auto close = [&] {
        // Several empty lines in a row, or one at the very start, arrive here with nothing
        // collected and must not produce an empty div.
        if (block.empty())
            return;
        std::string joined;
        for (size_t i = 0; i < block.size(); ++i)
            joined.append(i ? "\n" : "").append(block[i]);
        std::vector<std::string_view> lines = block;
        // For an alert, lines ends up holding views into this string, so it is declared here to
        // outlive the branch that fills it.
        std::string alertText;
        // The tags are tested on the joined block because they may sit on different lines. They
        // take 7 + 8 = 15 characters: "[alert]Hot[/alert]" is 18 long and substr(7, 3) leaves
        // "Hot". An alert with an empty line inside is cut into separate blocks before this test,
        // so it is not recognised as one.
        if (joined.size() >= 15 && documentsStartsWith(joined, "[alert]") && documentsEndsWith(joined, "[/alert]")) {
            alertText = joined.substr(7, joined.size() - 15);
            lines.clear();
            for (std::string_view line : documentsLines(alertText))
                lines.push_back(line);
            out += "<div class=\"terminal-body-alert\"><span>" + InventoryScreen::textMarkup(alertTitle)
                + "</span>";
        } else if (block.size() == 1 && documentsHeading(block[0])) {
            // A heading has to stand alone between empty lines; a line in capitals within a longer
            // block remains paragraph text.
            out += "<div class=\"terminal-body-heading\">";
        } else {
            out += "<div class=\"terminal-body-paragraph\">";
        }
        for (size_t i = 0; i < lines.size(); ++i)
            out.append(i ? "<br />" : "").append(InventoryScreen::textMarkup(lines[i]));
        out += "</div>";
        block.clear();
    };
    for (const std::string_view line : documentsLines(text)) {
        if (line.empty())
            close();
        else
            block.push_back(line);
    }
    // The last block has no empty line after it to close it.
    close();
    return out;
}

size_t InventoryScreen::documentCount(InventoryView& view) const
{
    return view.getDocumentCount();
}

// Closes the inspection without reading once the readable no longer resolves, has faulted or sits
// on an entity that is not live. A component of zero means that no inspection is open.
void InventoryScreen::checkDocumentInspection()
{
    if (inspectedDocument.component == 0)
        return;
    GameComponent* component = documentsReadable(inspectedDocument);
    if (!component || !ModuleWorldDevices::live(component->getEntity()))
        closeDocumentInspection(false);
}

// All checks come before the first change of state, so a readable that cannot be described, or a
// missing inspection element, leaves the current screen as it was.
void InventoryScreen::showDocumentInspection(uint64_t entity, uint64_t component, uint64_t actor)
{
    const SVComponentHandle handle {entity, component};
    GameComponent* readable = documentsReadable(handle);
    if (!readable || !element("inspection"))
        return;
    const std::unique_ptr<SVReadableInfo> info = documentsDescribe(*readable);
    if (!info)
        return;
    inspectedDocument = handle;
    documentReaderActor = actor;
    currentScreen = static_cast<int32_t>(RuntimeScreen::DocumentInspection);
    // The readable is looked up again instead of reusing the pointer from before the describe
    // call. The result of beginPreview is not used: without a preview the title, description and
    // controls still appear.
    if (GameComponent* still = documentsReadable(handle))
        beginPreview(still->getEntity(), 0.0f);
    setElementMarkup(element("inspection-kicker"), "FOUND DOCUMENT");
    setElementMarkup(element("inspection-title"),
        textMarkup(translations.localize(documentsField(info->title, sizeof info->title))));
    setElementMarkup(element("inspection-description"),
        textMarkup(translations.localize(documentsField(info->path, sizeof info->path))));
    const bool pad = gamepadHints();
    const std::string confirm = pad ? (playStationGlyphs() ? "X" : "A") : "F";
    const std::string cancel = pad ? (playStationGlyphs() ? "O" : "B") : "ESC";
    setElementMarkup(element("inspection-controls"),
        std::string(pad ? "RIGHT STICK ROTATE" : "MOUSE ROTATE") + kDocumentsGap
            + (pad ? "TRIGGERS ZOOM" : "WHEEL ZOOM") + kDocumentsGap + keycapMarkup(confirm, "READ") + kDocumentsGap
            + keycapMarkup(cancel, "BACK"));
    setElementClass(element("inspection"), "visible", true);
    setElementClass(element("prompt"), "visible", false);
    playClick(1.0f);
}

void InventoryScreen::closeDocumentInspection(bool read)
{
    // Handle and actor are copied first, because the fields are cleared before showWorldDocument
    // needs both values.
    const SVComponentHandle handle = inspectedDocument;
    const uint64_t actor = documentReaderActor;
    Entity* actorEntity = actor ? ModuleHost::resolve(actor) : nullptr;
    const bool actorLive = actorEntity && ModuleWorldDevices::live(actorEntity);
    // Puts the entity back in its place before the reader opens, so reading acts on it where it
    // belongs and not in front of the camera.
    endPreview();
    inspectedDocument = {};
    documentReaderActor = 0;
    setElementClass(element("inspection"), "visible", false);
    currentScreen = static_cast<int32_t>(RuntimeScreen::None);
    // No click here when reading goes ahead, since showWorldDocument plays its own sound. If that
    // call returns early, the inspection is already closed and no screen is open.
    if (read && handle.component != 0 && actorLive)
        showWorldDocument(handle.entity, handle.component, actor);
    else
        playClick(1.0f);
}

// Describes, reads, records, then shows. The description is fetched before readReadable runs, so
// the text on the page is the text as it stood before the read.
void InventoryScreen::showWorldDocument(uint64_t entity, uint64_t component, uint64_t actor)
{
    const SVComponentHandle handle {entity, component};
    GameComponent* readable = documentsReadable(handle);
    Element* reader = element("document-reader");
    if (!readable || !reader || !readable->getEntity() || !readable->getEntity()->getScene())
        return;
    const std::unique_ptr<SVReadableInfo> info = documentsDescribe(*readable);
    if (!info)
        return;
    // Opened before the read and held until return, so it spans both the read and the change to
    // the inventory.
    Scene::IterationScope iteration(*readable->getEntity()->getScene());
    // A refused read stops here, before the journal, the inventory fields or the screen have been
    // touched.
    if (!readable->readReadable(actor))
        return;
    const std::string id = documentsField(info->id, sizeof info->id);
    const std::string title = documentsField(info->title, sizeof info->title);
    const std::string subtitle = documentsField(info->subtitle, sizeof info->subtitle);
    const std::string body = documentsField(info->body, sizeof info->body);
    Entity* actorEntity = ModuleHost::resolve(actor);
    InventoryView* view = actorEntity ? InventoryAccess::find(actorEntity) : nullptr;
    // Bit 0 of flags files the document in the actor's journal, and bit 2, tested below, selects
    // the terminal look; flags of 5 do both. An actor without an inventory still gets to read the
    // page.
    if (view && (info->flags & 1u) != 0)
        view->addDocument(id, title, subtitle, body);
    // Looked up again because addDocument has run since, and the pointer stored next is kept after
    // this method returns.
    view = actorEntity ? InventoryAccess::find(actorEntity) : nullptr;
    inventoryView = view;
    inventoryComponent = InventoryAccess::handle(view);
    inventoryOwner = actorEntity;
    inventoryOwnerHandle = actorEntity ? actor : 0;
    readerFromJournal = false;
    // closeDocument passes this id to notifyClosed.
    readerDocumentId = id;
    const bool terminal = (info->flags & 4u) != 0;
    reader->setClass("terminal", terminal);
    populateDocument(title, subtitle, body);
    // populateDocument has already set title, subtitle and scroll position, which stay. Only the
    // body is replaced: FormatSectionedBody takes the whole text and sets no [b] lines apart, so
    // the emphasis element is hidden again.
    if (terminal) {
        setElementMarkup(element("document-body"),
            FormatSectionedBody(translations.localize(body), translations.localize("SERVICE NOTE")));
        setElementClass(element("document-emphasis"), "visible", false);
        setElementClass(element("document-scroll"), "has-emphasis", false);
    }
    reader->setClass("visible", true);
    setElementClass(element("prompt"), "visible", false);
    currentScreen = static_cast<int32_t>(RuntimeScreen::DocumentReader);
    if (terminal)
        playClick(1.0f);
    else
        playPageTurn();
}

void InventoryScreen::populateDocument(
    const std::string& title, const std::string& subtitle, const std::string& body)
{
    setElementMarkup(element("document-title"), textMarkup(translations.localize(title)));
    setElementMarkup(element("document-subtitle"), textMarkup(translations.localize(subtitle)));
    const FormattedDocumentBody formatted = FormatDocumentBody(translations.localize(body));
    setElementMarkup(element("document-body"), formatted.body);
    setElementMarkup(element("document-emphasis"), formatted.emphasis);
    const bool emphasis = !formatted.emphasis.empty();
    setElementClass(element("document-emphasis"), "visible", emphasis);
    if (Element* scroll = element("document-scroll")) {
        scroll->setClass("has-emphasis", emphasis);
        // The reader element is reused, and a new document would otherwise open at the scroll
        // position of the last one.
        scroll->setScrollTop(0.0f);
    }
}

void InventoryScreen::closeDocument()
{
    // Kept aside because readerDocumentId is cleared before the notification goes out.
    const std::string closedId = readerDocumentId;
    if (Element* reader = element("document-reader")) {
        reader->setClass("visible", false);
        reader->setClass("terminal", false);
    }
    // The inventory fields stay set when the journal returns, since its page still works on them;
    // a reader opened from the world drops them with the screen.
    if (readerFromJournal && element("inventory")) {
        setElementClass(element("inventory"), "visible", true);
        currentScreen = static_cast<int32_t>(RuntimeScreen::Inventory);
        setInventoryPage(InventoryPage::Documents, false);
    } else {
        currentScreen = static_cast<int32_t>(RuntimeScreen::None);
        inventoryView = nullptr;
        inventoryOwner = nullptr;
        inventoryComponent = {};
        inventoryOwnerHandle = 0;
    }
    readerFromJournal = false;
    readerDocumentId.clear();
    // Sent after the screen state is settled, so whatever reacts to it finds the reader already
    // closed. The id is empty for a journal document, which therefore sends nothing.
    if (!closedId.empty())
        ModuleReadables::notifyClosed(closedId);
    playClick(1.0f);
}

void InventoryScreen::refreshDocumentList()
{
    Element* list = element("document-list");
    InventoryView* view = liveInventoryView();
    if (!list || !view)
        return;
    const size_t count = documentCount(*view);
    // Keeps the selection valid when the list has changed: with 3 documents, 5 becomes 2 and -1
    // becomes 0. Only an empty list leaves -1.
    selectedDocument = count == 0 ? -1 : std::clamp(selectedDocument, 0, static_cast<int32_t>(count) - 1);
    std::string markup;
    InventoryDocumentRecord entry;
    for (size_t i = 0; i < count; ++i) {
        // Ids and shown numbers come from the index, so a record that cannot be read leaves a gap
        // and does not shift the rest: if the second of three fails, the list shows 1 and 3.
        if (!view->readDocument(i, entry))
            continue;
        markup += "<div id=\"doc-entry-" + std::to_string(i) + "\" class=\"document-entry";
        if (static_cast<int32_t>(i) == selectedDocument)
            markup += " selected";
        markup += "\"><span class=\"document-entry-index\">" + std::to_string(i + 1)
            + "</span><span class=\"document-entry-title\">" + textMarkup(entry.title) + "</span></div>";
    }
    setElementMarkup(list, markup);
    InventoryView* still = liveInventoryView();
    if (selectedDocument >= 0 && still && still->readDocument(static_cast<size_t>(selectedDocument), entry)) {
        setElementClass(element("journal-preview"), "empty", false);
        setElementMarkup(element("journal-title"), textMarkup(translations.localize(entry.title)));
        setElementMarkup(element("journal-subtitle"), textMarkup(translations.localize(entry.subtitle)));
        const FormattedDocumentBody formatted = FormatDocumentBody(translations.localize(entry.body));
        // The journal has a single body element, so emphasised lines follow the body there after
        // an extra break.
        setElementMarkup(element("journal-body"),
            formatted.emphasis.empty() ? formatted.body : formatted.body + "<br />" + formatted.emphasis);
    } else {
        setElementClass(element("journal-preview"), "empty", true);
        for (const char* id : {"journal-title", "journal-subtitle", "journal-body"})
            setElementMarkup(element(id), "");
    }
    updateInventoryControls();
}

// An index past either end stops at the first or last entry, so stepping never wraps. The click
// plays even when the selection stays where it was.
void InventoryScreen::selectDocument(int index, bool)
{
    InventoryView* view = liveInventoryView();
    if (!view) {
        selectedDocument = -1;
    } else {
        const size_t count = documentCount(*view);
        selectedDocument = count == 0 ? -1 : std::clamp(index, 0, static_cast<int32_t>(count) - 1);
    }
    playClick(1.0f);
    refreshDocumentList();
}

void InventoryScreen::openSelectedJournalDocument()
{
    InventoryView* view = liveInventoryView();
    Element* reader = element("document-reader");
    InventoryDocumentRecord entry;
    if (!view || selectedDocument < 0 || !reader || !view->readDocument(static_cast<size_t>(selectedDocument), entry))
        return;
    // addDocument is given no flags, so a document first read as a terminal page opens in the
    // ordinary layout from the journal.
    reader->setClass("terminal", false);
    populateDocument(entry.title, entry.subtitle, entry.body);
    setElementClass(element("inventory"), "visible", false);
    reader->setClass("visible", true);
    readerFromJournal = true;
    // Empty on purpose: closeDocument then sends no closing notification for a document reread
    // from the journal.
    readerDocumentId.clear();
    currentScreen = static_cast<int32_t>(RuntimeScreen::DocumentReader);
    playPageTurn();
}

// Draws at random but avoids repeating last: a repeat moves on to the next candidate, wrapping at
// the end. For {0, 2, 5} with last 2, a draw of index 1 gives 5. A single candidate is returned
// even if it repeats, and an empty list gives -1.
int32_t InventoryScreen::choosePageTurn(
    const std::vector<int32_t>& candidates, int32_t last, std::mt19937& random)
{
    if (candidates.empty())
        return -1;
    if (candidates.size() == 1)
        return candidates[0];
    std::uniform_int_distribution<size_t> pick(0, candidates.size() - 1);
    size_t drawn = pick(random);
    if (candidates[drawn] == last)
        drawn = (drawn + 1) % candidates.size();
    return candidates[drawn];
}

void InventoryScreen::playPageTurn()
{
    bindAudioCues();
    std::vector<int32_t> candidates;
    // Candidates are positions in this list, not cues, and lastPageTurn holds such a position too.
    const auto& cues = this->cues.pageTurns();
    for (size_t i = 0; i < cues.size(); ++i)
        if (hasAudioCue(cues[i]))
            candidates.push_back(static_cast<int32_t>(i));
    // With no page cue available the click cue is tried instead, and lastPageTurn keeps its value.
    if (candidates.empty()) {
        if (hasAudioCue(clickCue()))
            audioFacade();
        return;
    }
    this->cues.lastPageTurn = choosePageTurn(candidates, this->cues.lastPageTurn, random);
    // Without a playback backend, obtaining the facade is all that playing the cue does.
    audioFacade();
}

void InventoryScreen::documentInspectionInput(Scene*, const ScreenKeys& keys)
{
    // Turning comes first, while the preview still exists; either key below ends it. Confirm wins
    // if both keys arrive together.
    rotatePreview(keys.input);
    if (keys.confirm)
        closeDocumentInspection(true);
    else if (keys.cancel)
        closeDocumentInspection(false);
}

void InventoryScreen::documentReaderInput(Scene*, const ScreenKeys& keys)
{
    if (keys.cancel || keys.input.isInventoryDown()) {
        closeDocument();
    } else if (keys.up || keys.down) {
        // Each step is 84 units and only the top is bounded here: going up from 50 gives max(0,
        // -34) = 0. Up wins when both keys are set.
        if (Element* scroll = element("document-scroll"))
            scroll->setScrollTop(std::max(0.0f, scroll->scrollTop() + (keys.up ? -84.0f : 84.0f)));
    }
}

} // namespace Solvarin
