#pragma once

// A box shown over a target widget of the same window and kept at a chosen place of it while
// the target moves or resizes.

#include <QPointer>
#include <QWidget>
#include <cstdint>

// The first nine popup placements, in the order the clock-position option lists them.
enum class TPlacement : std::uint8_t
{
    Bottom,
    Top,
    Left,
    Right,
    Center,
    BottomCenter,
    TopCenter,
    LeftCenter,
    RightCenter,
};

class TPopup : public QWidget
{
    Q_OBJECT

public:
    explicit TPopup(QWidget *parent = nullptr);

    bool IsOpen() const { return FIsOpen; }
    void SetIsOpen(bool open);

    TPlacement Placement() const { return FPlacement; }
    void SetPlacement(TPlacement placement);

    QWidget *PlacementTarget() const { return FPlacementTarget; }
    void SetPlacementTarget(QWidget *target);

    // The box's top left corner in the target's coordinates: at the named side of the
    // target, inside it; the forms ending in Center are centred along that side.
    static QPoint PlacementOffset(TPlacement placement, const QSize &target, const QSize &box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdatePosition();

    bool FIsOpen = false;
    TPlacement FPlacement = TPlacement::Center;
    QPointer<QWidget> FPlacementTarget;
};
