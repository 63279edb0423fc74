// The page's way in: the gate's URL decoder, the event-text parser and the argument converter,
// in a locale that writes decimals with a point and one that writes them with a comma. The
// input is read as a gate URL and as an event text, and gives the values that go round trips
// through the encodings a page uses.

#include "CommonUnit.h"
#include "FuzzSupport.h"
#include "PageDispatch.h"
#include "SimpleGateUnit.h"

#include <QUrl>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The events of the player and map pages with their parameters' kinds, and the kinds no page
// event has yet; "Twin" and "TWIN" differ only in case, so the first of them is the one found.
class TReceiver : public TPageReceiver
{
public:
    void ScriptLoaded() { Got = {}; }
    void PlayerReady() { Got = {}; }
    void PlayerStateChanged(std::int32_t State) { Got = {State}; }
    void OnError(std::int32_t Code) { Got = {Code}; }
    void MapLoaded() { Got = {}; }
    void MapCenterMoved(const QString &lat, const QString &lon) { Got = {lat, lon}; }
    void ZoomChanged(QString ZoomLevel) { Got = {ZoomLevel}; }
    void geocodeError(QString Value) { Got = {Value}; }
    void Wide(std::int64_t v) { Got = {std::int32_t(v)}; }
    void Flag(bool v) { Got = {v}; }
    void Real(double v) { Got = {v}; }
    void Single(float v) { Got = {double(v)}; }
    void Mixed(std::int32_t n, bool b, double d, const QString &s) { Got = {n, b, d, s}; }
    void Twin(std::int32_t v) { Got = {v}; }
    void TwinToo() { Got = {}; }

    const TPageMethods &PageMethods() const override
    {
        static const TPageMethods methods{
            PageMethod(QStringLiteral("ScriptLoaded"), &TReceiver::ScriptLoaded),
            PageMethod(QStringLiteral("PlayerReady"), &TReceiver::PlayerReady),
            PageMethod(QStringLiteral("PlayerStateChanged"), &TReceiver::PlayerStateChanged),
            PageMethod(QStringLiteral("OnError"), &TReceiver::OnError),
            PageMethod(QStringLiteral("MapLoaded"), &TReceiver::MapLoaded),
            PageMethod(QStringLiteral("MapCenterMoved"), &TReceiver::MapCenterMoved),
            PageMethod(QStringLiteral("ZoomChanged"), &TReceiver::ZoomChanged),
            PageMethod(QStringLiteral("geocodeError"), &TReceiver::geocodeError),
            PageMethod(QStringLiteral("Wide"), &TReceiver::Wide),
            PageMethod(QStringLiteral("Flag"), &TReceiver::Flag),
            PageMethod(QStringLiteral("Real"), &TReceiver::Real),
            PageMethod(QStringLiteral("Single"), &TReceiver::Single),
            PageMethod(QStringLiteral("Mixed"), &TReceiver::Mixed),
            PageMethod(QStringLiteral("Twin"), &TReceiver::Twin),
            PageMethod(QStringLiteral("TWIN"), &TReceiver::TwinToo),
        };
        return methods;
    }

    TPageValues Got;
};

TReceiver gReceiver;
const QLocale *gLocales[2];

bool SameValue(const TPageValue &a, const TPageValue &b)
{
    if (a.index() != b.index())
        return false;
    if (const auto *x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        return std::memcmp(x, &y, sizeof y) == 0 || (std::isnan(*x) && std::isnan(y));
    }
    return a == b;
}

QString Shown(const TPageValues &values)
{
    QStringList shown;
    for (const TPageValue &value : values) {
        shown << std::visit(
            [](const auto &v) -> QString {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, QString>)
                    return Escaped(v);
                else if constexpr (std::is_same_v<T, bool>)
                    return v ? QStringLiteral("true") : QStringLiteral("false");
                else
                    return QString::number(v, 'g', 17);
            },
            value);
    }
    return shown.join(QStringLiteral(", "));
}

// Commas and closing parentheses cut the arguments (counted here without a regular expression,
// which reads no text with a lone surrogate).
bool Cuts(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char(')');
}

qsizetype PieceCount(QStringView Arguments)
{
    qsizetype count = 0;
    bool inPiece = false;
    for (const QChar c : Arguments) {
        if (Cuts(c)) {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++count;
        }
    }
    return count;
}

// What a method of that kind receives of a converted value.
TPageValue Received(TPageParamKind Kind, const QString &Name, const TPageValue &Value)
{
    if (Kind == pkFloat && Name == QLatin1String("Single"))
        return double(float(std::get<double>(Value)));
    return Value;
}

