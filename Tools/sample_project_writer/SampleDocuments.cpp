/*
 * Builds the text documents of a sample project as strings: two RML pages, a style sheet, a
 * Turkish translation table and a quest file. The HUD page, the sheet and the quests are literals
 * returned as they stand. The runtime page is assembled: small helpers make trees of UINode
 * values, runtimeScreens lists one tree per top-level element, and writeNode prints each tree
 * between the head and closing tags that runtimeRml adds. The functions change no shared state and
 * may be called in any order. Their outputs are still tied by strings: ids and classes in the tree
 * serve as selectors in the sheet, and visible texts serve as keys of the translation table.
 */
#include "SampleKit.h"
#include "SampleWriters.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace SampleKit {

using namespace Solvarin;

// The HUD document "SampleGame.Hud" opens: a score line, the list it fills and a resume button.
std::string hudRml()
{
    // Adjacent literals join into one string, so each line carries its own \n and each inner quote
    // its backslash.
    return "<rml>\n"
           "<head><title>Sample HUD</title></head>\n"
           "<body id=\"hud\">\n"
           "  <div id=\"score\">Score 0</div>\n"
           "  <div id=\"items\"></div>\n"
           "  <button id=\"resume\" data-action=\"resume\">Resume</button>\n"
           "</body>\n"
           "</rml>\n";
}

