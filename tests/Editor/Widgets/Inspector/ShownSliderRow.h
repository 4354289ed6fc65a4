#pragma once

#include "Widgets/Inspector/InspectorFields.h"

#include <QString>
#include <QWidget>

namespace Solvarin::Testing {

/// The slider row titled `title` that `root` shows, or null. The row has no meta-object of its own, so it is
/// told apart by a cast.
inline SliderRow* shownSliderRow(QWidget& root, const QString& title)
{
    SliderRow* row = nullptr;
    for (QWidget* widget : root.findChildren<QWidget*>(title))
        if (auto* found = dynamic_cast<SliderRow*>(widget); found && found->isVisibleTo(&root))
            row = found;
    return row;
}

} // namespace Solvarin::Testing
