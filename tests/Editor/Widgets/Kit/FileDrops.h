#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Solvarin::Testing {

/// The sample project's checker picture, a small PNG every texture loader reads.
inline const std::string kSampleCheckerPNG
    = std::string(SOLVARIN_SOURCE_ROOT) + "/samples/SampleProject/Assets/Textures/Checker.png";

/// Drags `paths` onto `target` as file URLs and drops them there; the drop must be taken.
inline void dropFiles(QWidget* target, const std::vector<std::string>& paths)
{
    ASSERT_TRUE(target);
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted()) << "the drop was not taken";
}

} // namespace Solvarin::Testing
