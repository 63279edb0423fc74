/*
 * Turns the page's navigations to the gate scheme into script answers, a one-time load notice and
 * tagged bus messages. The constructor hooks the web view's navigation callback and subscribes to
 * the default message manager; the destructor removes both. A keyed navigation of the main frame
 * is decoded, and a repeat of the same text within two seconds is dropped. A "return=" text goes
 * to the single pending result callback; other texts are sent on the bus with "_" and the tag
 * added. Bus messages ending in this gate's suffix either call dontuseScriptGate() or are posted
 * to FEvents in order.
 */
#include "SimpleGateUnit.h"

#include "CommonUnit.h"
#include "Globals.h"
#include "MessageBus.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <utility>

namespace {

// Empty unless SetGateClock set it; Now then reads the local time.
std::function<QDateTime()> gClock;

QDateTime Now()
{
    return gClock ? gClock() : QDateTime::currentDateTime();
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of a run of hex digits; -1 when it is empty or holds anything else.
int HexNumber(QStringView digits)
{
    if (digits.isEmpty())
        return -1;
    int value = 0;
    for (const QChar c : digits) {
        const int digit = HexValue(c);
        if (digit < 0)
            return -1;
        // Callers pass at most four digits, so the value stays at or below 0xFFFF; "4e2d" gives
        // 0x4E2D.
        value = value * 16 + digit;
    }
    return value;
}

const QString ReturnPrefix = QStringLiteral("return=");
const QString ScriptLoadedText = QStringLiteral("ScriptLoaded");

} // namespace

void SetGateClock(std::function<QDateTime()> Clock)
{
    gClock = std::move(Clock);
}

QString URLDecode(const QString &URL)
{
    QString result;
    // Consecutive escapes are gathered so that a multi-byte sequence such as "%E2%82%AC" decodes
    // as one character.
    QByteArray bytes; // "%XX" escapes not yet read as UTF-8
    const auto flushBytes = [&] {
        if (bytes.isEmpty())
            return;
        // A byte-order mark that the escapes spell is a character of the text.
        result += FromUtf8AsIs(bytes);
        bytes.clear();
    };
    qsizetype i = 0;
    while (i < URL.size()) {
        if (URL.at(i) != QLatin1Char('%')) {
            flushBytes();
            result += URL.at(i);
            ++i;
        } else if (i + 1 < URL.size() && URL.at(i + 1) == QLatin1Char('u')) {
            const int unit = HexNumber(QStringView(URL).mid(i + 2, 4));
            // Six characters are skipped even when the digits are bad, so a broken "%u" escape is
            // dropped together with what follows it.
            i += 6;
            if (unit >= 0) {
                flushBytes();
                result += QChar(char16_t(unit));
            }
        } else {
            const int byte = HexNumber(QStringView(URL).mid(i + 1, 2));
            // An invalid "%zz" is dropped without flushing, so the escapes on either side still
            // join into one byte run.
            i += 3;
            if (byte >= 0)
                bytes += char(byte);
        }
    }
    flushBytes();
    return result;
}

TSimpleGate::TSimpleGate(TPageReceiver *Receiver, TWebBrowser *WebBrowser, const QString &Scheme,
                         std::int32_t Tag)
    : FReceiver(Receiver)
    , FWebBrowser(WebBrowser)
    , FScheme(Scheme.toLower())
    , FTag(Tag)
    , FEvents(FReceiver)
{
    // Keyed by this, so the destructor clears only this gate's hook.
    FWebBrowser->SetOnShouldStartLoadWithRequest(
        this, [this](TWebBrowser *Sender, const QString &URL, bool MainFrame) {
            WebBrowserShouldStartLoadWithRequest(Sender, URL, MainFrame);
        });
    FSubscriptionId = TMessageManager::DefaultManager().SubscribeToMessage(
        [this](const QString &Message) { MessageListener(Message); });
}

TSimpleGate::~TSimpleGate()
{
    TMessageManager::DefaultManager().Unsubscribe(FSubscriptionId);
    FWebBrowser->ClearOnShouldStartLoadWithRequest(this);
    FResultProc = nullptr;
}

void TSimpleGate::CallScript(const QString &Script, TResultProc ResultProc)
{
    if (IsClosing)
        return;
    // Replaces any earlier pending callback, which then never runs.
    FResultProc = std::move(ResultProc);
    FWebBrowser->EvaluateJavaScript(Script);
}

QString TSimpleGate::PageURL(const QString &URL) const
{
    QUrl url(URL);
    QUrlQuery query(url);
    query.addQueryItem(PageKeyItem, FPageKey);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

void TSimpleGate::WebBrowserShouldStartLoadWithRequest(TWebBrowser *Sender, const QString &URL,
                                                       bool MainFrame)
{
    QString text = URL;
    // An embedded frame (the video site's player, an advertisement) is no peer of the gate,
    // and nor is a navigation without the key: neither is published nor touches the filter.
    if (!MainFrame || !TakePageKey(text)) {
        // Decoded first, so a gate address whose scheme is spelled with escapes is still stopped;
        // other addresses load untouched.
        if (IsGateURL(URLDecode(text)))
            Sender->Stop();
        return;
    }
    // A repeat, or a text outside the scheme, is not stopped here.
    if (!CheckURL(text))
        return;

    // A result callback or a listener may destroy this gate: after them only Sender is used.
    if (text.startsWith(ReturnPrefix, Qt::CaseInsensitive)) {
        // The callback is cleared before it runs, so it may set a new one through CallScript; an
        // answer with nothing pending is dropped.
        if (TResultProc proc = std::exchange(FResultProc, nullptr))
            proc(text.mid(ReturnPrefix.size()));
    } else if (!FScriptLoaded && text.startsWith(ScriptLoadedText, Qt::CaseInsensitive)) {
        FScriptLoaded = true;
        Publish(ScriptLoadedText);
    } else {
        Publish(text);
    }
    Sender->Stop();
}

bool TSimpleGate::IsGateURL(const QString &DecodedURL) const
{
    return DecodedURL.startsWith(FScheme + QLatin1Char(':'), Qt::CaseInsensitive);
}

bool TSimpleGate::TakePageKey(QString &URL) const
{
    const qsizetype hash = URL.lastIndexOf(QLatin1Char('#'));
    // Only the text after the last "#" is compared: "x#a#KEY" leaves "x#a".
    if (hash < 0 || QStringView(URL).sliced(hash + 1) != FPageKey)
        return false;
    URL.truncate(hash);
    return true;
}

QString TSimpleGate::NewPageKey()
{
    quint32 words[4];
    // 128 random bits, written as 32 hex characters.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

bool TSimpleGate::CheckURL(QString &URL)
{
    URL = URLDecode(URL);
    if (!IsGateURL(URL))
        return false;
    const QDateTime now = Now();
    // Whole seconds apart, the remainder dropped: at most 1 means under two seconds.
    const bool recent = FLastReturnTime.isValid() &&
                        std::llabs(FLastReturnTime.msecsTo(now)) / 1000 <= 1;
    if (recent && URL.compare(FLastReturnString, Qt::CaseInsensitive) == 0)
        return false;
    // Any different text resets the filter, so A, B, A in quick succession all pass.
    FLastReturnString = URL;
    FLastReturnTime = now;
    URL.remove(0, FScheme.size() + 1);
    return true;
}

QString TSimpleGate::TagSuffix() const
{
    // Tag 3 gives "_3".
    return QLatin1Char('_') + QString::number(FTag);
}

void TSimpleGate::Publish(const QString &Text)
{
    TMessageManager::DefaultManager().SendMessage(Text + TagSuffix());
}

void TSimpleGate::MessageListener(const QString &Message)
{
    if (IsClosing)
        return;
    const QString suffix = TagSuffix();
    // The load report is matched without regard to case, events by an exact suffix: with tag 3,
    // "play_3" posts "play".
    if (Message.compare(ScriptLoadedText + suffix, Qt::CaseInsensitive) == 0)
        DontUseScriptGate();
    else if (Message.endsWith(suffix))
        CallEvent(Message.chopped(suffix.size()));
}

void TSimpleGate::DontUseScriptGate()
{
    try {
        // An empty callback drops any answer that is still pending.
        CallScript(QStringLiteral("dontuseScriptGate()"), nullptr);
        FScriptLoaded = true;
    } catch (...) {
    }
}

void TSimpleGate::CallEvent(const QString &AText)
{
    if (IsClosing)
        return;
    FEvents.Post(AText);
}
