#pragma once

// The web view as the page gate and the players see it, and its Qt WebEngine form.

#include <QLatin1String>
#include <QString>
#include <QWebEngineView>

#include <functional>
#include <utility>

class QWebEngineProfile;

// The private URL scheme through which every page calls back into the application: a page
// navigates to GateScheme + ":" + text. The player and map pages use the same word.
inline constexpr QLatin1String GateScheme("tetravue");

// Registers GateScheme with Qt WebEngine. Call it once in main(), before the application
// object exists; Qt WebEngine only hands navigations of a scheme registered that early to
// acceptNavigationRequest. Every TWebEngineBrowser installs the scheme's handler on its
// profile itself.
void RegisterGateScheme();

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

    // Called when the main frame has come to show something other than the page last given
    // to Navigate (a page that the view cannot refuse, such as about:blank), with what it shows.
    // The owner loads its page anew. Set and cleared by owner, as the hook above is.
    using TPageLostEvent = std::function<void(const QString &URL)>;
    void SetOnPageLost(const void *Owner, TPageLostEvent Event)
    {
        FOnPageLost.Set(Owner, std::move(Event));
    }
    void ClearOnPageLost(const void *Owner) { FOnPageLost.Clear(Owner); }

protected:
    // For the implementation: tells the owner that the page was lost.
    void PageLost(const QString &URL);

    // For the implementation: runs the hook for one navigation and answers whether it may go on.
    bool ShouldStartLoad(const QString &URL, bool MainFrame);
    virtual void StopLoading() = 0;

private:
    TOwnedHandler<TShouldStartLoadEvent> FOnShouldStartLoadWithRequest;
    TOwnedHandler<TPageLostEvent> FOnPageLost;
    bool FInHook = false;
    bool FStopRequested = false;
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
// page it was given, the owner hears of it through OnPageLost. The view shows no menu of its
// own on a right click.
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

private:
    class TPage;
    friend class TPage;
    void CheckPageShown();

    mutable TPage *FPage = nullptr;
    QUrl FPageURL;             // the address last given to Navigate
    bool FLoadAllowed = false; // its load has yet to be asked for
    bool FPageCheckQueued = false;
    bool FPageLossTold = false;
};
