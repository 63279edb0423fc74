#pragma once

// Page event dispatch. A page's event text is written like a call: the name of one of its
// receiver's page-callable methods, then the arguments in parentheses. A worker parses it,
// looks the method up and converts the arguments; the call itself runs on the main thread while
// the worker waits. Whatever goes wrong drops the event without a trace.
//
// The events of one page reach its receiver in the order the page sent them: each page (each
// gate) has its own queue, whose worker takes the next event only once the call of the one
// before has returned. Events pile up while the main thread is busy, and the page reports a
// state only when it changes, so one that overtook a later one would stay shown. Pages do not
// wait for each other: a call that takes long (one that opens a message box, say) holds up
// only the events of its own page.
//
// A receiver derives from TPageReceiver and lists its page-callable methods in one static
// table. The kind of each parameter follows from the method's own parameter type:
// std::int32_t or std::int64_t (whole number), bool, double or float, QString (by value or
// const reference). Only the methods in the table can be reached from a page.
//
//   class TYoutubeCtrl : public QObject, public TPageReceiver
//   {
//   public:
//       void PlayerStateChanged(std::int32_t State);
//       void OnError(std::int32_t Code);
//       const TPageMethods &PageMethods() const override;
//   };
//
//   const TPageMethods &TYoutubeCtrl::PageMethods() const
//   {
//       static const TPageMethods methods{
//           PageMethod(QStringLiteral("PlayerStateChanged"), &TYoutubeCtrl::PlayerStateChanged),
//           PageMethod(QStringLiteral("OnError"), &TYoutubeCtrl::OnError),
//       };
//       return methods;
//   }

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

enum class TPageParamKind : std::uint8_t { pkInteger, pkBoolean, pkFloat, pkText };
using enum TPageParamKind;

// One converted argument. A Boolean argument that did not convert stays text, so the call
// fails when it takes its value.
using TPageValue = std::variant<std::int32_t, bool, double, QString>;
using TPageValues = std::vector<TPageValue>;

class TPageReceiver;

struct TPageMethod
{
    QString Name;
    std::vector<TPageParamKind> Params;
    // Calls the method on the receiver; throws when a value does not fit its parameter.
    std::function<void(TPageReceiver &Receiver, const TPageValues &Args)> Invoke;
};
using TPageMethods = std::vector<TPageMethod>;

class TPageReceiver
{
public:
    virtual ~TPageReceiver() = default;
    // A static table: page workers read it without a lock for as long as the program runs.
    virtual const TPageMethods &PageMethods() const = 0;
};

namespace PageDispatchDetail {

template<class T>
inline constexpr bool IsWholeNumber =
    std::is_integral_v<T> && std::is_signed_v<T> && (sizeof(T) == 4 || sizeof(T) == 8);

template<class P>
constexpr TPageParamKind KindOf()
{
    using T = std::remove_cvref_t<P>;
    static_assert(std::is_same_v<T, bool> || IsWholeNumber<T> || std::is_floating_point_v<T> ||
                      std::is_same_v<T, QString>,
                  "a page-callable parameter is a whole number, bool, a floating-point number "
                  "or QString");
    if constexpr (std::is_same_v<T, bool>)
        return pkBoolean;
    else if constexpr (IsWholeNumber<T>)
        return pkInteger;
    else if constexpr (std::is_floating_point_v<T>)
        return pkFloat;
    else
        return pkText;
}

template<class P>
std::remove_cvref_t<P> ValueAs(const TPageValue &value)
{
    using T = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<T, bool>)
        return std::get<bool>(value);
    else if constexpr (IsWholeNumber<T>)
        return T(std::get<std::int32_t>(value));
    else if constexpr (std::is_floating_point_v<T>)
        return T(std::get<double>(value));
    else
        return std::get<QString>(value);
}

template<class R, class Result, class... Params, std::size_t... I>
void Call(R &receiver, Result (R::*method)(Params...), const TPageValues &args,
          std::index_sequence<I...>)
{
    (receiver.*method)(ValueAs<Params>(args[I])...);
}

} // namespace PageDispatchDetail

// One row of a receiver's table: the name the page uses and the method it calls.
template<class R, class Result, class... Params>
TPageMethod PageMethod(QString Name, Result (R::*Method)(Params...))
{
    static_assert(std::is_base_of_v<TPageReceiver, R>, "a receiver derives from TPageReceiver");
    return TPageMethod{
        std::move(Name),
        {PageDispatchDetail::KindOf<Params>()...},
        [Method](TPageReceiver &receiver, const TPageValues &args) {
            if (args.size() != sizeof...(Params))
                throw std::invalid_argument("wrong number of arguments");
            PageDispatchDetail::Call(static_cast<R &>(receiver), Method, args,
                                     std::index_sequence_for<Params...>{});
        },
    };
}

// An event parsed, looked up and converted: the method found and its argument values.
struct TPageCall
{
    const TPageMethod *RttiMethod = nullptr;
    TPageValues VarParams;
};

// Everything the worker does before the call. Empty when the event is to be dropped. Floating-
// point and Boolean arguments are read in the notation of Locale.
std::optional<TPageCall> ParsePageEvent(const QString &AText, const TPageMethods &Methods,
                                        const QLocale &Locale);
// The first method whose name equals Name, ignoring the case of ASCII letters; null if none.
const TPageMethod *FindPageMethod(const TPageMethods &Methods, const QString &Name);
// Trims one argument piece: blanks and control characters, one final ";", and enclosing
// apostrophes or double quotes (a doubled one inside stands for one, a lone one is dropped).
QString CleanPageArgument(QString Piece);

// The events of one page, in the order the page sent them. Made and used on the main thread by
// the page's gate, which closes it when it goes; a worker thread runs while events wait and
// ends when there are none. At the end of the application, workers still running are released
// and waited for before the application object goes.
//
//   TPageEventQueue FEvents{Receiver};
//   FEvents.Post(QStringLiteral("PlayerStateChanged(1)"));  // returns at once
//   FEvents.Close();                                         // none of the rest is called
class TPageEventQueue
{
public:
    // The receiver is not owned; its methods are called only while the queue is open.
    explicit TPageEventQueue(TPageReceiver *Receiver);
    // Closes the queue.
    ~TPageEventQueue();
    TPageEventQueue(const TPageEventQueue &) = delete;
    TPageEventQueue &operator=(const TPageEventQueue &) = delete;

    // Queues one event behind the page's earlier ones.
    void Post(const QString &AText);
    // Drops every event whose call has not yet begun, now and from now on. A call that is
    // running (the one whose method closes the queue) runs to its end.
    void Close();

private:
    // Shared with the queue's worker.
    std::shared_ptr<struct TPageEventQueueState> FState;
};

// How many event workers are running: none once every page's events have ended.
int PageEventsInFlight();
