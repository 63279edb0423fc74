/*
 * Implements the page widgets: conversions between TAlphaColor and QColor, font and palette
 * helpers, and the painting and input of the rectangle, swatch, trimmed label and edit. TRectangle
 * paints in a fixed order, PaintUnderFill first and then fill and outline, so TColorBox's
 * checkerboard lies under a translucent fill. TEdit turns Qt's textChanged and editingFinished
 * into its two events, keeping the last committed text to tell a real commit from a loss of focus.
 * The scroll-box helpers find or make the content widget and its layout, then insert rows before
 * the trailing stretch.
 */
#include "PageWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

QColor ToQColor(TAlphaColor color)
{
    // The value is read as a QRgb, with alpha in the top byte, and rgba() in FromQColor gives the
    // same layout back, so alpha survives the round trip.
    return QColor::fromRgba(color);
}

TAlphaColor FromQColor(const QColor &color)
{
    return color.rgba();
}

void SetFontSize(QWidget *widget, qreal size)
{
    QFont font = widget->font();
    // Rounds half away from zero: a size of 12.5 becomes 13 pixels.
    font.setPixelSize(int(std::lround(size)));
    widget->setFont(font);
}

void SetFontColor(QWidget *widget, TAlphaColor color)
{
    QPalette palette = widget->palette();
    // All three roles are set so that labels, buttons and edits show the same colour; FontColor
    // reads back only WindowText.
    palette.setColor(QPalette::WindowText, ToQColor(color));
    palette.setColor(QPalette::ButtonText, ToQColor(color));
    palette.setColor(QPalette::Text, ToQColor(color));
    widget->setPalette(palette);
}

TAlphaColor FontColor(const QWidget *widget)
{
    return FromQColor(widget->palette().color(QPalette::WindowText));
}

void PaintFillAndOutline(QPainter &painter, const QRect &rect, const QColor &fill,
                         const QColor &stroke)
{
    if (fill.isValid())
        painter.fillRect(rect, fill);
    if (stroke.isValid()) {
        painter.setPen(stroke);
        // A one-pixel pen's rectangle covers one pixel more than its size, so shrinking it keeps
        // the line inside: for a 10 by 10 rect the line runs from 0 to 9.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

// --- TRectangle ----------------------------------------------------------

TRectangle::TRectangle(QWidget *parent) : QWidget(parent) {}

void TRectangle::SetFill(std::optional<TAlphaColor> fill)
{
    // An equal value, including both unset, skips the repaint.
    if (FFill == fill)
        return;
    FFill = fill;
    update();
}

void TRectangle::SetStroke(std::optional<TAlphaColor> stroke)
{
    if (FStroke == stroke)
        return;
    FStroke = stroke;
    update();
}

void TRectangle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PaintUnderFill(painter);
    PaintFillAndOutline(painter, rect(), FFill ? ToQColor(*FFill) : QColor(),
                        FStroke ? ToQColor(*FStroke) : QColor());
}

void TRectangle::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the widget counts, so dragging out before releasing cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

// --- TColorBox -----------------------------------------------------------

TColorBox::TColorBox(QWidget *parent) : TRectangle(parent) {}

void TColorBox::PaintUnderFill(QPainter &painter)
{
    constexpr int cell = 4;
    for (int y = 0; y < height(); y += cell) {
        for (int x = 0; x < width(); x += cell)
            painter.fillRect(x, y, cell, cell, ((x + y) / cell) % 2 ? QColor(204, 204, 204) : Qt::white);
    }
}

// --- TTrimmedLabel -------------------------------------------------------

QString TTrimmedLabel::DisplayedText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TTrimmedLabel::minimumSizeHint() const
{
    // May shrink below its text: it trims instead.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TTrimmedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, DisplayedText());
}

// --- TEdit ---------------------------------------------------------------

TEdit::TEdit(QWidget *parent) : QLineEdit(parent)
{
    // textChanged also fires for text set by code, so OnChangeTracking sees both kinds of change.
    connect(this, &QLineEdit::textChanged, this, [this] { RaiseEvent(OnChangeTracking, this); });
    connect(this, &QLineEdit::editingFinished, this, &TEdit::Commit);
}

void TEdit::SetText(const QString &text)
{
    // A text set by code leaves nothing to commit, also when it is the text already shown.
    FCommittedText = text;
    // An unchanged text raises no OnChange, but the commit mark was already moved, so a later
    // editingFinished raises nothing either.
    if (text == this->text())
        return;
    setText(text);
    setCursorPosition(0); // a long text shows its start
    RaiseEvent(OnChange, this);
}

void TEdit::Commit()
{
    // Qt reports every loss of focus; only a changed text is a commit.
    if (text() == FCommittedText)
        return;
    FCommittedText = text();
    RaiseEvent(OnChange, this);
}

// --- scroll boxes --------------------------------------------------------

QWidget *ScrollBoxContent(QWidget *box)
{
    auto *area = qobject_cast<QScrollArea *>(box);
    if (area == nullptr)
        return box;
    if (area->widget() == nullptr) {
        // setWidgetResizable lets the new content widget stretch with the viewport.
        area->setWidget(new QWidget);
        area->setWidgetResizable(true);
    }
    return area->widget();
}

void AppendToScrollBox(QWidget *box, QWidget *widget, QBoxLayout::Direction direction)
{
    QWidget *content = ScrollBoxContent(box);
    auto *layout = qobject_cast<QBoxLayout *>(content->layout());
    // A layout is made only when there is none; a layout of another kind is kept and gets a plain
    // addWidget below.
    if (layout == nullptr && content->layout() == nullptr) {
        layout = new QBoxLayout(direction, content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addStretch(1); // keeps the stacked widgets at the start
    }
    if (layout == nullptr) {
        content->layout()->addWidget(widget);
    } else {
        const int last = layout->count() - 1;
        // Rows go in before a trailing stretch: with row1, row2, stretch, last is 2 and the new
        // row lands at index 2, ahead of the stretch.
        const bool endsWithStretch = last >= 0 && layout->itemAt(last)->spacerItem() != nullptr;
        layout->insertWidget(endsWithStretch ? last : layout->count(), widget);
    }
    widget->show(); // at once, not only at the next turn of the event loop
}

void ScrollBoxToOrigin(QWidget *box)
{
    if (auto *area = qobject_cast<QScrollArea *>(box)) {
        // A plain widget has no scroll bars and is left as it is.
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
    }
}
