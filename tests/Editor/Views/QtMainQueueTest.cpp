/*
 * Closures posted to MainQueue from two threads must run in posting order on the application's
 * thread while a QtMainQueue exists, and wait for an explicit pump once it is gone.
 */
#include "Host/MainQueue.h"
#include "Views/QtMainQueue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>

#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

void ensureApplication()
{
    // QApplication keeps references to argc and argv, so both must outlive it.
    static int argc = 1;
    static char name[] = "test_Editor_Views";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

TEST(QtMainQueue, PostsFromAnyThreadRunInOrderInTheEventLoopUntilItGoes)
{
    ensureApplication();
    std::vector<int> ran;
    QEventLoop loop;
    {
        QtMainQueue queue;
        MainQueue::post([&] { ran.push_back(1); });
        std::thread worker([&] {
            MainQueue::post([&] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                ran.push_back(2);
                loop.quit();
            });
        });
        worker.join();
        // Joining the worker fixes the order 1, 2; neither has run, because no event loop has
        // turned yet.
        EXPECT_TRUE(ran.empty());
        loop.exec();
        EXPECT_EQ(ran, (std::vector<int> {1, 2}));

        // Still in the event loop when the queue goes: never runs.
        MainQueue::post([&] { ran.push_back(3); });
    }
    QCoreApplication::processEvents();
    MainQueue::post([&] { ran.push_back(4); });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<int> {1, 2}));
    // Post 4 was held for pump, while post 3 went with its queue.
    EXPECT_EQ(MainQueue::pump(), 1u);
    EXPECT_EQ(ran, (std::vector<int> {1, 2, 4}));
}

} // namespace
