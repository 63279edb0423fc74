#pragma once

// The page gate: joins one web view to one receiver. Scripts go into the page through
// CallScript; the page answers and reports events by navigating to GateScheme + ":" + text,
// which the gate takes, stops and turns into a "return=" answer, the answer to its load report
// or an event for the receiver's page-callable methods (PageDispatch.h).
//
//   FSimpleGate = std::make_unique<TSimpleGate>(this, FWebBrowser, GateScheme, FPlayerNo);
//   FWebBrowser->Navigate(PlayerPageURL);
//   FSimpleGate->CallScript(QStringLiteral("Do_toggleMute_Player()"),
//                           [this](const QString &answer) { BtnMuteResult(answer); });
//
// Everything runs on the main thread. Only navigations of the page's own main frame are taken:
// one of an embedded frame to the scheme is stopped and goes no further.

#include "PageDispatch.h"
#include "WebBrowser.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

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

    bool Loaded() const { return FScriptLoaded; }
    bool useScriptGate() const { return GetUseScriptGate(); }

private:
    bool GetUseScriptGate() const { return false; }
    void WebBrowserShouldStartLoadWithRequest(TWebBrowser *Sender, const QString &URL,
                                              bool MainFrame);
    bool IsGateURL(const QString &DecodedURL) const;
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
    TResultProc FResultProc;
    QDateTime FLastReturnTime;
    QString FLastReturnString;
    bool FScriptLoaded = false;
    int FSubscriptionId = 0;
    // This page's events, delivered in the order the page sent them; closed with the gate.
    TPageEventQueue FEvents;
};
