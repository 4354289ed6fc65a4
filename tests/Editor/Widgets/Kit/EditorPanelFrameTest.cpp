/*
 * Renders a panel frame with red content onto a blue image and reads single pixels back, to show
 * that the corners are cut and that the outline stays above the content, even above a child added
 * after the first show.
 */
#include "Widgets/Kit/EditorPanelFrame.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;

TEST(EditorPanelFrame, ContentIsCutAtTheCornersUnderAVisibleOutline)
{
    widgetTestApp();
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::red);
    content->setPalette(palette);
    QWidget host;
    EditorPanelFrame* frame = editorPanel(content, 5, &host);
    frame->setGeometry(0, 0, 120, 80);
    host.resize(120, 80);
    host.show();
    QApplication::processEvents();
    // Qt stacks a new child above its siblings, so this one would cover the outline unless the
    // frame raised it again.
    auto* late = new QWidget(frame);
    late->setAutoFillBackground(true);
    late->setPalette(palette);
    late->setGeometry(0, 0, 120, 20);
    late->show();
    QApplication::processEvents();

    QImage image(frame->size(), QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // Only children are drawn, without the frame's own background, so a cut corner keeps the blue
    // fill.
    frame->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::blue)) << "the corner is cut";
    EXPECT_EQ(image.pixelColor(60, 40), QColor(Qt::red));
    // The hairline lies over the content along every edge, the late child included.
    for (QPoint edge : {QPoint(60, 0), QPoint(60, 79), QPoint(0, 40), QPoint(119, 40)}) {
        const QColor c = image.pixelColor(edge);
        EXPECT_NE(c, QColor(Qt::red)) << edge.x() << "," << edge.y();
        // Not pure red, yet with red above 200: the line tints the content instead of hiding it.
        EXPECT_GT(c.red(), 200) << edge.x() << "," << edge.y();
    }
}
