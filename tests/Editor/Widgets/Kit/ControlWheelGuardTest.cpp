#include "Widgets/Kit/ControlWheelGuard.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace Solvarin;
using namespace Solvarin::Testing;

namespace {

/// A short scrolling column holding a slider, a combo box and a number field above a tall filler, with the
/// guard installed on the application while it lives.
struct WheelColumn {
    QApplication& application = widgetTestApp();
    ControlWheelGuard guard;
    QScrollArea scroll;
    QLineEdit* other = nullptr;
    QSlider* slider = nullptr;
    QComboBox* combo = nullptr;
    QDoubleSpinBox* number = nullptr;

    WheelColumn()
    {
        application.installEventFilter(&guard);
        auto* column = new QWidget;
        auto* rows = new QVBoxLayout(column);
        other = new QLineEdit(column);
        slider = new QSlider(Qt::Horizontal, column);
        slider->setRange(0, 100);
        slider->setValue(80);
        combo = new QComboBox(column);
        combo->addItems({"Opaque", "Cutout", "Fade", "Transparent"});
        combo->setCurrentIndex(1);
        number = new QDoubleSpinBox(column);
        number->setRange(0, 10);
        number->setValue(5);
        for (QWidget* w : std::initializer_list<QWidget*> {other, slider, combo, number})
            rows->addWidget(w);
        auto* filler = new QWidget(column);
        filler->setFixedHeight(2000);
        rows->addWidget(filler);
        scroll.setWidget(column);
        scroll.setWidgetResizable(true);
        scroll.resize(300, 200);
        scroll.show();
        QApplication::setActiveWindow(&scroll);
        QApplication::processEvents();
    }
    ~WheelColumn() { application.removeEventFilter(&guard); }
    /// One click of the wheel, turned down, over the middle of `control`.
    static void wheel(QWidget* control)
    {
        const QPointF at = QRectF(control->rect()).center();
        QWheelEvent event(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &event);
    }
    int scrolled() const { return scroll.verticalScrollBar()->value(); }
};

} // namespace

TEST(ControlWheelGuard, AWheelScrollsPastAControlUntilAClickGaveItTheFocus)
{
    struct Case {
        const char* name;
        std::function<QWidget*(WheelColumn&)> control;
        std::function<double(WheelColumn&)> value;
    };
    const std::vector<Case> cases {
        {"slider", [](WheelColumn& c) { return c.slider; }, [](WheelColumn& c) { return double(c.slider->value()); }},
        {"combo box", [](WheelColumn& c) { return c.combo; }, [](WheelColumn& c) { return double(c.combo->currentIndex()); }},
        {"number field", [](WheelColumn& c) { return c.number; }, [](WheelColumn& c) { return c.number->value(); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WheelColumn c;
        QWidget* control = test.control(c);
        // The toolkit's wheel focus is gone: a turning wheel gives no focus of its own.
        EXPECT_NE(control->focusPolicy(), Qt::WheelFocus);

        // Not focused, then focused from the keyboard: the wheel scrolls the column and leaves the value.
        const double before = test.value(c);
        for (const bool tabbed : {false, true}) {
            SCOPED_TRACE(tabbed ? "tabbed" : "unfocused");
            if (tabbed) {
                control->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(control->hasFocus());
            }
            const int top = c.scrolled();
            WheelColumn::wheel(control);
            EXPECT_EQ(test.value(c), before);
            EXPECT_GT(c.scrolled(), top);
        }

        // A click gives the focus, and with it the wheel. A combo box's click opens its list, whose closing
        // offscreen hands the focus back to no one: its click's focus is given as the toolkit gives it.
        c.scroll.verticalScrollBar()->setValue(0);
        if (c.combo == control) {
            c.other->setFocus(Qt::TabFocusReason);
            control->setFocus(Qt::MouseFocusReason);
        }
        else
            QTest::mouseClick(control, Qt::LeftButton, {}, QRect(QPoint(), control->size()).center());
        ASSERT_TRUE(control->hasFocus());
        const double clicked = test.value(c);
        WheelColumn::wheel(control);
        EXPECT_NE(test.value(c), clicked);
        EXPECT_EQ(c.scrolled(), 0);

        // Once the focus moves on by the keyboard, the wheel scrolls past the control again.
        c.other->setFocus(Qt::TabFocusReason);
        control->setFocus(Qt::TabFocusReason);
        const double held = test.value(c);
        WheelColumn::wheel(control);
        EXPECT_EQ(test.value(c), held);
        EXPECT_GT(c.scrolled(), 0);
    }
}

TEST(ControlWheelGuard, TheClicksFocusOutlivesAPopupAndTheWindowsReturnButNotAClickBesideTheControl)
{
    // The click's focus survives the focus coming back to the control when its window returns or a popup
    // closes; any other way in (here Tab) ends it.
    for (const Qt::FocusReason back : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason, Qt::TabFocusReason}) {
        SCOPED_TRACE(int(back));
        WheelColumn c;
        QTest::mouseClick(c.slider, Qt::LeftButton, {}, QRect(QPoint(), c.slider->size()).center());
        ASSERT_TRUE(c.slider->hasFocus());
        c.slider->clearFocus();
        c.slider->setFocus(back);
        ASSERT_TRUE(c.slider->hasFocus());
        const int value = c.slider->value();
        WheelColumn::wheel(c.slider);
        EXPECT_EQ(c.slider->value() != value, back != Qt::TabFocusReason);
    }

    // A click on the panel beside a Tab-focused control gives that control nothing.
    {
        WheelColumn c;
        // The column itself takes no focus from the click, as an inspector's panel does not.
        c.scroll.setFocusPolicy(Qt::NoFocus);
        c.slider->setFocus(Qt::TabFocusReason);
        QWidget* panel = c.slider->parentWidget();
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() - 2, c.slider->geometry().center().y()));
        ASSERT_TRUE(c.slider->hasFocus());
        const int value = c.slider->value();
        WheelColumn::wheel(c.slider);
        EXPECT_EQ(c.slider->value(), value);
        EXPECT_GT(c.scrolled(), 0);
    }
}

TEST(ControlWheelGuard, AnInnerScrollAreaThatTakesTheWheelKeepsItFromTheOuterOne)
{
    WheelColumn c;
    // A short inner list inside the column, holding a slider above a tall filler of its own.
    auto* inner = new QScrollArea(c.slider->parentWidget());
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    auto* slider = new QSlider(Qt::Horizontal, content);
    rows->addWidget(slider);
    auto* filler = new QWidget(content);
    filler->setFixedHeight(1000);
    rows->addWidget(filler);
    inner->setWidget(content);
    inner->setWidgetResizable(true);
    inner->setFixedHeight(80);
    static_cast<QVBoxLayout*>(c.slider->parentWidget()->layout())->insertWidget(0, inner);
    QApplication::processEvents();

    WheelColumn::wheel(slider);
    EXPECT_GT(inner->verticalScrollBar()->value(), 0);
    EXPECT_EQ(c.scrolled(), 0);
}
