#include "GuardedControls.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>

// --- TGuardedComboBox ----------------------------------------------------

TGuardedComboBox::TGuardedComboBox(bool editable, QWidget *parent) : QComboBox(parent)
{
    // Qt's default would give the focus on a wheel turn; the focus must come from the user.
    setFocusPolicy(Qt::StrongFocus);
    setEditable(editable);
    if (lineEdit() != nullptr)
        lineEdit()->installEventFilter(this); // a click on the text goes to the line edit
}

void TGuardedComboBox::showPopup()
{
    FFocusedByClick = true;
    QComboBox::showPopup();
}

void TGuardedComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Qt closes the list before it applies the pick; clearing the flag only afterwards lets
    // the pick through as a change of an engaged control.
    QMetaObject::invokeMethod(this, [this] { FFocusedByClick = false; }, Qt::QueuedConnection);
}

bool TGuardedComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        FFocusedByClick = true;
    return QComboBox::eventFilter(watched, event);
}

void TGuardedComboBox::mousePressEvent(QMouseEvent *event)
{
    FFocusedByClick = true;
    QComboBox::mousePressEvent(event);
}

void TGuardedComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // The open list, or another window, taking the focus is not leaving the control.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason &&
        !view()->isVisible())
        FFocusedByClick = false;
}

void TGuardedComboBox::wheelEvent(QWheelEvent *event)
{
    // Not engaged: the wheel belongs to the page that scrolls under the pointer.
    if (!FFocusedByClick) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

// --- TComboEditEx --------------------------------------------------------

TComboEditEx::TComboEditEx(QWidget *AOwner) : TGuardedComboBox(true, AOwner)
{
    FValue = currentText();
    connect(this, &QComboBox::editTextChanged, this, &TComboEditEx::EditChangeTracking);
}

void TComboEditEx::SetInitValue(const QString &value)
{
    FValue = value;
    setEditText(value);
}

void TComboEditEx::EditChangeTracking()
{
    if (FFocusedByClick)
        FValue = currentText();
    else
        setEditText(FValue);
}

// --- TComboBoxEx ---------------------------------------------------------

TComboBoxEx::TComboBoxEx(QWidget *AOwner) : TGuardedComboBox(false, AOwner)
{
    FValue = currentIndex();
    connect(this, &QComboBox::currentIndexChanged, this, &TComboBoxEx::ComboChange);
}

void TComboBoxEx::SetInitValue(std::int32_t value)
{
    FValue = value;
    setCurrentIndex(value);
}

void TComboBoxEx::ComboChange()
{
    if (!FFocusedByClick) {
        setCurrentIndex(FValue);
        return;
    }
    if (currentIndex() == FValue)
        return;
    FValue = currentIndex();
    RaiseEvent(FOnValueChange, this);
}

// --- TNumberBoxEx --------------------------------------------------------

TNumberBoxEx::TNumberBoxEx(QWidget *AOwner) : QDoubleSpinBox(AOwner)
{
    setFocusPolicy(Qt::StrongFocus);
    lineEdit()->installEventFilter(this);
    FValue = float(value());
    FCommittedValue = value();
    connect(this, &QDoubleSpinBox::valueChanged, this, &TNumberBoxEx::NumberChange);
    // Qt reports every loss of focus as finished editing; only a changed number is a change.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
        if (value() == FCommittedValue)
            return;
        FCommittedValue = value();
        NumberChange();
    });
}

QSize TNumberBoxEx::sizeHint() const
{
    QSize hint = QDoubleSpinBox::sizeHint();
    hint.setHeight(HeightAround(lineEdit()->sizeHint().height()));
    return hint;
}

QSize TNumberBoxEx::minimumSizeHint() const
{
    QSize hint = QDoubleSpinBox::minimumSizeHint();
    hint.setHeight(HeightAround(lineEdit()->minimumSizeHint().height()));
    return hint;
}

int TNumberBoxEx::HeightAround(int editHeight) const
{
    // The edit field's line of text and the box's frame above and below it.
    QStyleOptionFrame edit;
    edit.initFrom(lineEdit());
    edit.lineWidth = 0;
    const int editFrame =
        style()->sizeFromContents(QStyle::CT_LineEdit, &edit, QSize(0, 0), lineEdit()).height();
    QStyleOptionSpinBox box;
    initStyleOption(&box);
    return editHeight - editFrame +
           2 * style()->pixelMetric(QStyle::PM_SpinBoxFrameWidth, &box, this);
}

void TNumberBoxEx::SetInitValue(float value)
{
    FValue = value;
    setValue(double(value));
    FCommittedValue = this->value();
}

void TNumberBoxEx::NumberChange()
{
    if (!FFocusedByClick) {
        setValue(double(FValue));
        return;
    }
    FValue = float(value());
    RaiseEvent(FOnValueChange, this);
}

bool TNumberBoxEx::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        FFocusedByClick = true;
    return QDoubleSpinBox::eventFilter(watched, event);
}

void TNumberBoxEx::mousePressEvent(QMouseEvent *event)
{
    FFocusedByClick = true;
    QDoubleSpinBox::mousePressEvent(event);
}

void TNumberBoxEx::focusInEvent(QFocusEvent *event)
{
    FFocusedByClick = true;
    QDoubleSpinBox::focusInEvent(event);
}

void TNumberBoxEx::focusOutEvent(QFocusEvent *event)
{
    // The commit that leaving raises still belongs to the engaged control.
    QDoubleSpinBox::focusOutEvent(event);
    FFocusedByClick = false;
}

void TNumberBoxEx::wheelEvent(QWheelEvent *event)
{
    if (!FFocusedByClick) {
        event->ignore();
        return;
    }
    QDoubleSpinBox::wheelEvent(event);
}
