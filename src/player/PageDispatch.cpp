#include "PageDispatch.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// --- parsing -----------------------------------------------------------------

bool IsBlank(QChar c)
{
    return c.unicode() <= 32;
}

void TrimBlanksRight(QString &text)
{
    while (!text.isEmpty() && IsBlank(text.back()))
        text.chop(1);
}

void TrimBlanksLeft(QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && IsBlank(text.at(first)))
        ++first;
    text.remove(0, first);
}

// Enclosing quote characters go; inside, a doubled one stands for one and a lone one is dropped.
QString Unquote(const QString &text, QChar quote)
{
    if (text.size() < 2 || text.front() != quote || text.back() != quote)
        return text;
    const QStringView inner = QStringView(text).mid(1, text.size() - 2);
    QString result;
    result.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] != quote) {
            result += inner[i];
        } else if (i + 1 < inner.size() && inner[i + 1] == quote) {
            result += quote;
            ++i;
        }
    }
    return result;
}

// Every "," and ")" cuts, quotes or not; empty pieces go, a piece of blanks stays.
QStringList SplitArguments(QStringView text)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char(')')) {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

char16_t AsciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool SameTextAscii(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i].unicode()) != AsciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

// A signed decimal number that fits 32 bits; anything else gives 0.
std::int32_t WholeNumberOrZero(const QString &text)
{
    qsizetype i = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (i == text.size())
        return 0;
    for (; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return std::int32_t(value);
}

// Empty when the event is to be dropped (a floating-point number that does not convert).
std::optional<TPageValue> Convert(TPageParamKind kind, const QString &text, const QLocale &locale)
{
    bool ok = false;
    switch (kind) {
    case pkInteger:
        return TPageValue(WholeNumberOrZero(text));
    case pkBoolean: {
        const double number = locale.toDouble(text, &ok);
        if (ok)
            return TPageValue(number != 0);
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return TPageValue(true);
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return TPageValue(false);
        return TPageValue(text);
    }
    case pkFloat: {
        const double number = locale.toDouble(text, &ok);
        if (!ok)
            return std::nullopt;
        return TPageValue(number);
    }
    case pkText:
        break;
    }
    return TPageValue(text);
}

// --- workers -------------------------------------------------------------------

// Counts the running workers so that the end of the application can wait for them. Never
// destroyed: a worker may still be finishing while static objects go.
class TEventWorkers
{
public:
    static TEventWorkers &Instance()
    {
        static auto *workers = new TEventWorkers;
        return *workers;
    }

    // False when no thread could be had.
    bool Start(std::function<void()> body)
    {
        {
            std::lock_guard guard(FLock);
            ++FRunning;
            if (!FEndInstalled) {
                FEndInstalled = true;
                qAddPostRoutine(&TEventWorkers::EndOfApplication);
            }
        }
        try {
            std::thread([this, body = std::move(body)]() mutable {
                {
                    // Everything the worker holds goes before the count says it has ended.
                    const auto run = std::move(body);
                    try {
                        run();
                    } catch (...) {
                    }
                }
                Finished();
            }).detach();
            return true;
        } catch (...) {
            Finished();
            return false;
        }
    }

    int Running() const
    {
        std::lock_guard guard(FLock);
        return FRunning;
    }

private:
    void Finished()
    {
        std::lock_guard guard(FLock);
        --FRunning;
        FIdle.notify_all();
    }

    // Runs while the application object is destroyed: no call into the main thread can run
    // any more, so waiting workers are released, and all of them are waited for.
    static void EndOfApplication()
    {
        TEventWorkers &workers = Instance();
        std::unique_lock guard(workers.FLock);
        workers.FEndInstalled = false;
        if (workers.FRunning == 0)
            return;
        guard.unlock();
        ReleaseSynchronizeCalls();
        guard.lock();
        workers.FIdle.wait(guard, [&] { return workers.FRunning == 0; });
    }

    mutable std::mutex FLock;
    std::condition_variable FIdle;
    int FRunning = 0;
    bool FEndInstalled = false;
};

} // namespace

const TPageMethod *FindPageMethod(const TPageMethods &Methods, const QString &Name)
{
    for (const TPageMethod &method : Methods) {
        if (SameTextAscii(method.Name, Name))
            return &method;
    }
    return nullptr;
}

QString CleanPageArgument(QString Piece)
{
    TrimBlanksRight(Piece);
    if (Piece.endsWith(QLatin1Char(';'))) {
        Piece.chop(1);
        TrimBlanksRight(Piece);
    }
    TrimBlanksLeft(Piece);
    return Unquote(Unquote(Piece, QLatin1Char('\'')), QLatin1Char('"'));
}

