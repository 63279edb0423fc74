#pragma once

// Small controls of the main window that Qt does not have as such.

#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <map>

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

private:
    class TTabBar;
    TTabBar *FTabBar;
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
