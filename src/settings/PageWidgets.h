#pragma once

// Small widgets and helpers on which the Settings page and the colour dialog are built: event
// handler fields in place of Qt connections where handlers are swapped at run time, a filled
// shape, a label that trims its text, an edit with commit events, and the boxes that stack
// rows in a scroll area.

#include "SharedTypes.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

// Fills the rectangle with one colour and outlines it with a one-pixel line of another inside
// its edge; an invalid colour paints nothing. TRectangle and the main window's panels paint so.
void PaintFillAndOutline(QPainter &painter, const QRect &rect, const QColor &fill,
                         const QColor &stroke);

// A change or click handler; receives the control that raised it (or null).
using TNotifyEvent = std::function<void(void *sender)>;

inline void RaiseEvent(const TNotifyEvent &event, void *sender)
{
    if (event)
        event(sender);
}

QColor ToQColor(TAlphaColor color);
TAlphaColor FromQColor(const QColor &color);
// Font sizes are lengths in device-independent pixels, like every other length of the page.
void SetFontSize(QWidget *widget, qreal size);
// The text colour of a label or button.
void SetFontColor(QWidget *widget, TAlphaColor color);
TAlphaColor FontColor(const QWidget *widget);

// A rectangle with an optional fill and an optional one-pixel outline; clickable.
class TRectangle : public QWidget
{
    Q_OBJECT
public:
    explicit TRectangle(QWidget *parent = nullptr);

    std::optional<TAlphaColor> Fill() const { return FFill; }
    void SetFill(std::optional<TAlphaColor> fill);
    std::optional<TAlphaColor> Stroke() const { return FStroke; }
    void SetStroke(std::optional<TAlphaColor> stroke);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Paints what lies under the fill (the colour box's checkerboard).
    virtual void PaintUnderFill(QPainter &) {}

private:
    std::optional<TAlphaColor> FFill;
    std::optional<TAlphaColor> FStroke;
};

// A swatch: the colour over a checkerboard, so that transparency shows.
class TColorBox : public TRectangle
{
    Q_OBJECT
public:
    explicit TColorBox(QWidget *parent = nullptr);
    TAlphaColor Color() const { return Fill().value_or(0); }
    void SetColor(TAlphaColor color) { SetFill(color); }

protected:
    void PaintUnderFill(QPainter &painter) override;
};

// A one-line label that trims its text by character with an ellipsis when it is too long;
// text() keeps the whole text.
class TTrimmedLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    QString DisplayedText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// An edit with the two change events of a form edit: OnChangeTracking at every change of the
// text, typed or set by code, and OnChange when a changed text is committed (Return or focus
// lost) or set by code through SetText.
class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent = nullptr);

    void SetText(const QString &text);
    // Raises OnChange when the text was changed since it was last set or committed, as Return
    // and the loss of focus do.
    void Commit();

    TNotifyEvent OnChange;
    TNotifyEvent OnChangeTracking;

private:

    QString FCommittedText;
};

// The widget that holds the stacked content of a scroll box (a QScrollArea's widget, made when
// missing) or the box itself when it is a plain widget.
QWidget *ScrollBoxContent(QWidget *box);
// Appends a widget after those already stacked in a scroll box, top to bottom or left to right.
void AppendToScrollBox(QWidget *box, QWidget *widget, QBoxLayout::Direction direction);
// Scrolls a scroll box to its top left.
void ScrollBoxToOrigin(QWidget *box);
