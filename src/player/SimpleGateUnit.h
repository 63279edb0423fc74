#pragma once

// The page gate: joins one web view to one receiver. Scripts go into the page through
// CallScript; the page answers and reports events by navigating to GateScheme + ":" + text,
// which the gate takes, stops and turns into a "return=" answer, the answer to its load report
// or an event for the receiver's page-callable methods (PageDispatch.h).
//
//   FSimpleGate = std::make_unique<TSimpleGate>(this, FWebBrowser, GateScheme, FPlayerNo);
//   FWebBrowser->Navigate(FSimpleGate->PageURL(PlayerPageURL));
//   FSimpleGate->CallScript(QStringLiteral("Do_toggleMute_Player()"),
//                           [this](const QString &answer) { BtnMuteResult(answer); });
//
// Everything runs on the main thread. Each gate has a key of its own, which the page learns
// from the query item PageKeyItem of the address that PageURL gives; the page's scripts end
// every navigation to the scheme with "#" + key (pages/tetravue/gate.js). Only such navigations
// of the page's main frame are taken, with the key taken off. Any other navigation to the
// scheme is stopped and goes no further: an embedded frame's, and one that a frame of another
// origin, which cannot read the page's address, makes of the whole page after a click inside
// it. The key is in the query, not the fragment, so that each gate's page address differs from
// the one before it beyond its fragment: the web engine takes a load of an address that differs
// only there for a jump within the page already shown, which would keep the old page and its
// old key.

#include "PageDispatch.h"
#include "WebBrowser.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

// The name of the query item of a page's address that holds its gate's key.
inline constexpr QLatin1String PageKeyItem("gate");

// Takes the one string of a page's "return=" answer.
using TResultProc = std::function<void(const QString &)>;

// The local clock that the repeat filter reads; tests replace it. Empty restores the real one.
void SetGateClock(std::function<QDateTime()> Clock);

// Percent-decoding of a URL: "%" and two hex digits give a byte, "%u" and four give a UTF-16
// code unit, a "%" whose following characters are no hex number is dropped with them, "+"
// stays; the bytes are read as UTF-8.
QString URLDecode(const QString &URL);

class TSimpleGate
{
public:
    // Neither the receiver nor the web view is owned; both must outlive the gate.
    TSimpleGate(TPageReceiver *Receiver, TWebBrowser *WebBrowser, const QString &Scheme,
                std::int32_t Tag);
    virtual ~TSimpleGate();
    TSimpleGate(const TSimpleGate &) = delete;
    TSimpleGate &operator=(const TSimpleGate &) = delete;

    // Runs Script in the page; ResultProc becomes the one pending callback for the page's next
    // "return=" answer (an empty one cancels it). Does nothing once IsClosing is set.
    void CallScript(const QString &Script, TResultProc ResultProc = nullptr);
    // URL with this gate's key added to its query as the item PageKeyItem: the address to load
    // the gate's page from.
    QString PageURL(const QString &URL) const;

    bool Loaded() const { return FScriptLoaded; }
    bool useScriptGate() const { return GetUseScriptGate(); }

private:
    bool GetUseScriptGate() const { return false; }
    void WebBrowserShouldStartLoadWithRequest(TWebBrowser *Sender, const QString &URL,
                                              bool MainFrame);
    bool IsGateURL(const QString &DecodedURL) const;
    // Takes "#" + this gate's key off the end of URL; false, with URL unchanged, without it.
    bool TakePageKey(QString &URL) const;
    static QString NewPageKey();
    bool CheckURL(QString &URL);
    QString TagSuffix() const;
    // Sends Text tagged with this gate's number on the message bus.
    void Publish(const QString &Text);
    void MessageListener(const QString &Message);
    void DontUseScriptGate();
    void CallEvent(const QString &AText);

    TPageReceiver *FReceiver;
    TWebBrowser *FWebBrowser;
    QString FScheme;
    std::int32_t FTag;
    // Random, so that no page but the one loaded from PageURL knows it.
    const QString FPageKey = NewPageKey();
    TResultProc FResultProc;
    QDateTime FLastReturnTime;
    QString FLastReturnString;
    bool FScriptLoaded = false;
    int FSubscriptionId = 0;
    // This page's events, delivered in the order the page sent them; closed with the gate.
    TPageEventQueue FEvents;
};
