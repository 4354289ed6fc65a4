/*
 * Checks the document bar, the symbols, the theme and the settings store separately, on the shared
 * test application and without an engine. The bar test changes the editor state, rebuilds the bar
 * by hand and flushes deferred deletes before looking widgets up by object name. The symbol and
 * theme tests judge font metrics and rendered pixels, and the settings test writes to a file in a
 * temporary folder.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/FontChecks.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Support/TempFolder.h"
#include "Widgets/Shell/EditorDocumentBar.h"
#include "Widgets/Kit/EditorSymbols.h"
#include "Widgets/Kit/EditorTheme.h"
#include "Widgets/State/QtEditorSeams.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;

namespace {

// Returns null when the bar has no such tab, so callers assert on the result before looking inside
// it.
QWidget* tab(QWidget& bar, const char* raw)
{
    return bar.findChild<QWidget*>(QString("tab_") + raw);
}

} // namespace

TEST(EditorDocumentBar, SceneNameOnlyForWorldNoCloseOnWorldNoExperimentsWithoutSpatialTools)
{
    widgetTestApp();
    ModelFixture f;
    EditorState& e = f.make();
    e.sceneName.set("Main");
    EditorDocumentBar bar(e);
    // World is opened last and is therefore the active document at the rebuild, which is what
    // makes the scene name appear.
    e.openDocument(EditorDocument::Build);
    e.openDocument(EditorDocument::World);
    bar.rebuild();
    ASSERT_TRUE(tab(bar, "world"));
    ASSERT_TRUE(tab(bar, "build"));
    EXPECT_FALSE(tab(bar, "world")->findChild<QToolButton*>("close"));
    EXPECT_TRUE(tab(bar, "build")->findChild<QToolButton*>("close"));
    auto* name = bar.findChild<QLabel*>("sceneName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Main");

    e.openDocument(EditorDocument::Build);
    bar.rebuild();
    // Widgets removed with deleteLater stay in the object tree until this event is delivered, so
    // the old label could still be found by name.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bar.findChild<QLabel*>("sceneName"));

    // The button is looked up on each call, because a rebuild may replace it together with its
    // menu. Qt writes a literal ampersand as "&&", so "Build && Bake" is turned back into "Build &
    // Bake".
    auto menuTitles = [&] {
        QStringList titles;
        for (QAction* a : bar.findChild<QToolButton*>("add")->menu()->actions())
            titles << a->text().replace("&&", "&");
        return titles;
    };
    EXPECT_FALSE(menuTitles().contains("Experiments"));
    EXPECT_TRUE(menuTitles().contains("Build & Bake"));
    e.spatialEnabled.set(true);
    bar.rebuild();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menuTitles().contains("Experiments"));

    // Clicking a tab's close button closes it through the model.
    tab(bar, "build")->findChild<QToolButton*>("close")->click();
    // Build was the active document, so closing it must hand the activity back to World.
    EXPECT_EQ(e.activeDocument(), EditorDocument::World);
}

TEST(EditorSymbols, EveryGlyphIsDrawnByTheFontIconsUse)
{
    widgetTestApp();
    // Icons are painted without fallback fonts, so a glyph the font lacks shows as an empty box.
    const QFontMetrics metrics(QFont("DejaVu Sans"));
    for (std::string_view name : EditorSymbols::names()) {
        SCOPED_TRACE(std::string(name));
        // A glyph may hold several code points, and UCS-4 keeps those beyond 16 bits whole, so
        // each is tested by itself.
        for (char32_t c : EditorSymbols::glyph(name).toUcs4())
            EXPECT_TRUE(metrics.inFontUcs4(c)) << std::hex << static_cast<uint32_t>(c);
    }
}

// The Source list's file symbol is a page with lines of text on it, not the empty box of an upright rectangle.
TEST(EditorSymbols, TheTextDocumentIconHasInkInsideItsOutline)
{
    widgetTestApp();
    const QImage image = EditorSymbols::icon("doc.text", Qt::white, 16).pixmap(32, 32).toImage();
    ASSERT_FALSE(image.isNull());
    int inside = 0, all = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool ink = qAlpha(image.pixel(x, y)) > 128;
            all += ink;
            // In a 32 by 32 image this window is x 12 to 19 and y 13 to 25, well inside the page's
            // outline, so the outline's own ink does not count.
            inside += ink && x > image.width() * 0.35 && x < image.width() * 0.6 && y > image.height() * 0.4
                && y < image.height() * 0.8;
        }
    EXPECT_GT(all, 40);
    EXPECT_GT(inside, 4) << "no lines of text inside the page";
}

TEST(EditorTheme, FontsColoursAndAFlatSectionSurface)
{
    widgetTestApp();
    EXPECT_DOUBLE_EQ(EditorTheme::fontBody().pointSizeF(), 11.0);
    EXPECT_DOUBLE_EQ(EditorTheme::fontMono().pointSizeF(), 10.5);
    EXPECT_DOUBLE_EQ(EditorTheme::fontHero().pointSizeF(), 18.0);
    EXPECT_EQ(EditorTheme::fontHero().weight(), QFont::Bold);
    EXPECT_TRUE(isMonospaced(EditorTheme::fontMono()));

    QImage image(40, 30, QImage::Format_ARGB32);
    // Red makes any pixel that the surface leaves unpainted fail the comparison.
    image.fill(Qt::red);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        EditorTheme::drawSurface(painter, QRectF(0, 0, 40, 30), 0, EditorTheme::Surface::Section);
    }
    // As bytes this is about 32, 35, 42; the tolerance of 1 allows for rounding. Points at
    // different heights must all match, which rules out a gradient.
    const QColor expected = QColor::fromRgbF(0.125f, 0.138f, 0.165f);
    for (QPoint p : {QPoint(20, 15), QPoint(5, 25), QPoint(35, 3)}) {
        const QColor c = image.pixelColor(p);
        EXPECT_NEAR(c.red(), expected.red(), 1);
        EXPECT_NEAR(c.green(), expected.green(), 1);
        EXPECT_NEAR(c.blue(), expected.blue(), 1);
    }
    EXPECT_EQ(EditorTheme::accent(), QColor::fromRgbF(0.27f, 0.62f, 0.98f));
}

TEST(QtEditorSettings, ForeignValuesReadAsNoneAndBytesRoundTrip)
{
    widgetTestApp();
    TempFolder temp;
    QtEditorSettings settings(QString::fromStdString(temp / "s.ini"));
    settings.setString("a", "3840 x 2160");
    settings.setBool("flag", true);
    // The length is given because the data holds a zero byte; without it the string would end
    // after three of its seven bytes.
    settings.setBytes("recent", std::string("[1,\0,2]", 7));
    EXPECT_EQ(settings.stringValue("a"), "3840 x 2160");
    EXPECT_EQ(settings.boolValue("flag"), true);
    EXPECT_EQ(settings.bytesValue("recent"), std::string("[1,\0,2]", 7));
    // "a" holds text, so reading it as another type must yield no value, just as a missing key
    // does.
    EXPECT_FALSE(settings.boolValue("a"));
    EXPECT_FALSE(settings.bytesValue("a"));
    EXPECT_FALSE(settings.stringValue("missing"));
}
