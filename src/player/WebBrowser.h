#pragma once

// The web view as the page gate and the players see it, and its Qt WebEngine form.

#include <QLatin1String>
#include <QString>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWebEngineLoadingInfo;

class QWebEngineProfile;

// The private URL scheme through which every page calls back into the application: a page
// navigates to GateScheme + ":" + text. The player and map pages use the same word.
inline constexpr QLatin1String GateScheme("tetravue");

// Registers GateScheme with Qt WebEngine. Call it once in main(), before the application
// object exists; Qt WebEngine only hands navigations of a scheme registered that early to
// acceptNavigationRequest. Every TWebEngineBrowser installs the scheme's handler on its
// profile itself.
void RegisterGateScheme();

// Has the web engine start its helper processes through Launcher (tetravue-webengine), which
// puts each in a session of its own: the signals sent to the program's process group (a closed
// terminal's SIGHUP, which the program ignores under nohup; Ctrl+C's SIGINT, which it handles
// in order) then reach the program alone, and its pages live on. Call it before the first page
// is made; without Launcher, or without a helper to start, nothing changes.
void StartWebEngineHelpersApart(const QString &Launcher);

// A handler that its owner installs, replacing any earlier one, and clears only while it is
// still the one installed.
template <class TEvent> class TOwnedHandler
{
public:
    void Set(const void *Owner, TEvent Event)
    {
        FEvent = std::move(Event);
        FOwner = FEvent ? Owner : nullptr;
    }
    void Clear(const void *Owner)
    {
        if (FOwner != Owner)
            return;
        FEvent = nullptr;
        FOwner = nullptr;
    }
    const void *Owner() const { return FOwner; }
    // A copy, which stays whole whatever the call does to the handler.
    TEvent Event() const { return FEvent; }

private:
    TEvent FEvent;
    const void *FOwner = nullptr;
};

// A web view: navigate, stop, run a script, its height, and a hook that sees every navigation
// before it loads. Gates and players hold this interface; TWebEngineBrowser is the real one,
// tests use fakes.
class TWebBrowser
{
public:
    // Sender is the web view; MainFrame is false for a navigation of an embedded frame. The hook
    // stops a navigation by calling Sender->Stop(); otherwise the navigation goes on.
    using TShouldStartLoadEvent =
        std::function<void(TWebBrowser *Sender, const QString &URL, bool MainFrame)>;

    TWebBrowser() = default;
    virtual ~TWebBrowser();
    TWebBrowser(const TWebBrowser &) = delete;
    TWebBrowser &operator=(const TWebBrowser &) = delete;

    virtual void Navigate(const QString &URL) = 0;
    // Runs a script in the page; its result is not read.
    virtual void EvaluateJavaScript(const QString &Script) = 0;
    virtual int Height() const = 0;

    // Inside the hook: refuses the navigation being decided. Elsewhere: stops loading.
    void Stop();

    // Installs the hook, replacing any earlier one. Owner identifies who installed it.
    void SetOnShouldStartLoadWithRequest(const void *Owner, TShouldStartLoadEvent Event)
    {
        FOnShouldStartLoadWithRequest.Set(Owner, std::move(Event));
    }
    // Clears the hook only while Owner's is the one installed.
    void ClearOnShouldStartLoadWithRequest(const void *Owner)
    {
        FOnShouldStartLoadWithRequest.Clear(Owner);
    }
    const void *OnShouldStartLoadWithRequestOwner() const
    {
        return FOnShouldStartLoadWithRequest.Owner();
    }

    // Called when the page last given to Navigate is gone: the main frame shows something the
    // view could not refuse (such as about:blank), the page's process ended, its load failed,
    // or it stopped answering. Why completes a sentence whose subject is the view's owner
    // ("showed about:blank in place of its page"). The owner loads its page anew. Set and
    // cleared by owner, as the hook above is.
    using TPageLostEvent = std::function<void(const QString &Why)>;
    void SetOnPageLost(const void *Owner, TPageLostEvent Event)
    {
        FOnPageLost.Set(Owner, std::move(Event));
    }
    void ClearOnPageLost(const void *Owner) { FOnPageLost.Clear(Owner); }

protected:
    // For the implementation: tells the owner that the page was lost.
    void PageLost(const QString &Why);

    // For the implementation: runs the hook for one navigation and answers whether it may go on.
    bool ShouldStartLoad(const QString &URL, bool MainFrame);
    virtual void StopLoading() = 0;

private:
    TOwnedHandler<TShouldStartLoadEvent> FOnShouldStartLoadWithRequest;
    TOwnedHandler<TPageLostEvent> FOnPageLost;
    bool FInHook = false;
    bool FStopRequested = false;
};

// Whether the main frame of a view may load URL: the address Navigate was last given (Given),
// exactly and once (while LoadAllowed), or a call to the gate's scheme. Nothing else replaces
// the page: a frame of another site can send the whole page to any address of the page's own
// origin without a click, the page without its key, or with a forged one, answers nobody, and
// an earlier page of the view belongs to a gate that is gone.
bool MainFrameMayLoad(const QUrl &URL, const QUrl &Given, bool LoadAllowed);

