#include "FormControlsUnit.h"

#include "PageWidgets.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>

// --- tab control ---------------------------------------------------------

class TTabControl::TTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

    int Width(int index) const
    {
        const auto found = FWidths.find(index);
        return found != FWidths.end() ? found->second : DefaultTabWidth;
    }

    void SetWidth(int index, int width)
    {
        FWidths[index] = width;
        // Tab sizes are cached; a changed text is the documented way to have them recomputed.
        const QString text = tabText(index);
        setTabText(index, text + QLatin1Char(' '));
        setTabText(index, text);
    }

protected:
    QSize tabSizeHint(int index) const override { return QSize(Width(index), TabHeight); }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

private:
    std::map<int, int> FWidths;
};

// The pages fill the whole area above the tabs, without a frame around them.
class TTabControl::TPaneStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameTabWidget)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget) const override
    {
        return QProxyStyle::subElementRect(
            element == SE_TabWidgetTabContents ? SE_TabWidgetTabPane : element, option, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        return metric == PM_TabBarBaseOverlap ? 0
                                              : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

TTabControl::TTabControl(QWidget *parent) : QTabWidget(parent), FTabBar(new TTabBar(this))
{
    // This widget and its tab bar take the style; the pages keep the application's, since a
    // widget's style does not pass to its children.
    auto *style = new TPaneStyle();
    style->setParent(this);
    setStyle(style);
    FTabBar->setStyle(style);
    setTabBar(FTabBar);
    FTabBar->setExpanding(false);
    FTabBar->setElideMode(Qt::ElideRight);
}

int TTabControl::TabWidth(int index) const
{
    return FTabBar->Width(index);
}

void TTabControl::SetTabWidth(int index, int width)
{
    FTabBar->SetWidth(index, width);
}

std::vector<QSize> TTabControl::PlacingSizes() const
{
    std::vector<QSize> sizes;
    const auto add = [&](const QWidget *widget) {
        sizes.push_back(widget != nullptr && widget->isVisibleTo(this) ? widget->sizeHint()
                                                                       : QSize());
    };
    add(FTabBar);
    for (const Qt::Corner corner :
         {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner})
        add(cornerWidget(corner));
    return sizes;
}

// Every layout request from inside a page (a label's new text, a gauge's new height) reaches
// this control too, and QTabWidget answers each by placing its tab bar and pages again and
// repainting itself whole, which here is the whole window. A resize, a new style or a new tab
// place them anyway; otherwise only the sizes above decide their places, so a request is passed
// on only when one of them has changed. The page has laid itself out already.
//
// This leans on how QTabWidget (Qt 6.4) works; check it again on a Qt update. Its event()
// answers QEvent::LayoutRequest with setUpLayout() and nothing else. setUpLayout() places the
// tab bar, the corner widgets and the page stack from the style's rectangles for the option of
// initStyleOption(): this control's rectangle and shape, the tab bar's size hint and those of
// the visible corner widgets. resizeEvent(), showEvent(), changeEvent() for a style change and
// every tab inserted or removed call setUpLayout() themselves.
bool TTabControl::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        std::vector<QSize> sizes = PlacingSizes();
        if (sizes == FPlacedSizes) {
            // The pages' size hints, and so this control's, may have changed.
            updateGeometry();
            return QWidget::event(event);
        }
        FPlacedSizes = std::move(sizes);
    }
    return QTabWidget::event(event);
}

// --- panel frame ---------------------------------------------------------

TPanelFrame::TPanelFrame(QWidget *parent) : QFrame(parent) {}

void TPanelFrame::SetFill(const QColor &fill)
{
    FFill = fill;
    update();
}

void TPanelFrame::SetStroke(const QColor &stroke)
{
    FStroke = stroke;
    // The outline is the frame: the content starts inside it.
    setFrameStyle(stroke.isValid() ? QFrame::Box | QFrame::Plain : QFrame::NoFrame | QFrame::Plain);
    setLineWidth(1);
    update();
}

void TPanelFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PaintFillAndOutline(painter, rect(), FFill, FStroke);
}

// --- clear button ----------------------------------------------------------

TClearEditButton::TClearEditButton(QLineEdit *edit, const QIcon &icon) : QToolButton(edit)
{
    setFixedSize(ButtonWidth, ButtonHeight);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setIcon(icon);
    edit->setTextMargins(0, 0, ButtonWidth, 0);
    edit->installEventFilter(this);
    Reposition();
}

bool TClearEditButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        Reposition();
    return QToolButton::eventFilter(watched, event);
}

void TClearEditButton::Reposition()
{
    const QWidget *edit = parentWidget();
    move(edit->width() - width() - 2, (edit->height() - height()) / 2);
}

// --- click layout ---------------------------------------------------------

TClickLayout::TClickLayout(QWidget *parent) : QWidget(parent) {}

void TClickLayout::mousePressEvent(QMouseEvent *event)
{
    // Presses that a child left unhandled reach here too; only the bare area counts.
    FPressed = event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr;
    event->accept();
}

void TClickLayout::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = FPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint()) &&
                       childAt(event->position().toPoint()) == nullptr;
    FPressed = false;
    event->accept();
    if (click)
        Q_EMIT Click();
}
