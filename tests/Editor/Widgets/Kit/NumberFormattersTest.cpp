/*
 * Checks how numbers turn into text and back, first through the static format and parse functions,
 * then through a live NumberField driven by key presses, whose commits are collected by its
 * callback. Both parts count on the US English default locale set at the start and put back at the
 * end.
 */
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Widgets/Kit/NumberFormatters.h"

#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(NumberFormatters, FloatsDropTrailingZerosIntsRefuseFractionsAndFieldsKeepTheirValue)
{
    Testing::widgetTestApp();
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (auto [value, text] : {std::pair {0.5, "0.5"}, {2.0, "2"}, {1.23456, "1.235"}, {-0.25, "-0.25"}, {1234.5, "1,234.5"}})
        EXPECT_EQ(NumberFormatters::formatFloat(value), text) << value;
    EXPECT_EQ(NumberFormatters::formatInt(1234567), "1,234,567");
    EXPECT_EQ(NumberFormatters::parseInt("1.5"), std::nullopt);
    EXPECT_EQ(NumberFormatters::parseInt("1,024"), 1024);
    EXPECT_EQ(NumberFormatters::parseFloat("abc"), std::nullopt);
    EXPECT_EQ(NumberFormatters::parseFloat("2.5"), 2.5);

    NumberField field(NumberField::Kind::Float);
    std::vector<double> commits;
    field.onCommit = [&](double v) { commits.push_back(v); };
    field.setValue(0.75);
    field.show();
    field.setFocus();
    // The rows share one field, so each starts from what the last one left: the empty entry shows
    // 3.142 because the row before it committed 3.14159.
    for (auto [typed, shown] : {std::pair {"abc", "0.75"}, {"3.14159", "3.142"}, {"", "3.142"}}) {
        SCOPED_TRACE(typed);
        field.clear();
        QTest::keyClicks(&field, typed);
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_EQ(field.text(), shown);
    }
    // The commit carries the full typed value, not the rounded text, and the two refused entries
    // commit nothing.
    EXPECT_EQ(commits, (std::vector<double> {3.14159}));
    QLocale::setDefault(previous);
}
