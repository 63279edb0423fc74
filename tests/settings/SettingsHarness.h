#pragma once

// Stands in for the main window's "Settings" tab: the menu bar with its scroll box, the rows
// area with the click-catching overlay over it, and the Apply, Cancel and Default buttons. It
// fills the hooks that the settings code reaches the main window through, with placeholder
// icons, and clears them again when it goes.

#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

// The overlay: a click on it outside the dialog closes the dialog.
class TPopupBase : public QWidget
{
public:
    using QWidget::QWidget;
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

class TSettingsHarness : public QWidget
{
public:
    TSettingsHarness();
    ~TSettingsHarness() override;

    // The placeholder picture of ImageListBlack's image at index (null outside 0..18).
    QIcon Icon(int index) const;

    QScrollArea *HorzScrollBox1 = nullptr;
    QScrollArea *VertScrollBox1 = nullptr;
    TPopupBase *PopupBase = nullptr;
    QPushButton *Button1 = nullptr; // Apply
    QPushButton *Button2 = nullptr; // Cancel
    QPushButton *Button3 = nullptr; // Default

    bool SettingsTabSelected = true;
    QStringList DebugLines;

private:
    void ShowPopup();
    void HidePopup();

    std::vector<QIcon> FIcons;
};

// Spins the event loop until the condition holds or the time runs out; true if it held.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 2000);