// Spaces out a view's recoveries from lost pages, so that a page whose process dies again at
// once is not loaded again in a tight loop: the first loss is told at once; each that follows
// within a minute of the last one told waits until 1 s, then 2 s, 4 s, ... up to 30 s have
// passed since it.
class TRecoveryPace
{
public:
    using TClock = std::chrono::steady_clock;

    // How long a loss noticed at Now waits before it is told.
    std::chrono::milliseconds WaitFor(TClock::time_point Now) const;
    // A loss was told at Now.
    void Told(TClock::time_point Now);

private:
    bool Steady(TClock::time_point Now) const;

    std::optional<TClock::time_point> FLastTold;
    std::chrono::milliseconds FGap{0}; // after the last one told
};

// The web view on Qt WebEngine, on the default profile. Delete it (and so its page) before the
// application object.
//
// Its main frame takes only the load that Navigate starts, of that address exactly (its gate's
// key included): every other navigation of the main frame is refused, of any origin, the page
// server's own included, such as a frame of another site sending the whole page elsewhere, a
// link, a redirect, a reload (which would drop the key) or a step back or forward in its
// history (to a page whose gate is gone). Those to GateScheme go to the hook; embedded frames
// navigate as they will. The web engine does not ask about a load of about:blank or
// about:srcdoc, so those cannot be refused: when the main frame comes to show anything but the
// page it was given, the owner hears of it through OnPageLost. So it does when the page's
// process ends, when the load of the page fails, and when the page stops answering: the view
// asks it for a sign of life every 2 s, and one silent for 8 s of a running event loop is hung
// and its process is ended. A loss is told once, at the pace of TRecoveryPace. Navigate loads
// only into a process that answers: one silent for 2 s is ended first, so a new page never
// waits behind a hung one.
//
// No page or frame opens a dialog box through the view: an alert is dropped, a confirm is
// answered No, a prompt is cancelled, the question whether to leave a page is answered Leave
// (the program's own loads always go ahead), and no file or colour picker opens. The view
// shows no menu of its own on a right click.
//
// Its page is made when the view is first used: navigated, given a script, first shown, or
// asked for its page(). The first page made starts the web engine, so a view that is never
// used (the map of a tab never opened) costs nothing, and one made with a window does not
// hold up that window's first showing. QWebEngineView's own calls that reach the page (url(),
// load(), ...) would make a plain page of theirs instead: use them only on a view in use.
class TWebEngineBrowser : public QWebEngineView, public TWebBrowser
{
    Q_OBJECT

public:
    explicit TWebEngineBrowser(QWidget *parent = nullptr);
    ~TWebEngineBrowser() override;

    void Navigate(const QString &URL) override;
    void EvaluateJavaScript(const QString &Script) override;
    int Height() const override;

    // The view's page, made now if it was not yet. Hides QWebEngineView::page().
    QWebEnginePage *page() const;

protected:
    void StopLoading() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    class TPage;
    friend class TPage;
    // What waits before the page given to Navigate is loaded.
    enum class TLoadWait : std::uint8_t
    {
        None,
        Answer,    // a sign of life of the page's process
        ProcessEnd // the end of a hung process
    };

    void CheckPageShown();
    void CheckLoad(const QWebEngineLoadingInfo &Info);
    void ProcessEnded(QWebEnginePage::RenderProcessTerminationStatus Status, int ExitCode);
    void WatchTick();
    void LoadWaitExpired();
    void PageGone(const QString &Why);
    void TellLoss();
    bool HasLiveProcess() const;
    // Asks the page's process for a sign of life and returns the ask's number; Answered runs
    // with it when the answer comes, unless the view has gone by then.
    std::uint64_t AskForAnswer(std::function<void(std::uint64_t Asked)> Answered);
    // Ends the page's process; false when there was none to end.
    bool EndHungProcess();
    void LoadPage();

    mutable TPage *FPage = nullptr;
    QUrl FPageURL;             // the address last given to Navigate
    bool FLoadAllowed = false; // its load has yet to be asked for
    TLoadWait FLoadWait = TLoadWait::None;
    bool FPageCheckQueued = false;
    // The load of the page given has started: until then, what showed before may still show.
    bool FLoadStarted = false;
    bool FLossNoticed = false; // the page given is gone, told or about to be
    QString FLossWhy;
    bool FEndedHung = false; // the process that ends was ended by the view, as hung
    TRecoveryPace FPace;
    QTimer FTellTimer;
    QTimer FWatchTimer;
    QTimer FLoadWaitTimer;
    std::uint64_t FAsked = 0;   // the number of the last sign of life asked for
    std::uint64_t FAwaited = 0; // the one the watch waits for, 0 for none
    int FSilentTicks = 0;
    // Expires when the view goes: an answer that comes later, as the web engine hands the
    // unanswered ones over when it deletes the page, finds nobody.
    std::shared_ptr<TWebEngineBrowser *> FSelf = std::make_shared<TWebEngineBrowser *>(this);
};