namespace {

// The runtime UI document of the sample: every element the runtime UI drives, as plain screens that show
// only while they carry "visible", with the English texts that its Turkish table translates.
struct UINode {
    // Printed in both the opening and the closing tag, so it must not be empty.
    std::string tag;
    // Empty means that no id attribute is written, which suits nodes that nothing has to address.
    std::string id;
    // Goes out unescaped, so a text with markup characters must already hold entities, as the
    // "&lt;" of stepRow does.
    std::string text;
    // May name several classes separated by spaces, e.g. "screen panel confirm". Empty means no
    // class attribute.
    std::string cls;
    // Children are held by value, so copying a node copies its whole subtree, and a tree can have
    // neither shared nodes nor cycles.
    std::vector<UINode> children;
    /// Written as they are after the class, e.g. `data-project-ui`.
    std::string attributes = {};
};

// The shared constructor of the helpers below. Parameters are taken by value and moved on, so
// temporaries reach the node without another copy.
UINode node(std::string tag, std::string id, std::string text = {}, std::string cls = {},
    std::vector<UINode> children = {})
{
    // The values fill the members by position. The first four are all strings, so reordering them
    // in UINode would still compile and would silently swap, say, ids and texts. The sixth member,
    // attributes, keeps its empty default; a caller that needs it sets it on the finished node.
    return {std::move(tag), std::move(id), std::move(text), std::move(cls), std::move(children)};
}

// Takes the children before the class, the other way round from node, because nearly all boxes
// have children or an explicit empty list while many have no class. A leading {} in a call stands
// for an empty id.
UINode box(std::string id, std::vector<UINode> children, std::string cls = {})
{
    return node("div", std::move(id), {}, std::move(cls), std::move(children));
}

// Sets no class: the sheet styles buttons by their tag, and states such as "selected" are classes
// added to that.
UINode button(std::string id, std::string text)
{
    return node("button", std::move(id), std::move(text));
}

// A row that steps a value: label, "<" and ">" around its value element.
UINode stepRow(const std::string& key, const std::string& label)
{
    // The key becomes part of three ids: "scale" gives settings-scale-down, settings-scale-value
    // and settings-scale-up. The value span starts empty, and the sheet gives it a fixed width of
    // 120dp, so the ">" button stays in place whatever text it receives.
    return box({},
        {node("span", {}, label, "label"), button("settings-" + key + "-down", "&lt;"),
            node("span", "settings-" + key + "-value", {}, "value"),
            button("settings-" + key + "-up", "&gt;")},
        "row");
}

// An on/off row: the toggle element itself shows the state.
UINode toggleRow(const std::string& key, const std::string& label)
{
    // Here the key yields a single id on the button itself: "fog" gives settings-fog, with no
    // -down, -value or -up. Changing a row between toggleRow and stepRow therefore changes the ids
    // that other code has to look up.
    return box(
        {}, {node("span", {}, label, "label"), node("button", "settings-" + key, {}, "toggle")}, "row");
}

// A column of a page that stands its rows side by side in two columns.
UINode column(std::vector<UINode> rows)
{
    // The sheet makes a column 48% wide with a 2% right margin, so two of them fill a line of a
    // page laid out as a wrapping flex box and a third starts the next line.
    return box({}, std::move(rows), "column");
}

// The CONTROLS page's keyboard and mouse table: the keys and buttons InputManager reads for each action (id
// suffix, action, keys).
struct KeyboardControl {
    // Only ever part of an id, never shown, so it must be unique within the table.
    const char* key;
    const char* action;
    const char* keys;
};
// The row order is the order on the page. The action and most of the key texts are also keys of
// the table in runtimeTrJson, so a text reworded here no longer matches its Turkish entry until
// that key is changed too. The single letters F, R and Q have no entry there.
constexpr KeyboardControl kKeyboardControls[] = {{"move", "WALK", "W A S D"},
    {"look", "LOOK", "HOLD RIGHT BUTTON + MOUSE"}, {"fire", "FIRE", "LEFT BUTTON"},
    {"interact", "INTERACT / TAKE", "F"}, {"confirm", "CONFIRM / BACK", "ENTER / ESCAPE"},
    {"reload", "RELOAD", "R"}, {"aim", "TOGGLE AIM (THIRD PERSON)", "Q"}, {"run", "RUN / CROUCH", "SHIFT / CTRL"},
    {"jump", "JUMP", "SPACE"}, {"inventory", "INVENTORY", "I / TAB"}, {"pause", "PAUSE", "ESCAPE"}};

// Appends a node and its subtree to out, parents before children and siblings in list order. It
// only appends, so one string can collect many trees.
void writeNode(std::string& out, const UINode& n, int depth)
{
    // Two spaces per level. The depth must not be negative, because the cast would turn it into an
    // enormous length.
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out += indent + "<" + n.tag;
    // Optional attributes bring their own leading space, so a node without any prints as a bare
    // tag such as <p>.
    if (!n.id.empty())
        out += " id=\"" + n.id + "\"";
    if (!n.cls.empty())
        out += " class=\"" + n.cls + "\"";
    // Copied as it stands, so the string must already be well-formed name="value" pairs with their
    // quotes, separated by spaces if there are several.
    if (!n.attributes.empty())
        out += " " + n.attributes;
    // A leaf stays on one line, so indentation adds no white space to its text. For example
    // button("menu-quit", "QUIT") sits three levels deep and prints as six spaces, then <button
    // id="menu-quit">QUIT</button>. An empty leaf still gets a separate closing tag, which gives
    // an element that can be filled later.
    if (n.children.empty()) {
        out += ">" + n.text + "</" + n.tag + ">\n";
        return;
    }
    out += ">\n";
    // Text goes on a line of its own ahead of the children. Text between or after children needs a
    // child node to carry it.
    if (!n.text.empty())
        out += indent + "  " + n.text + "\n";
    for (const UINode& child : n.children)
        writeNode(out, child, depth + 1);
    // Uses the indent of the opening tag, so the pair lines up around the children.
    out += indent + "</" + n.tag + ">\n";
}

// Lists the top-level elements in document order. They all end up in one document, so an id must
// name one element across all screens and not just within its own. Empty boxes and spans are
// places for content that is not fixed here.
std::vector<UINode> runtimeScreens()
{
    std::vector<UINode> screens;
    // Three empty boxes, which the .cinematic rule stretches over the whole window. Each has its
    // own id, so each can be shown without the others.
    screens.push_back(box("cinematic-letterbox", {}, "screen cinematic"));
    screens.push_back(box("cinematic-fade", {}, "screen cinematic"));
    screens.push_back(box("cinematic-flash", {}, "screen cinematic"));
    // The outer box is a centred strip 80% wide, while the inner span is an inline block with the
    // dark background. The background thus hugs the words instead of filling the strip.
    screens.push_back(box("cinematic-subtitle", {node("span", "cinematic-subtitle-text")}, "screen"));
    // "E" and "Interact" are starting texts. The key and the wording are separate elements, so
    // either can change alone, and only the key gets the keycap frame.
    screens.push_back(box("prompt",
        {node("span", "prompt-key", "E", "keycap"), node("span", "prompt-text", "Interact")}, "screen"));

    // Showing this screen is not enough for its first two parts: menu-shell and menu-entry are
    // each hidden by a rule of their own and need "visible" themselves, so the title prompt and
    // the menu can take turns. The controls band has no such rule and shows along with the screen.
    screens.push_back(box("runtime-main-menu",
        {box("menu-shell",
             {node("h1", {}, "SAMPLE PROJECT"), button("menu-continue", "CONTINUE"),
                 button("menu-new-game", "NEW GAME"), button("menu-load-game", "LOAD GAME"),
                 button("menu-settings", "SETTINGS"), button("menu-quit", "QUIT")},
             "panel"),
            box("menu-entry",
                {node("span", "menu-entry-prompt", "PRESS ANY KEY"), box("menu-entry-pulse", {})}),
            // The hints sit in a box of their own width, dark enough to read on the light floor.
            box("menu-controls-band", {box("menu-controls", {}, "controls")})},
        "screen"));

    // The confirmation carries "screen" as well, so it stays hidden inside a visible pause screen
    // until it gets its own "visible". The sheet positions runtime-pause as a whole and makes the
    // panels inside it static, so the confirmation stands below the pause panel instead of
    // covering it.
    screens.push_back(box("runtime-pause",
        {box("pause-panel",
             {node("h1", {}, "PAUSED"), button("pause-resume", "RESUME"),
                 button("pause-settings", "SETTINGS"), button("pause-main-menu", "MAIN MENU"),
                 box("pause-controls", {}, "controls")},
             "panel"),
            box("pause-return-confirm",
                {node("p", {}, "Return to the main menu?"), button("pause-confirm-cancel", "CANCEL"),
                    button("pause-confirm-return", "RETURN"), box("pause-confirm-controls", {}, "controls")},
                "screen panel confirm")},
        "screen"));

    // The display page holds the controls the settings screen selects on its first page, in that order.
    const std::vector<UINode> display
        = {stepRow("resolution", "Resolution"), stepRow("preset", "Quality preset"),
            stepRow("scale", "Render scale"), toggleRow("metalfx", "Upscaling"),
            node("p", "settings-metalfx-hint", "Upscaling renders fewer pixels and sharpens the result."),
            box("settings-metalfx-card", {node("span", "settings-metalfx-route", "Temporal")}),
            stepRow("texture", "Texture quality"),
            node("p", "settings-texture-hint", "Texture quality applies at the next scene load."),
            stepRow("aniso", "Anisotropic filtering"), stepRow("msaa", "Anti-aliasing"),
            toggleRow("post", "Post-processing")};
    // Filled by the loop below, which picks the kind of each row, and then cut into two columns.
    std::vector<UINode> graphics;
    // Pairs of id key and label, in page order. The cut below is by position: the first seven,
    // shadow to fogq, go left and the rest, bloom to chromatic, go right. An inserted row shifts
    // the ones after it across that border, and with fewer than seven rows begin() + 7 would run
    // past the end.
    const std::pair<const char*, const char*> graphicsRows[]
        = {{"shadow", "Shadow quality"}, {"shadowres", "Shadow resolution"}, {"ssao", "Ambient occlusion"},
            {"ssr", "Screen-space reflections"}, {"ssrq", "Reflection quality"}, {"fog", "Fog"},
            {"fogq", "Fog quality"}, {"bloom", "Bloom"}, {"fxaa", "Edge smoothing"},
            {"motionblur", "Motion blur"}, {"dof", "Depth of field"}, {"vignette", "Vignette"},
            {"filmgrain", "Film grain"}, {"chromatic", "Chromatic aberration"}};
    // The keys that become on/off rows. A key missing from this list becomes a step row, which
    // leaves shadow, shadowres, ssrq and fogq. The elements are std::string so that the search
    // compares characters; between two const char* values it would compare addresses.
    const std::string toggles[]
        = {"ssao", "ssr", "fog", "bloom", "fxaa", "motionblur", "dof", "vignette", "filmgrain", "chromatic"};
    for (const auto& [key, label] : graphicsRows) {
        const bool toggle = std::find(std::begin(toggles), std::end(toggles), key) != std::end(toggles);
        // For example "ssr" is in the list and gives the one button settings-ssr, while "ssrq" is
        // not and gives settings-ssrq-down, -value and -up.
        graphics.push_back(toggle ? toggleRow(key, label) : stepRow(key, label));
    }
    // Fourteen rows stand in two columns of seven, so the page keeps within the smallest window.
    const std::vector<UINode> graphicsColumns = {column({graphics.begin(), graphics.begin() + 7}),
        column({graphics.begin() + 7, graphics.end()})};
    const std::vector<UINode> audio = {stepRow("master", "Master volume"), stepRow("music", "Music volume"),
        stepRow("sfx", "Effects volume")};
    // The keys and buttons the game reads from the keyboard and mouse, beside the controller's table.
    std::vector<UINode> keyboard;
    // Each action adds exactly two cells, its name and its keys. The sheet makes every cell half
    // as wide as the map and lets them wrap, so the pairs form lines without row elements. A cell
    // added or dropped alone would put all later names and keys on the wrong sides.
    for (const auto& [key, action, keys] : kKeyboardControls) {
        // The explicit std::string is needed because two character pointers cannot be added. The
        // "run" action gives the ids controls-keyboard-run and, for its keys,
        // controls-keyboard-run-keys.
        keyboard.push_back(node("span", std::string("controls-keyboard-") + key, action));
        keyboard.push_back(node("b", std::string("controls-keyboard-") + key + "-keys", keys));
    }
    // Four columns at two to a line: sensitivities beside inversions, then the keyboard table
    // beside the gamepad's. The gamepad map starts empty, unlike the keyboard map, whose cells are
    // fixed.
    const std::vector<UINode> controls
        = {column({stepRow("mouse-sens", "Mouse sensitivity"), stepRow("gamepad-sens", "Gamepad sensitivity")}),
            column({toggleRow("mouse-invert", "Invert mouse"), toggleRow("gamepad-invert", "Invert gamepad")}),
            column({node("h2", "controls-keyboard-title", "KEYBOARD AND MOUSE"),
                box("controls-keyboard-map", keyboard, "control-map")}),
            column({node("h2", "controls-gamepad-title", "Gamepad"), box("controls-gamepad-map", {}, "control-map")})};
    // The subtitles row is spelled out but has the same structure as toggleRow("subtitles",
    // "Subtitles") and so follows the same id scheme.
    const std::vector<UINode> accessibility = {stepRow("language", "Language"),
        box({}, {node("span", {}, "Subtitles", "label"), node("button", "settings-subtitles", {}, "toggle")},
            "row")};
    // The five pages lie in one panel and are hidden until they carry "visible", so one tab's page
    // can replace another. A tab and its page share the suffix of their ids, e.g.
    // settings-tab-audio and settings-page-audio. The graphics and controls pages have an id rule
    // that turns them into flex boxes, and only together with "visible", since an unconditional
    // one would outrank .page and show them at all times.
    screens.push_back(box("runtime-settings",
        {box({},
            {node("h1", {}, "SETTINGS"), node("span", "settings-title-index"),
                box({},
                    {button("settings-tab-display", "DISPLAY"), button("settings-tab-graphics", "GRAPHICS"),
                        button("settings-tab-audio", "AUDIO"), button("settings-tab-controls", "CONTROLS"),
                        button("settings-tab-accessibility", "ACCESSIBILITY")},
                    "tabs"),
                box("settings-page-display", display, "page"),
                box("settings-page-graphics", graphicsColumns, "page"), box("settings-page-audio", audio, "page"),
                box("settings-page-controls", controls, "page"),
                box("settings-page-accessibility", accessibility, "page"), button("settings-back", "BACK"),
                box("settings-controls", {}, "controls")},
            "panel")},
        "screen"));

    // Uses the same tab and page scheme as the settings, but with the ids the other way round:
    // tab-items belongs to items-page. The item-actions box is hidden by its own rule, so it needs
    // "visible" in addition to the page and the screen.
    screens.push_back(box("inventory",
        {box({},
            {box({},
                 {button("tab-items", "ITEMS"), button("tab-documents", "DOCUMENTS"),
                     button("tab-map", "MAP")},
                 "tabs"),
                box("items-page",
                    {box("item-grid", {}),
                        box("item-detail",
                            {node("span", "item-category"), node("h2", "item-name"),
                                node("span", "item-quantity"), node("p", "item-description"),
                                node("p", "item-status"),
                                box("item-actions",
                                    {button("item-use", "USE"), button("item-examine", "EXAMINE"),
                                        button("item-move", "MOVE"), button("item-discard", "DISCARD")})})},
                    "page"),
                box("documents-page",
                    {box("document-list", {}),
                        box("journal-preview",
                            {node("h2", "journal-title"), node("span", "journal-subtitle"),
                                node("p", "journal-body")})},
                    "page"),
                box("map-page", {}, "page"), box("inventory-controls", {}, "controls")},
            "panel")},
        "screen"));

    // The panel has an id here because the sheet moves it to the right edge; that rule must reset
    // left to auto, as .panel sets a left position.
    screens.push_back(box("quick-use",
        {box("quick-use-drawer",
            {node("h2", {}, "QUICK USE"), box("quick-use-grid", {}), node("span", "quick-use-name"),
                node("p", "quick-use-status"), button("quick-use-confirm", "USE"),
                box("quick-use-controls", {}, "controls")},
            "panel")},
        "screen"));

    // The twelve keys in the order of their positions, four rows of three: 1 to 9, then CLEAR, 0, ENTER.
    std::vector<UINode> keys;
    // Only 1 to 9 come from the loop, since 0 stands between CLEAR and ENTER in the last row. No
    // row elements exist: the sheet gives each key 112dp plus an 8dp margin, 120dp in all, and the
    // keypad 360dp, so exactly three fit on a line. The order of these insertions therefore
    // decides where each key appears.
    for (int digit = 1; digit <= 9; ++digit)
        keys.push_back(button("safe-key-" + std::to_string(digit), std::to_string(digit)));
    keys.push_back(button("safe-clear", "CLEAR"));
    keys.push_back(button("safe-key-0", "0"));
    keys.push_back(button("safe-confirm", "ENTER"));
    // The keypad gets its keys from the list above; the display and the status line start empty.
    // The sheet gives both of them the "denied" and "granted" colours separately.
    screens.push_back(box("safe-code",
        {box({},
            {node("h2", "safe-title", "SAFE"), node("div", "safe-code-display"), node("p", "safe-status"),
                box("safe-keypad", keys), box("safe-controls", {}, "controls")},
            "panel")},
        "screen"));

    // The chess-layout box exists to set board and piece strip side by side. The board's 416dp
    // hold eight cells of 52dp, so the two sizes must change together. The "denied" and "granted"
    // colours belong to the frame, and the status text inside inherits them.
    screens.push_back(box("chess-puzzle",
        {box({},
            {node("h2", {}, "CHESS PUZZLE"),
                box({}, {box("chess-board", {}), box("chess-piece-strip", {})}, "chess-layout"),
                box("chess-status-frame", {node("span", "chess-status")}),
                box("chess-controls", {}, "controls")},
            "panel")},
        "screen"));

    // The keyboard starts empty, but its size is fixed in the sheet: 1352dp is room for 52 white
    // keys of 25dp with a 1dp gap each. The black keys are positioned absolutely over that row.
    screens.push_back(box("piano-performance",
        {box({},
            {node("h2", {}, "PIANO"), box("piano-keyboard", {}), node("span", "piano-note-readout"),
                node("span", "piano-velocity-readout"), node("span", "piano-sustain-readout"),
                node("p", "piano-puzzle-status"), box("piano-controls", {}, "controls")},
            "panel")},
        "screen"));

    // Collected step by step because the slots come from a loop. The order of insertion is the
    // order on the screen: heading and location, slots, status, delete button, control hints.
    std::vector<UINode> save
        = {node("h2", "radio-save-title", "SAVE GAME"), node("span", "radio-save-subtitle"),
            node("span", "radio-save-location-label", "LOCATION"), node("span", "radio-save-station")};
    // Slots count from 0, giving radio-save-slot-0 to radio-save-slot-2. The sheet names slot 0 to
    // set the list off from the lines above it, so numbering from 1 would lose that gap.
    for (int slot = 0; slot < 3; ++slot)
        save.push_back(button("radio-save-slot-" + std::to_string(slot), "Empty slot"));
    save.push_back(node("p", "radio-save-status"));
    save.push_back(button("radio-save-delete", "DELETE"));
    save.push_back(box("radio-save-controls", {}, "controls"));
    screens.push_back(box("radio-save", {box({}, save, "panel")}, "screen"));

    screens.push_back(box("inspection",
        {box({},
            {node("span", "inspection-kicker"), node("h2", "inspection-title"),
                node("p", "inspection-description"), box("inspection-controls", {}, "controls")},
            "panel")},
        "screen"));

    // The emphasis paragraph has its own hidden state and appears only with "visible", so a
    // document without one leaves no gap. The ids start with "document-", apart from the inventory
    // preview's "journal-" ids, because both screens share one document.
    screens.push_back(box("document-reader",
        {box({},
            {node("h2", "document-title"), node("span", "document-subtitle"),
                box("document-scroll", {node("p", "document-body"), node("p", "document-emphasis")}),
                box("document-controls", {}, "controls")},
            "panel")},
        "screen"));

    // The project-UI section: the elements the project's HUD service may write.
    UINode projectUI = box("project-hud", {node("span", "hud-objective", {}, "objective")}, "project-hud");
    // Neither node nor box takes attributes, so they are set afterwards, quotes included. The
    // element prints as <div id="project-hud" class="project-hud" data-project-ui="1">. It lacks
    // the "screen" class, so the #project-hud rules do the hiding and showing instead.
    projectUI.attributes = "data-project-ui=\"1\"";
    // Moves the finished subtree into the list; projectUI must not be read after this.
    screens.push_back(std::move(projectUI));
    return screens;
}

} // namespace

