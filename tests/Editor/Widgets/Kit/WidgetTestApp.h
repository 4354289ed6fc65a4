#pragma once

#include <QApplication>

namespace Solvarin::Testing {

/// The test program's one application object. Never destroyed: Qt's own globals may be gone by the time
/// function statics are, and tearing the application down then crashes at exit.
inline QApplication& widgetTestApp()
{
    static int argc = 1;
    static char name[] = "test_Editor_Widgets";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

} // namespace Solvarin::Testing
