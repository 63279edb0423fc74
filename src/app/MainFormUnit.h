#pragma once

// The main window "Youtube Ctrl": the tab control with the four player panels, the map, the
// history and search lists, the debug log and the Settings page, the play-with menu and the
// image list. Every component of the form file is a public member named as in the form.

#include "FormControlsUnit.h"
#include "ImageListUnit.h"
#include "ListViewUnit.h"
#include "PageDispatch.h"
#include "ui_MainForm.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTimer;
class TSimpleGate;
class TYoutubeCtrl;
struct TVideoCtrls;

// The text as a JavaScript string literal between apostrophes.
QString JavaScriptString(const QString &text);

enum class TMapType : std::uint8_t { mtRoadmap, mtSatellite, mtHybrid };
using enum TMapType;

class TMainForm : public QWidget, public Ui::TMainForm, public TPageReceiver
{
    Q_OBJECT

public:
    // Lays the window out; FormCreate then brings it to life.
    explicit TMainForm(QWidget *parent = nullptr);
    // Runs FormDestroy when FormCreate ran.
    ~TMainForm() override;

    // Fills the hooks, sets the folders, makes the option store and restores the position.
    void FormCreate();
    // Frees the players, the option store (which writes the file), the history and the
    // search results, in that order.
    void FormDestroy();

    void ShowPopup();
    void HidePopup();

    // A close whose save fails shows the reason and asks whether to close anyway; kept open, the
    // program is as before the close. When set (by a termination signal), the failure is only
    // logged and the window closes.
    void SetClosingUnattended(bool unattended) { FClosingUnattended = unattended; }
    // Why the close that was carried out, or the last writes of FormDestroy, could not save
    // everything; empty when they could.
    const QStringList &Unsaved() const { return FUnsaved; }

    TYoutubeCtrl *Player(int n) const { return FYoutubeCtrl[n - 1].get(); }

    // The object name of the timer whose end stands for the first activation where nothing
    // activates the window.
    static constexpr QLatin1String ActivationFallbackName{"ActivationFallback"};

    // Runs once the window's first frame is drawn, before its first activation is handled:
    // what the first frame does not show need not hold it up.
    void SetOnFirstFrame(std::function<void()> handler) { FOnFirstFrame = std::move(handler); }

    // The search-results receiver: the records pass to the "Search" list, the list stays the
    // caller's. Empty entries are skipped; an empty list changes nothing.
    void SetSearchResult(QList<PVideoRec> &List);
    const QString &ListviewVideoID() const { return FListviewVideoID; }

    // The map page's page-callable methods.
    void ScriptLoaded();
    void MapLoaded();
    void MapCenterMoved(const QString &lat, const QString &lon);
    void ZoomChanged(const QString &ZoomLevel);
    void geocodeError(const QString &Value);
    const TPageMethods &PageMethods() const override;

    // Stores the map boxes into the options; a box that does not parse stops it, logged.
    void SaveMapInfo();
    bool MapsInited() const { return FMapsInited; }
    bool MapIsLoaded() const { return FMapLoaded; }
    TSimpleGate *MapGate() const { return FSimpleGate.get(); }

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

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormActivate();
    // Records that the window was activated (or stands for it) and activates it if it is drawn.
    void RequestActivation();
    // Runs the first activation, requested before, if the window's first frame is drawn and it
    // is not closing.
    void ActivateIfDrawn();
    void FirstFrameDrawn();
    // The debug-line sink: appends to the log and scrolls it to its end.
    void AddDebugLine(const QString &line);
    // Sees the window's first expose and the closing of the map type list.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Saves the desktop, the options and the history; throws when a file cannot be written.
    void FormCloseQuery();
    // Keeps the reason of a failed save for Unsaved.
    void NoteUnsaved(const QString &reason);
    void MessageHandler(const QString &Message);
    void OnShown();
    // Shows the video window if it is hidden (at start, or by its close button).
    void ShowVideoWindow();
    void InitVideoCtrls();
    void StoreWindowPositions();
    void SpeedButton2Click();
    void PopupBaseClick();

    // Lists and the play-with menu.
    void SetupListHandlers();
    void SpeedButton4Click();
    void ClearEditButton1Click();
    void ListView1ItemClickEx(int ItemIndex, const QPointF &LocalClickPos, TListItemDrawable *ItemObject);
    void ListView2ItemClickEx(int ItemIndex, const QPointF &LocalClickPos, TListItemDrawable *ItemObject);
    void ListItemClickEx(TListView *List, int ItemIndex, TListItemDrawable *ItemObject);
    void MenuItemClick(QAction *Sender);

    // The map tab.
    void SetupMapHandlers();
    void TabControl1Change();
    void InitMaps();
    // The map page with a new gate; MapLoaded then shows the place of the boxes if Reloading.
    void LoadMapPage(bool Reloading);
    void MapPageLost(const QString &Why);
    void ShowMapPlace(float Latitude, float Longitude, int Zoom);
    void ComboBox1ClosePopup();
    void ClearEditButton2Click();
    void SpeedButton3Click();

    void SetupHeaderLabels();
    void SetupImages();
    void SetupClearButtons();
    void SetupPopupMenu();
    void SetupLists();

    std::array<std::unique_ptr<TVideoCtrls>, 4> FVideoCtrls;
    std::array<std::unique_ptr<TYoutubeCtrl>, 4> FYoutubeCtrl;
    QString FListviewVideoID;
    std::unique_ptr<TSimpleGate> FSimpleGate; // the map page's gate
    bool FMapLoaded = false;
    bool FMapsInited = false;
    bool FMapReloading = false; // the page was lost: its new one goes to the boxes' place
    TMapType FMapType = mtRoadmap;

    bool FCreated = false;
    bool FActivated = false;
    // The window was activated, or its first showing stands for that; it takes effect once the
    // first frame is drawn.
    bool FActivationRequested = false;
    QTimer *FActivationFallback = nullptr;
    bool FFirstFrameDrawn = false;
    std::function<void()> FOnFirstFrame;
    QStringList FEarlyDebugLines;
    bool FClosingUnattended = false;
    QStringList FUnsaved;
    int FSubscription = 0;
};
