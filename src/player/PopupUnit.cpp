/*
 * Keeps a widget that mouse clicks pass through at a chosen place over a target widget, even when
 * the target is outside its parent. Choosing a target installs an event filter on it, so each move
 * or resize of the target calls UpdatePosition again. Changing the placement or opening the box
 * also calls it. The position is the target's origin, mapped into the popup's parent, plus
 * PlacementOffset.
 */
#include "PopupUnit.h"

#include <QEvent>

TPopup::TPopup(QWidget *parent) : QWidget(parent)
{
    // Clicks reach the widgets underneath; the box stays hidden until SetIsOpen(true).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TPopup::SetIsOpen(bool open)
{
    FIsOpen = open;
    if (open) {
        UpdatePosition();
        raise();
    }
    setVisible(open);
}

void TPopup::SetPlacement(TPlacement placement)
{
    if (FPlacement == placement)
        return;
    FPlacement = placement;
    UpdatePosition();
}

void TPopup::SetPlacementTarget(QWidget *target)
{
    // The old target's moves must stop moving this box; a target destroyed meanwhile reads as null
    // through QPointer.
    if (FPlacementTarget != nullptr)
        FPlacementTarget->removeEventFilter(this);
    FPlacementTarget = target;
    if (target != nullptr)
        target->installEventFilter(this);
    UpdatePosition();
}

QPoint TPopup::PlacementOffset(TPlacement placement, const QSize &target, const QSize &box)
{
    // The room left over on each axis; negative when the box is larger, so the box then sticks out
    // up or left. Target 200x100, box 50x20: right 150, bottom 80, and BottomCenter gives (75,
    // 80).
    const int right = target.width() - box.width();
    const int bottom = target.height() - box.height();
    switch (placement) {
    case TPlacement::Bottom:
        return QPoint(0, bottom);
    case TPlacement::Top:
    case TPlacement::Left:
        return QPoint(0, 0);
    case TPlacement::Right:
        return QPoint(right, 0);
    case TPlacement::Center:
        break;
    case TPlacement::BottomCenter:
        return QPoint(right / 2, bottom);
    case TPlacement::TopCenter:
        return QPoint(right / 2, 0);
    case TPlacement::LeftCenter:
        return QPoint(0, bottom / 2);
    case TPlacement::RightCenter:
        return QPoint(right, bottom / 2);
    }
    // Center breaks out of the switch to here: (right / 2, bottom / 2).
    return QPoint(right / 2, bottom / 2);
}

bool TPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FPlacementTarget &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        UpdatePosition();
    return QWidget::eventFilter(watched, event);
}

void TPopup::UpdatePosition()
{
    QWidget *target = FPlacementTarget;
    if (target == nullptr || parentWidget() == nullptr)
        return;
    QWidget *host = parentWidget();
    // A target outside the parent's tree is mapped through screen coordinates.
    const QPoint origin = host->isAncestorOf(target)
                              ? target->mapTo(host, QPoint(0, 0))
                              : host->mapFromGlobal(target->mapToGlobal(QPoint(0, 0)));
    move(origin + PlacementOffset(FPlacement, target->size(), size()));
}
