#pragma once

// The main window "Youtube Ctrl": the tab control with the four player panels, the map, the
// history and search lists, the debug log and the Settings page, the play-with menu and the
// image list. Every component of the form file is a public member named as in the form.

#include "FormControlsUnit.h"
#include "ImageListUnit.h"
#include "ListViewUnit.h"
#include "ui_MainForm.h"

#include <QString>
#include <QWidget>

class QAction;
class QMenu;

class TMainForm : public QWidget, public Ui::TMainForm
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // The component of player panel n (1 to 4) named base + "_" + n, such as "BtnPlay".
    template <class T> T *PanelComponent(const QString &base, int player) const
    {
        return findChild<T *>(base + QLatin1Char('_') + QString::number(player));
    }

    // Parts of the window that the form file does not hold.
    TImageList *ImageListBlack = nullptr;
    QMenu *PopupMenu1 = nullptr;
    // Their data is the player number, 1 to 4.
    QAction *MenuItem1 = nullptr;
    QAction *MenuItem2 = nullptr;
    QAction *MenuItem3 = nullptr;
    QAction *MenuItem4 = nullptr;
    TClearEditButton *BtnClearID_1 = nullptr;
    TClearEditButton *BtnClearID_2 = nullptr;
    TClearEditButton *BtnClearID_3 = nullptr;
    TClearEditButton *BtnClearID_4 = nullptr;
    TClearEditButton *ClearEditButton1 = nullptr;
    TClearEditButton *ClearEditButton2 = nullptr;

private:
    void SetupImages();
    void SetupClearButtons();
    void SetupPopupMenu();
    void SetupLists();
};