// Parse, look up, convert and call, checking what holds of any event text.
std::optional<TPageCall> Dispatch(const QString &Event, const QLocale &Locale)
{
    const TPageMethods &methods = gReceiver.PageMethods();
    const std::optional<TPageCall> call = ParsePageEvent(Event, methods, Locale);
    const qsizetype open = Event.indexOf(QLatin1Char('('));
    const QString name = open < 0 ? Event : Event.left(open);
    const TPageMethod *named = FindPageMethod(methods, name);
    const qsizetype pieces = open < 0 ? 0 : PieceCount(QStringView(Event).mid(open + 1));
    if (!call) {
        // Only a float that does not convert drops an event whose method and count fit.
        const bool countFits = named != nullptr && named->Params.size() == size_t(pieces);
        FUZZ_EXPECT(!countFits ||
                        std::count(named->Params.begin(), named->Params.end(), pkFloat) > 0,
                    Escaped(Event));
        return call;
    }
    FUZZ_EXPECT(!Event.isEmpty() && call->RttiMethod == named, Escaped(Event));
    FUZZ_EXPECT(call->VarParams.size() == named->Params.size() &&
                    size_t(pieces) == named->Params.size(),
                Escaped(Event));
    bool flagLeftText = false;
    TPageValues expected;
    for (size_t i = 0; i < named->Params.size(); ++i) {
        const TPageValue &value = call->VarParams[i];
        switch (named->Params[i]) {
        case pkInteger:
            FUZZ_EXPECT(std::holds_alternative<std::int32_t>(value), Escaped(Event));
            break;
        case pkFloat:
            FUZZ_EXPECT(std::holds_alternative<double>(value), Escaped(Event));
            break;
        case pkBoolean:
            // A Boolean that does not convert stays text, and the call then fails.
            flagLeftText = flagLeftText || std::holds_alternative<QString>(value);
            FUZZ_EXPECT(std::holds_alternative<bool>(value) ||
                            std::holds_alternative<QString>(value),
                        Escaped(Event));
            break;
        case pkText:
            FUZZ_EXPECT(std::holds_alternative<QString>(value) &&
                            std::none_of(std::get<QString>(value).cbegin(),
                                         std::get<QString>(value).cend(), Cuts),
                        Escaped(Event));
            break;
        }
        expected.push_back(Received(named->Params[i], named->Name, value));
    }
    gReceiver.Got = {QStringLiteral("not called")};
    bool failed = false;
    try {
        named->Invoke(gReceiver, call->VarParams);
    } catch (const std::exception &) {
        failed = true;
    }
    FUZZ_EXPECT(failed == flagLeftText, Escaped(Event));
    if (!failed) {
        bool same = gReceiver.Got.size() == expected.size();
        for (size_t i = 0; same && i < expected.size(); ++i)
            same = SameValue(gReceiver.Got[i], expected[i]);
        FUZZ_EXPECT(same, Escaped(Event) + QStringLiteral(" gave ") + Shown(gReceiver.Got) +
                              QStringLiteral(", not ") + Shown(expected));
    }
    return call;
}

// The one argument of a call made by the page, as it arrives.
void ExpectArrives(const QString &Event, const QLocale &Locale, const TPageValue &Value)
{
    const std::optional<TPageCall> call = Dispatch(Event, Locale);
    FUZZ_EXPECT(call && call->VarParams.size() == 1 && SameValue(call->VarParams[0], Value),
                Escaped(Event) + QStringLiteral(" in ") + Locale.name() + QStringLiteral(" gave ") +
                    (call ? Shown(call->VarParams) : QStringLiteral("no call")) +
                    QStringLiteral(", not ") + Shown({Value}));
}

// A text in quotes that come off again: apostrophes outside, double quotes inside, each doubled
// where it stands in the text.
QString Quoted(QString Text)
{
    const QString inner = QLatin1Char('"') +
                          Text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return QLatin1Char('\'') + QString(inner).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// Blanks, a final ";" and quotes around an argument come off.
QString Decorated(const QString &Argument, std::uint8_t How)
{
    switch (How % 4) {
    case 0:
        return Argument;
    case 1:
        return QStringLiteral(" \t") + Argument + QStringLiteral("  ");
    case 2:
        return QLatin1Char('\'') + Argument + QStringLiteral("' ;");
    default:
        return QStringLiteral(" \"") + Argument + QLatin1Char('"');
    }
}

// The method's name in another letter case finds the same method.
QString Recased(const QString &Name, std::uint32_t Bits)
{
    QString name = Name;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if ((Bits >> (i % 32)) & 1)
            name[i] = name[i].isUpper() ? name[i].toLower() : name[i].toUpper();
    }
    return name;
}

QString Call(const QString &Name, const QString &Arguments, std::uint32_t Bits)
{
    return Recased(Name, Bits) + QLatin1Char('(') + Arguments + QLatin1Char(')');
}