std::optional<TPageCall> ParsePageEvent(const QString &AText, const TPageMethods &Methods,
                                        const QLocale &Locale)
{
    if (AText.isEmpty())
        return std::nullopt;
    const qsizetype open = AText.indexOf(QLatin1Char('('));
    const QString name = open < 0 ? AText : AText.left(open);
    const QStringView arguments =
        open < 0 ? QStringView() : QStringView(AText).mid(open + 1);
    const QStringList pieces = SplitArguments(arguments);

    TPageCall call;
    call.RttiMethod = FindPageMethod(Methods, name);
    if (call.RttiMethod == nullptr || call.RttiMethod->Params.size() != std::size_t(pieces.size()))
        return std::nullopt;

    QLocale locale = Locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        std::optional<TPageValue> value =
            Convert(call.RttiMethod->Params[std::size_t(i)], CleanPageArgument(pieces[i]), locale);
        if (!value)
            return std::nullopt;
        call.VarParams.push_back(std::move(*value));
    }
    return call;
}

// Shared by a queue and its worker. Receiver is touched on the main thread only, and only while
// Open holds; Open changes on the main thread only.
struct TPageEventQueueState
{
    // One event as the gate handed it over, with what the worker reads, taken on the main thread.
    struct TEvent
    {
        QString AText;
        const TPageMethods *Methods = nullptr;
        QLocale Locale;
    };

    explicit TPageEventQueueState(TPageReceiver *receiver) : Receiver(receiver) {}

    TPageReceiver *const Receiver;
    std::mutex Lock;
    std::deque<TEvent> Waiting;
    bool WorkerRunning = false;
    bool Open = true;
};

namespace {

// On the main thread: the event's call, unless its gate has gone meanwhile. The call may close
// the queue itself (a player's reset frees the gate that delivers the event), so no lock is
// held while it runs. A failure of the call (a value that does not fit, or one raised by the
// method) ends here.
void CallEventInvoke(TPageEventQueueState &State, const TPageCall &Call)
{
    {
        std::lock_guard guard(State.Lock);
        if (!State.Open)
            return;
    }
    try {
        Call.RttiMethod->Invoke(*State.Receiver, Call.VarParams);
    } catch (...) {
    }
}

// On the worker: parse, look up and convert one event, then hand its call to the main thread
// and wait. False once calls are released for shut-down.
bool CallEventBody(TPageEventQueueState &State, const TPageEventQueueState::TEvent &Event)
{
    const std::optional<TPageCall> call = ParsePageEvent(Event.AText, *Event.Methods, Event.Locale);
    if (!call)
        return true;
    return SynchronizeCall([&] { CallEventInvoke(State, *call); });
}

// Ends the queue's worker with the events still waiting dropped.
void DropWaitingEvents(TPageEventQueueState &State)
{
    std::lock_guard guard(State.Lock);
    State.Waiting.clear();
    State.WorkerRunning = false;
}

// The worker of one queue: its events one after another, each only once the call of the one
// before has returned, until none waits.
void RunPageEvents(const std::shared_ptr<TPageEventQueueState> &State)
{
    for (;;) {
        TPageEventQueueState::TEvent event;
        {
            std::lock_guard guard(State->Lock);
            if (State->Waiting.empty()) {
                State->WorkerRunning = false;
                return;
            }
            event = std::move(State->Waiting.front());
            State->Waiting.pop_front();
        }
        bool goOn = true;
        try {
            goOn = CallEventBody(*State, event);
        } catch (...) {
            // A failure of this event, in its parse or handed back from its call, drops it alone.
        }
        if (!goOn) {
            DropWaitingEvents(*State); // the end of the application: the rest goes as well
            return;
        }
    }
}

} // namespace

TPageEventQueue::TPageEventQueue(TPageReceiver *Receiver)
    : FState(std::make_shared<TPageEventQueueState>(Receiver))
{
}

TPageEventQueue::~TPageEventQueue()
{
    Close();
}

void TPageEventQueue::Post(const QString &AText)
{
    TPageEventQueueState::TEvent event{AText, &FState->Receiver->PageMethods(), QLocale::system()};
    {
        std::lock_guard guard(FState->Lock);
        if (!FState->Open)
            return;
        FState->Waiting.push_back(std::move(event));
        if (FState->WorkerRunning)
            return; // the running worker takes it in its turn
        FState->WorkerRunning = true;
    }
    if (!TEventWorkers::Instance().Start([state = FState] { RunPageEvents(state); }))
        DropWaitingEvents(*FState); // no thread to be had: the events are dropped
}

void TPageEventQueue::Close()
{
    std::lock_guard guard(FState->Lock);
    FState->Open = false;
    FState->Waiting.clear();
}

int PageEventsInFlight()
{
    return TEventWorkers::Instance().Running();
}
