#pragma once

// The controller of one of the four players: its panel on the "Video Control" tab, its web view
// in the video window and the page gate between them.

#include "PageDispatch.h"
#include "SharedTypes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QAbstractButton;
class QFrame;
class QLabel;
class QLineEdit;
class QSpinBox;
class TSimpleGate;
class TWebBrowser;

// The controls of one player panel. The main window owns the record and the controls.
struct TVideoCtrls
{
    QAbstractButton *BtnPlay = nullptr;
    QAbstractButton *BtnPause = nullptr;
    QAbstractButton *BtnStop = nullptr;
    QAbstractButton *BtnVolumeDown = nullptr;
    QAbstractButton *BtnVolumeUp = nullptr;
    QAbstractButton *BtnMute = nullptr; // checkable
    QFrame *FrameState = nullptr;
    QFrame *GaugeState = nullptr;
    QLabel *Thumbnail = nullptr;
    QLineEdit *VideoIDBox = nullptr;
    QAbstractButton *BtnClearID = nullptr;
    QAbstractButton *BtnVideoLoad = nullptr;
    QSpinBox *InitVolume = nullptr;
    QLabel *VideoTitle = nullptr;
    TWebBrowser *WebBrowser = nullptr;
};
using PVideoCtrls = TVideoCtrls *;

// The state names, by TPlayerState ordinal.
extern const char *const PlayerStateNames[9];
QString PlayerStateName(TPlayerState State);
// The gauge colour of a state ordinal (0 to 255).
TAlphaColor PlayerStateColor(int ordinal);
// The 11-character video id in a text: the text itself when it has 11 characters, or its last
// 11 after a "/" or "=". Otherwise, with blanks and line ends around it dropped, the same, or
// the id that a link to a video of the site names: the "v" item of a "watch" address, or the
// path segment after "youtu.be/", "/shorts/", "/embed/", "/live/" or "/v/", with any query
// items or fragment after it. Empty and false otherwise.
QString ExtractVideoID(const QString &Text, bool &Valid);
// The quality the page is asked for, from the web view's height.
QString QualityForHeight(int height);
// The script that loads a video: the id as the content of a double-quoted script string.
QString LoadVideoScript(const QString &ID, int Volume, const QString &Quality);

class TYoutubeCtrl : public QObject, public TPageReceiver
{
    Q_OBJECT

public:
    TYoutubeCtrl();
    ~TYoutubeCtrl() override;

    void Init(std::int32_t PlayerNo, PVideoCtrls VideoCtrl, bool AutoStart);
    void LoadFromOptions();
    void SaveToOptions();
    // Loads the video named in the id box: the load button's click, and callable also while the
    // button is disabled.
    void LoadAndPlay();

    // Page-callable.
    void ScriptLoaded();
    void PlayerReady();
    void PlayerStateChanged(std::int32_t State);
    void OnError(std::int32_t Code);
    const TPageMethods &PageMethods() const override;

    std::int32_t PlayerNo() const { return FPlayerNo; }
    TPlayerState PlayerState() const { return FPlayerState; }
    std::int32_t Volume() const { return FVolume; }
    bool Muted() const { return FMuted; }
    bool VideoLoaded() const { return FVideoLoaded; }
    const QString &VideoID() const { return FVideoID; }
    TSimpleGate *Gate() const { return FSimpleGate.get(); }

private:
    void BtnPlayOnClick();
    void BtnPauseOnClick();
    void BtnStopOnClick();
    void BtnVolumeDownOnClick();
    void BtnVolumeUpOnClick();
    void BtnMuteOnClick();
    void BtnClearIDOnClick();
    // The load of the video named in the id box.
    void BtnVideoLoadOnClick();
    void VideoIDBoxOnChangeTracking();
    void ResetPlayer();
    void PageLost(const QString &Why);
    void SetPlayerState(TPlayerState State);
    void SetVolume(std::int32_t V);
    void MessageListener(const QString &Message);
    void BtnMuteResult(const QString &Answer);
    void ShowStateHint();
    void SetLoadButton(bool Enabled);
    // Runs Call with the gate marked busy; a failure of the call is dropped.
    template<class Call> void Guarded(Call &&call);

    std::int32_t FPlayerNo = 0;
    TWebBrowser *FWebBrowser = nullptr;
    std::unique_ptr<TSimpleGate> FSimpleGate;
    PVideoCtrls FVideoCtrl = nullptr;
    bool FIsGateBusy = false;
    bool FVideoLoaded = false;
    TPlayerState FPlayerState = psUnstarted;
    bool FMuted = false;
    std::int32_t FVolume = 0;
    QString FVideoID;
    bool FAutoStart = false;
    // Its page has just become ready: its own "AutoStart" loads the restored video.
    bool FRestoreOnAutoStart = false;
    // What LoadFromOptions restored, saved again until a load takes up an id: a run without
    // loads (no network, or closed before the pages were ready) keeps the saved desktop.
    struct TRestored
    {
        QString VideoID;
        std::int32_t Volume = 0;
    };
    std::optional<TRestored> FRestored;
    int FSubscription = 0;
    bool FTrackingIDBox = false; // the change-tracking handler is running
};
