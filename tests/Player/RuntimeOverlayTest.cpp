/*
 * Checks how the player's launch card sizes, wraps and places itself, measuring real widgets in a
 * window that is shown but kept off the screen. LaunchLayer builds window, card and button, then
 * runs the event loop once, so a test can read final geometry as soon as the constructor returns.
 * Card geometry is in window coordinates, while the message lines are in the card's own, which is
 * why they are compared with the card's width and padding.
 */
#include "Player/RuntimeOverlay.h"

#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Solvarin;

namespace {

/// The play window's launch layer at the player's minimum window size.
struct LaunchLayer {
    // Declared first because members are built in this order and a QWidget needs the QApplication
    // to exist.
    QApplication& application = Testing::widgetTestApp();
    QWidget window;
    // Parented to the window, which deletes the card and the button with itself.
    RuntimeOverlay* card = new RuntimeOverlay(&window);
    QPushButton* button = new QPushButton(QString::fromUtf8("Open Project\u2026"), &window);

    explicit LaunchLayer(const QString& message, QSize size = QSize(960, 540))
    {
        layOutRuntimeOverlay(window, *card, *button);
        card->setTitle("Solvarin Player");
        card->setMessage(message);
        window.resize(size);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        // Delivers the queued layout requests; without it the geometry could still be that from
        // before the layout.
        QApplication::processEvents();
    }
};

} // namespace

TEST(RuntimeOverlay, TheMessageIsThirteenPointsMediumWeight)
{
    Testing::widgetTestApp();
    RuntimeOverlay card;
    EXPECT_DOUBLE_EQ(card.messageFont().pointSizeF(), 13.0);
    EXPECT_EQ(card.messageFont().weight(), QFont::Medium);
}

TEST(RuntimeOverlay, AMessageWiderThanTheWindowWrapsInsideItWithCentredLines)
{
    // A project folder with a 120-character name: one word longer than any line.
    const QString folder = "/home/player/Games/" + QString(120, QLatin1Char('n'));
    struct Case {
        const char* name;
        QString message;
        bool wraps;
    };
    const Case cases[] = {
        {"short", "Startup scene is missing.", false},
        {"long path", "Project not found: " + folder + "/Project.sproj", true},
        {"long words", QString("The startup scene could not be loaded because ").repeated(4), true},
        {"two lines", "First line\nSecond line", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchLayer layer(c.message);
        EXPECT_EQ(layer.window.size(), QSize(960, 540)) << "the card's minimum does not stretch the window";
        const QRect card = layer.card->geometry();
        EXPECT_TRUE(layer.window.rect().contains(card))
            << card.x() << "," << card.y() << " " << card.width() << "x" << card.height();
        // Centred, and the button 12 points under the card.
        EXPECT_LE(std::abs(card.center().x() - layer.window.rect().center().x()), 1);
        // QRect::bottom() is top + height - 1: a card at y 200 with height 100 has bottom() 299,
        // so the first row below it is 300.
        EXPECT_EQ(layer.button->geometry().top(), card.bottom() + 1 + RuntimeOverlay::kSpacing);
        const std::vector<QRectF> lines = layer.card->messageLines();
        // With no lines the loop below would pass without checking anything.
        ASSERT_FALSE(lines.empty());
        const double left = RuntimeOverlay::kPaddingX, right = card.width() - RuntimeOverlay::kPaddingX;
        for (const QRectF& line : lines) {
            EXPECT_GE(line.left(), left - 0.5);
            EXPECT_LE(line.right(), right + 0.5);
            EXPECT_NEAR(line.center().x(), card.width() / 2.0, 1.0);
            EXPECT_LE(line.bottom(), card.height() - RuntimeOverlay::kPaddingY + 0.5);
        }
        // Explicit breaks give a floor for the line count: one newline makes two paragraphs, so a
        // third line could come from wrapping alone.
        const size_t paragraphs = size_t(c.message.count(QLatin1Char('\n')) + 1);
        if (c.wraps)
            EXPECT_GT(lines.size(), paragraphs);
        else
            EXPECT_EQ(lines.size(), paragraphs);
    }
}

TEST(RuntimeOverlay, TheCardTakesItsContentsSizeAndNarrowsWithTheWindow)
{
    LaunchLayer layer("Startup scene is missing.");
    const QSize alone = layer.card->sizeHint();
    EXPECT_EQ(layer.card->size(), alone);
    // A window narrower than the message wraps it; the card stays inside and grows taller.
    layer.window.resize(alone.width() - 40, 540);
    QApplication::processEvents();
    // Strictly less than the window's new width, so some margin is left beside the card.
    EXPECT_LT(layer.card->width(), alone.width() - 40);
    EXPECT_GT(layer.card->height(), alone.height());
    EXPECT_GT(layer.card->messageLines().size(), 1u);
}

TEST(RuntimeOverlay, TheLaunchLayerPicture)
{
    LaunchLayer layer(
        "Project not found: /home/player/Games/" + QString(120, QLatin1Char('n')) + "/Project.sproj");
    QPalette black = layer.window.palette();
    // A colour unlike the card's, so an edge pixel tells whether the card reached it.
    black.setColor(QPalette::Window, QColor(40, 60, 90));
    layer.window.setPalette(black);
    layer.window.setAutoFillBackground(true);
    const QImage picture = layer.window.grab().toImage();
    // QImage::save does not create folders.
    QDir().mkpath(SOLVARIN_BINARY_DIR "/test-output/player");
    picture.save(SOLVARIN_BINARY_DIR "/test-output/player/runtime_overlay_long_message.png");
    // The card's dark pixels stop short of both window edges.
    const int y = layer.card->geometry().center().y();
    EXPECT_EQ(picture.pixelColor(0, y), QColor(40, 60, 90));
    EXPECT_EQ(picture.pixelColor(picture.width() - 1, y), QColor(40, 60, 90));
}
