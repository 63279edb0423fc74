#pragma once

// Small controls of the main window that Qt does not have as such.

#include <QColor>
#include <QFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <map>
#include <vector>

class QLineEdit;

// A tab widget whose tabs are 32 high and 96 wide unless a tab is given a width of its own.
class TTabControl : public QTabWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultTabWidth = 96;
    static constexpr int TabHeight = 32;

    explicit TTabControl(QWidget *parent = nullptr);

    int TabWidth(int index) const;
    void SetTabWidth(int index, int width);

protected:
    bool event(QEvent *event) override;

private:
    class TTabBar;
    class TPaneStyle;
    // The sizes that place the tab bar and the pages (besides this control's own size and
    // style): the tab bar's and the corner widgets' size hints, an empty size for one hidden.
    std::vector<QSize> PlacingSizes() const;

    TTabBar *FTabBar;
    // Those sizes when this control last answered a layout request.
    std::vector<QSize> FPlacedSizes;
};

// A frame filled with one colour and, when it has a stroke, outlined by a one-pixel line of
// another inside its edge; its content lies within the outline.
class TPanelFrame : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QColor Fill READ Fill WRITE SetFill)
    Q_PROPERTY(QColor Stroke READ Stroke WRITE SetStroke)

public:
    explicit TPanelFrame(QWidget *parent = nullptr);

    QColor Fill() const { return FFill; }
    void SetFill(const QColor &fill);
    // An invalid colour: no outline.
    QColor Stroke() const { return FStroke; }
    void SetStroke(const QColor &stroke);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor FFill;
    QColor FStroke;
};

// The clear button inside a one-line edit, at its right end, showing the given picture.
// Clicking it does nothing by itself; its owner connects what a click means.
class TClearEditButton : public QToolButton
{
    Q_OBJECT

public:
    static constexpr int ButtonWidth = 28;
    static constexpr int ButtonHeight = 18;

    TClearEditButton(QLineEdit *edit, const QIcon &icon);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Reposition();
};

// An invisible area that reports clicks on itself, not those on its children.
class TClickLayout : public QWidget
{
    Q_OBJECT

public:
    explicit TClickLayout(QWidget *parent = nullptr);

Q_SIGNALS:
    void Click();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool FPressed = false;
};