std::string runtimeRml()
{
    // The link is a bare file name, so the text of runtimeRcss has to be found as Runtime.rcss
    // beside this page.
    std::string out
        = "<rml>\n<head>\n  <title>Sample Runtime UI</title>\n"
          "  <link type=\"text/rcss\" href=\"Runtime.rcss\"/>\n</head>\n<body id=\"runtime-ui\">\n";
    // Depth 1 puts the screens one level inside the body, whose own tags stand at the margin. The
    // loop keeps the returned list alive until it ends.
    for (const UINode& screen : runtimeScreens())
        writeNode(out, screen, 1);
    return out + "</body>\n</rml>\n";
}

// Parts are hidden by default and shown by a "visible" class that is paired with the same
// selector. A new hideable part needs both rules, and its display value goes into the visible one.
// An id outranks any number of classes, so an id rule that sets display without ".visible" would
// defeat the hiding.
std::string runtimeRcss()
{
    // A raw literal: quotes and line breaks count as written, and the first )" ends it. Sizes
    // depend on each other: an item slot takes 164dp plus two 4dp margins, 172dp, so four need
    // 688dp and fit the 700dp grid while a fifth wraps. Eight-digit colours end in their opacity,
    // so cc in #101218cc is 204 of 255, or 80%. Locked piano keys get opacity 1 back, since the
    // general .locked rule would fade them on top of their own locked colour.
    return R"(body {
  font-family: "Solvarin UI";
  font-size: 18dp;
  color: #ece4d0;
  width: 100%;
  height: 100%;
}
.screen { display: none; }
.screen.visible { display: block; }
.cinematic { position: absolute; left: 0; top: 0; width: 100%; height: 100%; background-color: #000000; }
#prompt { position: absolute; left: 40%; top: 80%; padding: 8dp 16dp; background-color: #101218cc; border-left: 3dp #b8a06a; }
.keycap { display: inline-block; padding: 2dp 8dp; margin: 0 8dp -6dp 0; border: 1dp #ece4d0; border-radius: 3dp; background-color: #ece4d01f; }
#cinematic-subtitle { position: absolute; left: 10%; top: 80%; width: 80%; text-align: center; }
#cinematic-subtitle-text { display: inline-block; padding: 8dp 20dp; font-size: 26dp; background-color: #000000b3; border-radius: 4dp; }
#menu-shell, #menu-entry { display: none; }
#menu-shell.visible, #menu-entry.visible { display: block; }
#menu-entry { position: absolute; left: 0; top: 72%; width: 100%; text-align: center; }
#menu-entry-prompt { display: inline-block; padding: 10dp 32dp; font-size: 24dp; background-color: #101218b3; border: 1dp #ece4d066; }
#menu-controls-band { position: absolute; left: 0; top: 90%; width: 100%; text-align: center; }
#menu-controls { display: inline-block; margin-top: 0; padding: 6dp 16dp; background-color: #101218b3; }
#project-hud { display: none; position: absolute; right: 3%; top: 5%; width: 36%; text-align: right; }
#project-hud.visible { display: block; }
.objective { display: inline-block; padding: 10dp 16dp; font-size: 20dp; background-color: #101218b3; border-right: 3dp #b8a06a; }
.panel { position: absolute; left: 30%; top: 20%; width: 40%; padding: 24dp; background-color: #2b303cee; }
#runtime-pause { position: absolute; left: 30%; top: 14%; width: 40%; }
#runtime-pause .panel { position: static; width: auto; }
#pause-return-confirm { margin-top: 12dp; }
h1 { font-size: 36dp; font-weight: bold; margin-bottom: 16dp; }
h2 { font-size: 26dp; font-weight: bold; margin-bottom: 12dp; }
button { display: block; padding: 8dp 16dp; margin-bottom: 8dp; background-color: #3c4354; }
button.selected { background-color: #5d6a86; }
button.unavailable { color: #80858f; background-color: #2c313c; }
.row { display: block; margin-bottom: 6dp; }
.row button { display: inline-block; margin: 0 6dp; }
.label { display: inline-block; width: 45%; padding: 8dp 0; }
.row .value { display: inline-block; width: 120dp; padding: 8dp 0; text-align: center; }
.page { display: none; }
.page.visible { display: block; }
#settings-title-index { position: absolute; right: 24dp; top: 32dp; font-size: 22dp; color: #9aa3b5; }
#runtime-settings .panel, #inventory .panel { left: 10%; top: 4%; width: 80%; padding: 20dp 24dp; }
#settings-page-graphics.visible, #settings-page-controls.visible, #items-page.visible, #documents-page.visible { display: flex; flex-wrap: wrap; }
.column { width: 48%; margin-right: 2%; }
.tabs button { display: inline-block; margin-right: 6dp; }
.tabs button.active { background-color: #5d6a86; }
.row.controller-selected { background-color: #3c435499; }
.locked { opacity: 0.45; }
#settings-metalfx-card { display: none; }
#settings-metalfx-card.visible { display: block; }
.controls { margin-top: 12dp; font-size: 14dp; }
.control-map { display: flex; flex-wrap: wrap; font-size: 16dp; }
.control-map span, .control-map b { width: 50%; padding: 3dp 0; }
.control-map b { font-weight: bold; }
#item-grid { width: 700dp; }
#item-detail, #journal-preview { width: 260dp; flex-grow: 1; margin-left: 16dp; }
#document-list { width: 45%; }
.item-slot { display: inline-block; position: relative; width: 164dp; height: 130dp; margin: 4dp; background-color: #1d2028; }
.item-slot.selected { background-color: #5d6a86; }
.item-slot.move-origin { opacity: 0.5; }
.slot-icon { position: relative; width: 160dp; height: 106dp; }
.slot-image { position: absolute; }
.slot-icon-generic, .slot-icon-ring, .slot-icon-shaft, .slot-icon-tooth { position: absolute; background-color: #b8a06a; }
.slot-icon-generic { left: 60dp; top: 33dp; width: 40dp; height: 40dp; }
.slot-icon-ring { left: 40dp; top: 40dp; width: 24dp; height: 24dp; }
.slot-icon-shaft { left: 64dp; top: 49dp; width: 50dp; height: 6dp; }
.slot-icon-tooth { left: 100dp; top: 55dp; width: 6dp; height: 10dp; }
.slot-name, .slot-count { display: inline-block; font-size: 12dp; margin-left: 6dp; }
.slot-obsolete-mark { position: absolute; right: 6dp; top: 6dp; font-size: 12dp; }
#item-detail.empty { opacity: 0.4; }
#item-actions { display: none; }
#item-actions.visible { display: block; }
#item-actions button.disabled { color: #80858f; }
.document-entry { display: block; padding: 4dp 8dp; }
.document-entry.selected { background-color: #5d6a86; }
.document-entry-index { margin-right: 8dp; }
#document-reader.terminal .panel { background-color: #0c1a12ee; color: #9fe8b0; }
.terminal-body-heading { font-weight: bold; margin-bottom: 8dp; }
.terminal-body-paragraph { margin-bottom: 8dp; }
.terminal-body-alert { padding: 6dp; border: 1dp #e8c060; margin-bottom: 8dp; }
.terminal-body-alert span { display: block; font-weight: bold; color: #e8c060; }
#document-emphasis { display: none; }
#document-emphasis.visible { display: block; }
.control-gap { display: inline-block; width: 12dp; }
#radio-save .panel, #chess-puzzle .panel { left: 20%; top: 12%; width: 60%; }
.radio-save-slot-index { display: inline-block; width: 44dp; font-weight: bold; color: #b8a06a; }
.radio-save-slot-label { display: inline-block; width: 112dp; font-size: 14dp; color: #a9a391; }
.radio-save-slot-name { display: inline-block; width: 240dp; }
.radio-save-slot-meta { display: inline-block; width: 380dp; font-size: 14dp; color: #c9c2b0; }
#radio-save-subtitle { display: block; margin-bottom: 6dp; color: #c9c2b0; }
#radio-save-location-label { display: inline-block; margin-right: 10dp; font-size: 14dp; color: #a9a391; }
#radio-save-station { display: inline-block; color: #b8a06a; }
#radio-save-slot-0 { margin-top: 12dp; }
#radio-save .panel button { position: relative; }
.radio-save-slot-mark { position: absolute; right: 16dp; top: 8dp; }
button.empty .radio-save-slot-name, button.empty .radio-save-slot-meta { color: #80858f; }
button.damaged .radio-save-slot-name, button.damaged .radio-save-slot-meta { color: #e8c060; }
#radio-save-status.unavailable { color: #e8c060; }
#radio-save-delete.disabled { color: #80858f; }
#radio-save-delete.armed { background-color: #8a3a32; }
.chess-layout { display: flex; flex-direction: row; }
#chess-board { width: 416dp; margin-right: 24dp; border: 2dp #b8a06a; }
.chess-row { display: block; height: 52dp; }
.chess-cell { display: inline-block; position: relative; width: 52dp; height: 52dp; }
.chess-cell.light { background-color: #d9cdb0; }
.chess-cell.dark { background-color: #6b5a45; }
.chess-cell.cursor { background-color: #5d86a6; }
.chess-cell.selected-piece { background-color: #b8a06a; }
.chess-board-piece { position: absolute; left: 4dp; top: 4dp; width: 44dp; height: 44dp; }
.chess-board-token { position: absolute; left: 8dp; top: 8dp; width: 36dp; height: 36dp; border-radius: 18dp; background-color: #ece4d0; color: #1d2028; text-align: center; font-weight: bold; }
.chess-board-token.black { background-color: #1d2028; color: #ece4d0; }
.chess-reticle { position: absolute; left: 6dp; top: 6dp; width: 36dp; height: 36dp; border: 2dp #ece4d0; }
#chess-piece-strip { flex-grow: 1; }
.chess-piece-option { display: block; position: relative; height: 64dp; margin-bottom: 8dp; padding: 6dp; background-color: #1d2028; }
.chess-piece-option.selected { background-color: #5d6a86; }
.chess-piece-number { position: absolute; left: 8dp; top: 8dp; font-weight: bold; color: #b8a06a; }
.chess-piece-visual { position: absolute; left: 44dp; top: 6dp; width: 52dp; height: 52dp; }
.chess-piece-icon { width: 52dp; height: 52dp; }
.chess-piece-monogram { width: 44dp; height: 44dp; border-radius: 22dp; background-color: #ece4d0; color: #1d2028; text-align: center; font-weight: bold; }
.chess-piece-monogram.black { background-color: #1d2028; color: #ece4d0; }
.chess-piece-name { position: absolute; left: 108dp; top: 8dp; }
.chess-piece-state { position: absolute; left: 108dp; top: 34dp; font-size: 14dp; color: #a9a391; }
.chess-reserve-empty { color: #80858f; }
#chess-status-frame { margin-top: 12dp; padding: 8dp 12dp; background-color: #1d2028; }
#chess-status-frame.denied { color: #e8c060; }
#chess-status-frame.granted { color: #9fe8b0; }
#quick-use-drawer { left: auto; right: 4.5%; top: 16%; width: 32%; }
.quick-item-slot { display: inline-block; position: relative; width: 118dp; height: 92dp; margin: 0 8dp 8dp 0; background-color: #1d2028; }
.quick-item-slot.selected { background-color: #5d6a86; }
.quick-item-slot.empty-slot { opacity: 0.5; }
.quick-slot-icon { position: relative; width: 118dp; height: 74dp; }
.quick-slot-image { position: absolute; }
.quick-slot-icon .slot-icon-generic { left: 39dp; top: 17dp; }
.quick-slot-icon .slot-icon-ring { left: 21dp; top: 25dp; }
.quick-slot-icon .slot-icon-shaft { left: 45dp; top: 34dp; }
.quick-slot-icon .slot-icon-tooth { left: 81dp; top: 40dp; }
.quick-slot-count { position: absolute; right: 6dp; bottom: 4dp; font-size: 12dp; }
#quick-use-name { display: block; font-weight: bold; margin-top: 4dp; }
#quick-use-status { margin-bottom: 12dp; color: #c9c2b0; }
#quick-use-confirm.disabled { color: #80858f; }
#safe-code .panel { left: 37%; width: 26%; }
#safe-code-display { padding: 8dp 0; margin-bottom: 8dp; font-size: 40dp; white-space: pre; text-align: center; background-color: #1d2028; }
#safe-status { margin-bottom: 12dp; text-align: center; }
#safe-code-display.denied, #safe-status.denied { color: #e8c060; }
#safe-code-display.granted, #safe-status.granted { color: #9fe8b0; }
#safe-keypad { display: flex; flex-wrap: wrap; width: 360dp; margin: 0 auto; }
#safe-keypad button { width: 112dp; margin: 0 8dp 8dp 0; padding: 14dp 0; font-size: 24dp; text-align: center; }
#piano-performance .panel { left: 6%; top: 18%; width: 88%; }
#piano-keyboard { position: relative; width: 1352dp; height: 200dp; margin: 0 auto 16dp auto; }
.piano-white-row { display: flex; }
.piano-white-key { position: relative; width: 25dp; height: 200dp; margin-right: 1dp; background-color: #ece4d0; }
.piano-black-row { position: absolute; left: 0; top: 0; }
.piano-black-key { position: absolute; top: 0; width: 18dp; height: 124dp; background-color: #1d2028; }
#piano-keyboard .locked { opacity: 1; }
.piano-white-key.locked { background-color: #8f8a7d; }
.piano-black-key.locked { background-color: #4a4f5c; }
.piano-white-key.selected, .piano-black-key.selected { background-color: #b8a06a; }
.piano-key-label { position: absolute; left: 0; bottom: 6dp; width: 100%; font-size: 11dp; text-align: center; color: #4a4f5c; }
.piano-key-label.black { display: none; }
.selected .piano-key-label { color: #1d2028; font-weight: bold; }
#piano-note-readout { font-size: 26dp; font-weight: bold; margin-right: 24dp; color: #b8a06a; }
#piano-velocity-readout, #piano-sustain-readout { margin-right: 24dp; }
#piano-sustain-readout.active { color: #9fe8b0; }
)";
}

// Turkish for each fixed English text of the screens.
std::string runtimeTrJson()
{
    // Each key must equal the English text exactly, case included: "PAUSE" and "PAUSED" are
    // separate entries. A text used in several places has one translation, so "USE" serves both
    // the inventory and the quick-use screen. Key names that stay the same, such as "W A S D", map
    // to themselves. The sorted order only helps reading, as the json object sorts its keys
    // anyway.
    const std::pair<const char*, const char*> entries[] = {
        {"ACCESSIBILITY", "ERİŞİLEBİLİRLİK"},
        {"AUDIO", "SES"},
        {"Ambient occlusion", "Ortam örtmesi"},
        {"Anisotropic filtering", "Anizotropik filtreleme"},
        {"Anti-aliasing", "Kenar yumuşatma"},
        {"BACK", "GERİ"},
        {"Bloom", "Parlama"},
        {"CANCEL", "İPTAL"},
        {"CHESS PUZZLE", "SATRANÇ BULMACASI"},
        {"CLEAR", "TEMİZLE"},
        {"CONFIRM / BACK", "ONAYLA / GERİ"},
        {"CONTINUE", "DEVAM"},
        {"CONTROLS", "KONTROLLER"},
        {"Chromatic aberration", "Renk sapması"},
        {"DELETE", "SİL"},
        {"DISCARD", "AT"},
        {"DISPLAY", "EKRAN"},
        {"DOCUMENTS", "BELGELER"},
        {"Depth of field", "Alan derinliği"},
        {"ENTER", "GİR"},
        {"ENTER / ESCAPE", "ENTER / ESC"},
        {"ESCAPE", "ESC"},
        {"EXAMINE", "İNCELE"},
        {"Edge smoothing", "Kenar düzeltme"},
        {"Effects volume", "Efekt sesi"},
        {"Empty slot", "Boş yuva"},
        {"FIRE", "ATEŞ"},
        {"Film grain", "Film greni"},
        {"Fog", "Sis"},
        {"Fog quality", "Sis kalitesi"},
        {"GRAPHICS", "GRAFİK"},
        {"Gamepad", "Oyun kumandası"},
        {"Gamepad sensitivity", "Kumanda hassasiyeti"},
        {"HOLD RIGHT BUTTON + MOUSE", "SAĞ TUŞ BASILI + FARE"},
        {"I / TAB", "I / TAB"},
        {"INTERACT / TAKE", "ETKİLEŞİM / AL"},
        {"INVENTORY", "ENVANTER"},
        {"ITEMS", "EŞYALAR"},
        {"Interact", "Etkileşim"},
        {"Invert gamepad", "Kumandayı ters çevir"},
        {"Invert mouse", "Fareyi ters çevir"},
        {"JUMP", "ZIPLA"},
        {"KEYBOARD AND MOUSE", "KLAVYE VE FARE"},
        {"LEFT BUTTON", "SOL TUŞ"},
        {"LOAD GAME", "OYUN YÜKLE"},
        {"LOCATION", "KONUM"},
        {"LOOK", "BAKIŞ"},
        {"Language", "Dil"},
        {"MAIN MENU", "ANA MENÜ"},
        {"MAP", "HARİTA"},
        {"MOVE", "TAŞI"},
        {"Master volume", "Ana ses"},
        {"Motion blur", "Hareket bulanıklığı"},
        {"Mouse sensitivity", "Fare hassasiyeti"},
        {"Music volume", "Müzik sesi"},
        {"NEW GAME", "YENİ OYUN"},
        {"PAUSE", "DURAKLAT"},
        {"PAUSED", "DURAKLATILDI"},
        {"PIANO", "PİYANO"},
        {"PRESS ANY KEY", "BİR TUŞA BASIN"},
        {"Post-processing", "Son işleme"},
        {"QUICK USE", "HIZLI KULLANIM"},
        {"QUIT", "ÇIKIŞ"},
        {"Quality preset", "Kalite ön ayarı"},
        {"RELOAD", "DOLDUR"},
        {"RESUME", "DEVAM ET"},
        {"RETURN", "DÖN"},
        {"RUN / CROUCH", "KOŞ / EĞİL"},
        {"Reflection quality", "Yansıma kalitesi"},
        {"Render scale", "İşleme ölçeği"},
        {"Resolution", "Çözünürlük"},
        {"Return to the main menu?", "Ana menüye dönülsün mü?"},
        {"SAFE", "KASA"},
        {"SAMPLE PROJECT", "ÖRNEK PROJE"},
        {"SAVE GAME", "OYUNU KAYDET"},
        {"SETTINGS", "AYARLAR"},
        {"SHIFT / CTRL", "SHIFT / CTRL"},
        {"SPACE", "BOŞLUK"},
        {"Screen-space reflections", "Ekran alanı yansımaları"},
        {"Shadow quality", "Gölge kalitesi"},
        {"Shadow resolution", "Gölge çözünürlüğü"},
        {"Subtitles", "Altyazılar"},
        {"TOGGLE AIM (THIRD PERSON)", "NİŞAN (3. ŞAHIS)"},
        {"Temporal", "Zamansal"},
        {"Texture quality", "Doku kalitesi"},
        {"Texture quality applies at the next scene load.",
            "Doku kalitesi bir sonraki sahne yüklemesinde uygulanır."},
        {"USE", "KULLAN"},
        {"Upscaling", "Ölçek büyütme"},
        {"Upscaling renders fewer pixels and sharpens the result.",
            "Ölçek büyütme daha az piksel çizer ve sonucu keskinleştirir."},
        {"Vignette", "Vinyet"},
        {"W A S D", "W A S D"},
        {"WALK", "YÜRÜ"},
    };
    // Starts as an object, because a default json value is null and would print as null if there
    // were no entries.
    nlohmann::json table = nlohmann::json::object();
    // Assigning through the key means that a repeated English text would not fail; its last
    // translation would silently win.
    for (const auto& [english, turkish] : entries)
        table[english] = turkish;
    // The inner pair of braces makes one member, so the result is an object whose "translations"
    // holds the table. dump(2) indents by two spaces and adds no final newline, hence the "\n". It
    // writes the Turkish letters as UTF-8 and throws on invalid UTF-8, so this source must be
    // saved and compiled as UTF-8.
    return nlohmann::json {{"translations", table}}.dump(2) + "\n";
}

// Two chained quests, the cellar box their objectives point at, a discovery trigger by the well, and the
// Interactions scene's quest, started by its Player and completed by opening its door.
std::string questsJson()
{
    // Written by hand as JSON, so nothing here checks its commas and quotes. Ids are repeated as
    // plain strings: "Cellar" is in two mapLocations lists, in the variant's target
    // SampleGame.Key@Cellar and in the location itself, and all must change together.
    // SampleGame.OpenDoor has no autoStart, unlike the other two quests. Both door objectives use
    // door.opened but different targets, CellarDoor and SampleGame.Door. Half extents reach both
    // ways from the center, so the cellar spans x -3 to 3, y -2 to 2 and z 7 to 13, clear of the
    // well's radius of 2 around x 10.
    return R"({
  "quests": [
    {
      "id": "SampleGame.FindKey",
      "title": "Find the key",
      "autoStart": true,
      "notifyOnComplete": true,
      "objectives": [
        {"id": "TakeKey", "title": "Take the key from the cellar", "event": "item.acquired",
         "target": "SampleGame.Key", "mapLocations": ["Cellar"], "notifyOnComplete": true}
      ]
    },
    {
      "id": "SampleGame.Escape",
      "title": "Escape",
      "autoStart": true,
      "notifyOnComplete": true,
      "prerequisites": ["SampleGame.FindKey"],
      "objectives": [
        {"id": "OpenDoor", "title": "Open the door", "event": "door.opened", "target": "CellarDoor",
         "notifyOnComplete": true,
         "variants": [
           {"title": "Leave through the cellar",
            "conditions": [{"event": "item.acquired_at", "target": "SampleGame.Key@Cellar"}],
            "mapLocations": ["Cellar"]}
         ]}
      ]
    },
    {
      "id": "SampleGame.OpenDoor",
      "title": "Open the cellar door",
      "notifyOnComplete": true,
      "objectives": [
        {"id": "Unlock", "title": "Unlock the cellar door with its key", "event": "door.opened",
         "target": "SampleGame.Door"}
      ]
    }
  ],
  "mapLocations": [
    {"id": "Cellar", "center": [0, 0, 10], "halfExtents": [3, 2, 3]}
  ],
  "discoveryTriggers": [
    {"event": "location.discovered", "target": "Well", "center": [10, 0, 0], "radius": 2}
  ]
}
)";
}

} // namespace SampleKit
