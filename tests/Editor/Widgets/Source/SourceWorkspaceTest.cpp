/*
 * Drives the source editor through synthetic key presses and clicks, then compares widgets, editor
 * state and files on disk. The first test runs a whole window over a temporary project, while the
 * other two build a bare NativeSourceText on the fake scheduler. Nothing in that view is expected
 * to happen by itself: a test changes the text, advances the fake clock where a delay matters, and
 * drains the scheduler before it checks. Colouring is tested twice, once as pure analysis of a
 * string and once as formats on the text layout.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/IdleViewServices.h"
#include "Editor/Widgets/Kit/ScreenTestSupport.h"
#include "Support/TempFolder.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Widgets/Shell/EditorKeyboardRouter.h"
#include "Widgets/Shell/EditorMainWindow.h"
#include "Widgets/Source/NativeSourceText.h"
#include "Widgets/Source/SourceWorkspace.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>


using namespace Solvarin;
using namespace Solvarin::Testing;
namespace fs = std::filesystem;

namespace {

/// The colour kind drawn at `position` (-1 plain).
QColor colourAt(QPlainTextEdit* edit, int position)
{
    // Format ranges count from the start of their block, so the document position is first turned
    // into an offset within the block.
    const QTextBlock block = edit->document()->findBlock(position);
    const int offset = position - block.position();
    // Stays an invalid QColor when no range covers the position, which callers test with
    // isValid(). Where ranges overlap, the last one wins.
    QColor found;
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (offset >= range.start && offset < range.start + range.length)
            found = range.format.foreground().color();
    return found;
}

} // namespace

TEST(SourceWorkspaceScreen, TypingMarksUnsavedCtrlSSavesAndCtrlFOpensTheFindBar)
{
    QApplication& application = widgetTestApp();
    TempFolder temp;
    const fs::path root = temp.path() / "Game";
    fs::create_directories(root / "Source");
    writeFile((root / "Source/Player.cpp").string(), "int a;\n");
    writeFile((root / "Source/other.py").string(), "x = 1\n");
    ModelFixture f;
    EditorState& e = f.make();
    e.projectRootURL.set(root);
    e.hasProject.set(true);
    IdleViewServices views; // the World document's viewports start no engine
    EditorMainWindow window(e);
    EditorKeyboardRouter router(e, &window);
    // A filter on the application sees key events before the widget they are sent to, so the
    // router takes part in the Ctrl shortcuts below. It comes off again at the end because the
    // application object is shared and the router is local.
    application.installEventFilter(&router);
    e.openDocument(EditorDocument::Source);
    window.show();
    settleScreens(f);
    // The cast is unchecked: the assertion after it catches a null view, not one of another type.
    auto* source = static_cast<SourceWorkspace*>(window.documentView(EditorDocument::Source));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->findChild<QLabel*>("title")->text(), "Gameplay & agent source");
    // Rows are matched by the end of their text, so whatever precedes the path does not matter,
    // and the .py file gives the search a second row to pass over.
    QPushButton* player = nullptr;
    for (QPushButton* row : source->findChildren<QPushButton*>("sourceFile"))
        if (row->text().endsWith("Source/Player.cpp"))
            player = row;
    ASSERT_TRUE(player);
    player->click();
    settleScreens(f);
    EXPECT_EQ(source->findChild<QLabel*>("title")->text(), "Player.cpp");
    QPlainTextEdit* edit = source->textView()->editor();
    EXPECT_EQ(edit->toPlainText(), "int a;\n");
    EXPECT_FALSE(source->findChild<QLabel*>("unsavedDot")->isVisibleTo(source));

    edit->setFocus();
    // Ctrl+End puts the cursor after the final newline, so the typed x becomes a second line and
    // the saved file reads "int a;\nx".
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(edit, "x");
    settleScreens(f);
    EXPECT_TRUE(source->findChild<QLabel*>("unsavedDot")->isVisibleTo(source));
    EXPECT_TRUE(source->findChild<QLabel*>("unsaved")->isVisibleTo(source));
    EXPECT_TRUE(e.sourceHasUnsavedChanges());
    EXPECT_TRUE(e.sourceCanUndo());
    // Building is held back while the buffer differs from the file, whereas Save becomes
    // available.
    EXPECT_FALSE(source->findChild<QPushButton*>("buildCpp")->isEnabled());
    EXPECT_TRUE(source->findChild<QPushButton*>("save")->isEnabled());

    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    settleScreens(f);
    EXPECT_EQ(readFile((root / "Source/Player.cpp").string()), "int a;\nx");
    EXPECT_FALSE(e.sourceHasUnsavedChanges());
    EXPECT_EQ(source->findChild<QLabel*>("status")->text(), "Saved Player.cpp");

    EXPECT_FALSE(source->textView()->findBar()->isVisibleTo(source));
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    settleScreens(f);
    EXPECT_TRUE(source->textView()->findBar()->isVisibleTo(source));
    // With the bar already open, the button must leave it open; a plain toggle would hide it here.
    source->findChild<QPushButton*>("findInFile")->click();
    settleScreens(f);
    EXPECT_TRUE(source->textView()->findBar()->isVisibleTo(source));

    // The editor's discard request restores the saved text without asking.
    QTest::keyClicks(edit, "yz");
    settleScreens(f);
    // The request is a counter, so adding one gives a new value each time and a repeated discard
    // is still seen as a change.
    e.sourceDiscardRequest.set(e.sourceDiscardRequest() + 1);
    settleScreens(f);
    EXPECT_EQ(edit->toPlainText(), "int a;\nx");
    EXPECT_TRUE(f.dialogs.alerts.empty());
    application.removeEventFilter(&router);
}

TEST(NativeSourceText, OnePassAfterTypingStopsRulesByLanguageLimitUndoAndLineNumbers)
{
    widgetTestApp();
    ModelFixture f;
    NativeSourceText view(f.scheduler);
    view.resize(600, 400);
    view.show();
    int undoReports = 0;
    std::pair<bool, bool> lastUndo;
    view.onUndoStatus = [&](bool u, bool r) {
        ++undoReports;
        lastUndo = {u, r};
    };
    view.setText("a\nb");
    f.scheduler.drain();
    f.scheduler.advance(NativeSourceText::kColourDelay);
    f.scheduler.drain();
    EXPECT_EQ(view.colouringPasses(), 1);
    EXPECT_EQ(view.lineNumberAt(0), 1);
    EXPECT_EQ(view.lineNumberAt(2), 2);
    EXPECT_EQ(lastUndo, (std::pair {false, false})); // a new buffer has no undo history

    // Ten keystrokes 50 ms apart: one pass, 120 ms after the last.
    view.editor()->setFocus();
    // The clock moves 0.05 s after each key, less than the delay, so each key must restart the
    // wait. After the loop 0.05 s have passed since the last key; adding 0.069 gives 0.119, still
    // too early, and 0.002 more gives 0.121, which triggers the second pass.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(view.editor(), Qt::Key_Z);
        f.scheduler.advance(0.05);
        f.scheduler.drain();
    }
    EXPECT_EQ(view.colouringPasses(), 1);
    f.scheduler.advance(0.069);
    f.scheduler.drain();
    EXPECT_EQ(view.colouringPasses(), 1);
    f.scheduler.advance(0.002);
    f.scheduler.drain();
    EXPECT_EQ(view.colouringPasses(), 2);
    EXPECT_TRUE(lastUndo.first);
    // Replacing the text starts a new buffer, so the undo steps from the typing above must be
    // gone.
    view.setText("fresh");
    f.scheduler.drain();
    EXPECT_EQ(lastUndo, (std::pair {false, false}));

    // Rules: tokens by kind at given text positions.
    struct Case {
        const char* language;
        QString text;
        int position;
        int kind; // -1 none
    };
    // The expected kinds follow from the rows: 0 is a keyword, 1 a number, 2 a string and 3 a
    // comment. Position 6 of the block comment lies on its second line, so comments must span
    // lines. "integer" stays plain because keywords match whole words, and position 4 of the
    // quoted text is a comment because that token comes after the string token.
    const Case cases[] = {{"py", "# note", 2, 3}, {"py", "// note", 3, -1}, {"cpp", "# note", 2, -1}, {"", "// note", 3, 3},
        {"cpp", "/* a\nb */", 6, 3}, {"cpp", "x = 1.5f;", 4, 1}, {"cpp", "10u", 0, 1}, {"cpp", "0x1F", 3, -1},
        {"cpp", "int x", 0, 0}, {"cpp", "integer", 0, -1}, {"cpp", "\"a // b\"", 1, 2}, {"cpp", "\"a // b\"", 4, 3},
        {"cpp", "'if'", 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " @" + std::to_string(c.position));
        const SourceAnalysis analysis = SourceHighlighter::analyse(c.text, c.language);
        int kind = -1;
        for (const SourceToken& t : analysis.tokens)
            if (c.position >= t.location && c.position < t.location + t.length)
                kind = t.kind; // later tokens win
        EXPECT_EQ(kind, c.kind);
    }
    // Text of exactly the limit is still coloured. Adding a newline and a digit exceeds it: tokens
    // are dropped but line starts are kept, since line numbers still need them. The newline sits
    // at index kColourLimit, so the second line starts one further on.
    const QString limit(SourceHighlighter::kColourLimit, QLatin1Char('1'));
    EXPECT_FALSE(SourceHighlighter::analyse(limit, "cpp").tokens.empty());
    const SourceAnalysis over = SourceHighlighter::analyse(limit + "\n1", "cpp");
    EXPECT_TRUE(over.tokens.empty());
    EXPECT_EQ(over.lineStarts, (std::vector<int> {0, SourceHighlighter::kColourLimit + 1}));

    // Colours land on the layout, not in the undo history.
    view.setLanguage("cpp");
    view.setText("int x; // c");
    f.scheduler.drain();
    f.scheduler.advance(NativeSourceText::kColourDelay);
    f.scheduler.drain();
    // Position 0 is in the keyword, 9 is the space inside the comment, and 4 is the plain x, which
    // must carry no colour.
    EXPECT_TRUE(colourAt(view.editor(), 0).isValid());
    EXPECT_TRUE(colourAt(view.editor(), 9).isValid());
    EXPECT_FALSE(colourAt(view.editor(), 4).isValid());
    EXPECT_FALSE(view.editor()->document()->isUndoAvailable());
}

