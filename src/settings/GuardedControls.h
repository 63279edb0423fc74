#pragma once

// Edit controls that accept a change only while the user has engaged them (clicked them,
// opened their list or, for the number box, given them the focus). A change that arrives
// otherwise, such as a turn of the mouse wheel while the page scrolls under the pointer, is
// undone at once by showing the kept value again.

#include "PageWidgets.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include <cstdint>

// What the two combo controls share: the engaged flag, set by a click or an opened list and
// cleared when the focus leaves or the list closes.
class TGuardedComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TGuardedComboBox(bool editable, QWidget *parent);
    bool Engaged() const { return FFocusedByClick; }

    void showPopup() override;
    void hidePopup() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    bool FFocusedByClick = false;
};

// Free text with a list of choices; the accepted text is only kept, no event is raised.
class TComboEditEx : public TGuardedComboBox
{
    Q_OBJECT
public:
    explicit TComboEditEx(QWidget *AOwner = nullptr);

    void SetInitValue(const QString &value);
    const QString &KeptValue() const { return FValue; }

private:
    void EditChangeTracking();

    QString FValue;
};

// A drop-down list; the accepted value is the item index (-1 for none).
class TComboBoxEx : public TGuardedComboBox
{
    Q_OBJECT
public:
    explicit TComboBoxEx(QWidget *AOwner = nullptr);

    void SetInitValue(std::int32_t value);
    std::int32_t KeptValue() const { return FValue; }
    void SetOnValueChange(TNotifyEvent handler) { FOnValueChange = std::move(handler); }

private:
    void ComboChange();

    std::int32_t FValue = -1;
    TNotifyEvent FOnValueChange;
};

// A spin box for whole or fractional numbers; the accepted number is kept in single precision.
class TNumberBoxEx : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit TNumberBoxEx(QWidget *AOwner = nullptr);

    void SetInitValue(float value);
    float KeptValue() const { return FValue; }
    bool Engaged() const { return FFocusedByClick; }
    void SetOnValueChange(TNotifyEvent handler) { FOnValueChange = std::move(handler); }

    // As tall as the page's edits and lists: the edit field inside the box's own frame counts
    // no frame of its own.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void NumberChange();
    // The box's height around an edit field of the given height with its frame taken off.
    int HeightAround(int editHeight) const;

    bool FFocusedByClick = false;
    float FValue = 0;
    double FCommittedValue = 0;
    TNotifyEvent FOnValueChange;
};
