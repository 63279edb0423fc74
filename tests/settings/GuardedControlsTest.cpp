/*
 * Checks the guarded settings controls: a combo box, a number box and an editable combo. Each
 * refuses value changes until the user engages it and reports changes only while engaged. Make
 * puts the control next to a line edit that holds the focus, so code sets, wheel events and keys
 * arrive while the control is not engaged. A mouse click engages all three, and for the number box
 * focus by Tab does too. Engagement ends when the list closes or focus leaves. SetInitValue shows
 * a value without reporting it, and KeptValue is the value the control held on to.
 */
#include "GuardedControls.h"
#include "SettingsHarness.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// A window with another edit to take the focus away, and the control under test.
class GuardedControlsTest : public testing::Test
{
protected:
    template <typename T> T *Make()
    {
        FWindow = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(FWindow.get());
        FOther = new QLineEdit;
        layout->addWidget(FOther);
        auto *control = new T;
        layout->addWidget(control);
        FWindow->show();
        QApplication::setActiveWindow(FWindow.get());
        // The window has to be active before focus changes and key clicks reach its widgets.
        EXPECT_TRUE(WaitFor([this] { return FWindow->isActiveWindow(); }));
        // The other edit takes the focus, so the control starts out not engaged.
        FOther->setFocus();
        return control;
    }

    static void Wheel(QWidget *widget, int steps)
    {
        // One wheel notch is 120 units of angle delta, so a step of -1 scrolls down; the event is
        // sent straight to the widget at its centre.
        const QPointF at = QRectF(widget->rect()).center();
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    }

    std::unique_ptr<QWidget> FWindow;
    QLineEdit *FOther = nullptr;
};

TComboBoxEx *ListOfThree(TComboBoxEx *combo, int &events)
{
    combo->addItems({QStringLiteral("HD"), QStringLiteral("FHD"), QStringLiteral("4k")});
    combo->SetInitValue(1);
    // Counts each value change and checks that it comes from this combo.
    combo->SetOnValueChange([combo, &events](void *sender) {
        EXPECT_EQ(sender, combo);
        ++events;
    });
    return combo;
}

} // namespace

TEST_F(GuardedControlsTest, ComboBoxNotEngagedUndoesEveryChange)
{
    int events = 0;
    auto *combo = ListOfThree(Make<TComboBoxEx>(), events);
    EXPECT_EQ(combo->currentIndex(), 1); // InitValue shows without raising

    // Each change comes while the combo is not engaged and must be put back to entry 1; Tab focus
    // alone does not engage a combo box.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"set by code", [combo] { combo->setCurrentIndex(2); }},
        {"mouse wheel", [combo] { Wheel(combo, -1); }},
        {"arrow key after entering with Tab",
         [combo] {
             combo->setFocus(Qt::TabFocusReason);
             QTest::keyClick(combo, Qt::Key_Down);
         }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_EQ(combo->KeptValue(), 1);
    }
    EXPECT_EQ(events, 0);
}

TEST_F(GuardedControlsTest, ComboBoxAcceptsAPickFromTheListItsClickOpened)
{
    int events = 0;
    auto *combo = ListOfThree(Make<TComboBoxEx>(), events);

    // The click opens the list and engages the combo, so the pick made with Down and Return is
    // kept and reported once.
    QTest::mouseClick(combo, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([combo] { return combo->view()->isVisible(); }));
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(combo->KeptValue(), 2);
    EXPECT_EQ(events, 1);

    // The closed list ends the engagement: the next arrow key is undone.
    ASSERT_TRUE(WaitFor([combo] { return !combo->Engaged(); }));
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(events, 1);

    // Picking the item already selected raises nothing.
    QTest::mouseClick(combo, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([combo] { return combo->view()->isVisible(); }));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(events, 1);
}

TEST_F(GuardedControlsTest, NumberBoxRefusesChangesUntilItHasTheFocus)
{
    auto *box = Make<TNumberBoxEx>();
    box->setRange(0, 100);
    box->setDecimals(0);
    int events = 0;
    box->SetInitValue(50);
    box->SetOnValueChange([&events](void *) { ++events; });

    // Before engagement, both setValue and the wheel are rolled back to the initial 50.
    box->setValue(70);
    EXPECT_EQ(box->value(), 50);
    Wheel(box, 1);
    EXPECT_EQ(box->value(), 50);
    EXPECT_EQ(events, 0);

    // Entering with Tab engages the box: typing is accepted and reported.
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("42"));
    EXPECT_EQ(box->value(), 42);
    EXPECT_EQ(box->KeptValue(), 42.0f);
    EXPECT_GE(events, 2); // one per keystroke

    // Leaving commits once more, then ends the engagement.
    const int beforeLeaving = events;
    FOther->setFocus();
    EXPECT_EQ(events, beforeLeaving + 1);
    box->setValue(10);
    // Once focus has left, setValue(10) is undone again and nothing is reported.
    EXPECT_EQ(box->value(), 42);
    EXPECT_EQ(events, beforeLeaving + 1);
}

TEST_F(GuardedControlsTest, NumberBoxKeepsSinglePrecisionAndReportsEveryEngagedNotification)
{
    auto *box = Make<TNumberBoxEx>();
    box->setRange(0, 1);
    box->setDecimals(4);
    box->SetInitValue(0.5f);
    int events = 0;
    box->SetOnValueChange([&events](void *) { ++events; });

    QTest::mouseClick(box->findChild<QLineEdit *>(), Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("0.1"));
    // KeptValue is a float, so it equals 0.1f, not the double 0.1.
    EXPECT_EQ(box->KeptValue(), 0.1f);

    // While engaged, even showing a value through InitValue is reported.
    events = 0;
    box->SetInitValue(0.25f);
    EXPECT_EQ(events, 1);

    FOther->setFocus();
    box->setValue(0.75);
    // 0.25 is exact in float, so the double comparison holds after the rejected setValue.
    EXPECT_DOUBLE_EQ(box->value(), 0.25);
}

TEST_F(GuardedControlsTest, ComboEditKeepsOnlyTextTypedAfterAClick)
{
    auto *edit = Make<TComboEditEx>();
    edit->addItems({QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    edit->SetInitValue(QStringLiteral("Arial"));

    // Tab focus does not engage the editable combo, so the typed "x" is thrown away.
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edit->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(edit->currentText(), QStringLiteral("Arial"));

    // A click in the line edit engages the combo: the typed text replaces the selection and
    // becomes KeptValue.
    QTest::mouseClick(edit->lineEdit(), Qt::LeftButton);
    edit->lineEdit()->selectAll();
    QTest::keyClicks(edit->lineEdit(), QStringLiteral("Mono"));
    EXPECT_EQ(edit->currentText(), QStringLiteral("Mono"));
    EXPECT_EQ(edit->KeptValue(), QStringLiteral("Mono"));

    FOther->setFocus();
    // With focus gone the combo is no longer engaged, and setEditText is undone.
    edit->setEditText(QStringLiteral("Other"));
    EXPECT_EQ(edit->currentText(), QStringLiteral("Mono"));
}