TEST(NativeSourceText, TheTextSitsFourteenPointsInFromTheSidesAndSixteenFromTopAndBottom)
{
    widgetTestApp();
    ModelFixture f;
    NativeSourceText view(f.scheduler);
    view.resize(600, 400);
    view.show();
    QStringList lines;
    // Two hundred lines overflow the height, and the 300 extra letters on the last one overflow
    // the width, so both directions can scroll.
    for (int i = 0; i < 200; ++i)
        lines << QString("line %1 ").arg(i) + QString(i == 199 ? 300 : 0, QLatin1Char('x'));
    view.setText(lines.join('\n'));
    f.scheduler.drain();
    QApplication::processEvents();
    QPlainTextEdit* edit = view.editor();
    // Caret rectangles in the text area's coordinates: its left edge is the ruler's right edge.
    const auto caret = [&](int position) {
        // cursorRect() answers in viewport coordinates. Mapping to the editor and subtracting the
        // contents origin keeps the viewport's own margins in the result, and those are part of
        // the inset being measured.
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        const QRect r = edit->cursorRect(cursor);
        return QRect(edit->viewport()->mapTo(edit, r.topLeft()) - edit->contentsRect().topLeft(), r.size());
    };
    const QRect area(QPoint(0, 0), edit->contentsRect().size());
    EXPECT_EQ(caret(0).left(), NativeSourceText::kRulerWidth + NativeSourceText::kInsetX);
    EXPECT_EQ(caret(0).top(), NativeSourceText::kInsetY);
    QDir().mkpath(SOLVARIN_BINARY_DIR "/test-output/editor");
    view.grab().toImage().save(SOLVARIN_BINARY_DIR "/test-output/editor/source_text_inset.png");
    // Scrolled to the end both ways, the last character ends the inset away from the right edge; scrolling
    // goes by whole lines, so the bottom keeps at least the inset.
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    edit->horizontalScrollBar()->setValue(edit->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    // characterCount() includes the closing paragraph separator, so one less is the position after
    // the last visible character.
    const int last = edit->document()->characterCount() - 1;
    // A visible scroll bar covers part of the area, so its size is taken off before the inset is
    // measured; a hidden one counts as zero.
    const int scrollBars = edit->verticalScrollBar()->isVisible() ? edit->verticalScrollBar()->width() : 0;
    const int bar = edit->horizontalScrollBar()->isVisible() ? edit->horizontalScrollBar()->height() : 0;
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge below
    // it.
    EXPECT_GE(area.height() - bar - (caret(last).bottom() + 1), NativeSourceText::kInsetY);
    EXPECT_NEAR(area.width() - scrollBars - caret(last).left(), NativeSourceText::kInsetX, 1);
}