// How a page escapes each character of a URL: as it stands, as the "%XX" bytes of its UTF-8
// form, or as "%uXXXX" code units; the decoder gives the text back whichever it chose.
QString PageEncoded(const QString &Text, FuzzedDataProvider &Choices)
{
    QString url;
    for (qsizetype i = 0; i < Text.size();) {
        const bool pair =
            Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate();
        const QStringView character = QStringView(Text).mid(i, pair ? 2 : 1);
        i += character.size();
        const bool lone = character.size() == 1 && character[0].isSurrogate();
        const int how = Choices.ConsumeIntegralInRange(0, 2);
        if (how == 0 && character != u"%") {
            url += character;
        } else if (how == 1 && !lone) {
            for (const char byte : character.toUtf8())
                url += QStringLiteral("%%1").arg(std::uint8_t(byte), 2, 16, QLatin1Char('0'));
        } else {
            for (const QChar unit : character)
                url += QStringLiteral("%u") + QString::number(unit.unicode(), 16)
                                                  .rightJustified(4, QLatin1Char('0'))
                                                  .toUpper();
        }
    }
    return url;
}

void CheckDecoder(const QString &URL)
{
    const QString decoded = URLDecode(URL);
    FUZZ_EXPECT(decoded.size() <= URL.size(), Escaped(URL));
    if (!URL.contains(QLatin1Char('%')))
        FUZZ_EXPECT(decoded == URL, Escaped(URL));
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(URL));
    FUZZ_EXPECT(URLDecode(encoded) == URL,
                Escaped(encoded) + QStringLiteral(" gave ") + Escaped(URLDecode(encoded)));
}

void CheckRoundTrips(FuzzedDataProvider &Data, const QLocale &Locale)
{
    const auto bits = Data.ConsumeIntegral<std::uint32_t>();
    const auto how = Data.ConsumeIntegral<std::uint8_t>();

    const auto whole = Data.ConsumeIntegral<std::int32_t>();
    ExpectArrives(
        Call(QStringLiteral("PlayerStateChanged"), Decorated(QString::number(whole), how), bits),
        Locale, whole);
    const auto wide = Data.ConsumeIntegral<std::int64_t>();
    const bool fits = wide >= std::numeric_limits<std::int32_t>::min() &&
                      wide <= std::numeric_limits<std::int32_t>::max();
    // Beyond 32 bits a whole number arrives as 0.
    ExpectArrives(Call(QStringLiteral("Wide"), QString::number(wide), bits), Locale,
                  fits ? std::int32_t(wide) : 0);

    // A number as the locale writes it arrives exactly, where its text holds no comma (a comma
    // cuts the arguments, so a decimal comma splits the number and the event is dropped).
    QLocale page = Locale;
    page.setNumberOptions(QLocale::OmitGroupSeparator);
    auto real = Data.ConsumeFloatingPoint<double>();
    if (!std::isfinite(real))
        real = 0;
    const QString realText = page.toString(real, 'g', QLocale::FloatingPointShortest);
    const QString realCall = Call(QStringLiteral("Real"), Decorated(realText, how), bits);
    if (realText.contains(QLatin1Char(',')))
        FUZZ_EXPECT(!ParsePageEvent(realCall, gReceiver.PageMethods(), Locale), Escaped(realCall));
    else
        ExpectArrives(realCall, Locale, real);
    const auto single = float(real);
    const QString singleText = page.toString(double(single), 'g', QLocale::FloatingPointShortest);
    if (!singleText.contains(QLatin1Char(',')))
        ExpectArrives(Call(QStringLiteral("Single"), singleText, bits), Locale, double(single));

    const QString words[] = {QStringLiteral("true"), QStringLiteral("FALSE"),
                             QStringLiteral("True"), QString::number(whole)};
    const bool truths[] = {true, false, true, whole != 0};
    const int word = Data.ConsumeIntegralInRange(0, 3);
    ExpectArrives(Call(QStringLiteral("Flag"), Decorated(words[word], how), bits), Locale,
                  truths[word]);

    // Any text without a comma or a closing parenthesis, quoted, arrives as it is, also after the
    // trip through a URL as a page escapes it.
    QString text = FromUtf8AsIs(QByteArray::fromStdString(Data.ConsumeRandomLengthString(256)));
    text.removeIf(Cuts);
    const QString textCall = Call(QStringLiteral("geocodeError"), Quoted(text), bits);
    ExpectArrives(textCall, Locale, text);
    const QString url = PageEncoded(textCall, Data);
    FUZZ_EXPECT(URLDecode(url) == textCall,
                Escaped(url) + QStringLiteral(" gave ") + Escaped(URLDecode(url)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    StartFuzzing({});
    gLocales[0] = new QLocale(QLocale::English, QLocale::UnitedStates);
    gLocales[1] = new QLocale(QLocale::German, QLocale::Germany);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QByteArray input = InputBytes(Data, Size);
    const QString text = FromUtf8AsIs(input);
    CheckDecoder(text);
    // Lone surrogates, which no UTF-8 text holds, pass the decoder as "%u" escapes.
    if (input.size() % 2 == 0) {
        const QString units = Utf16Text(input);
        FuzzedDataProvider choices(Data, Size);
        FUZZ_EXPECT(URLDecode(PageEncoded(units, choices)) == units, Escaped(units));
    }
    const QString event = URLDecode(text);
    for (const QLocale *locale : gLocales) {
        Dispatch(event, *locale);
        FuzzedDataProvider data(Data, Size);
        CheckRoundTrips(data, *locale);
    }
    return 0;
}
