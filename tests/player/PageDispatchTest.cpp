/*
 * Checks how ParsePageEvent turns an event text from a page into a call on a receiver's page
 * methods, using the test receiver from TestReceiver.h and a locale for numbers. Outcome runs one
 * text through the whole path: parse against the method table, then invoke the resulting TPageCall
 * with its converted values, and read back what the receiver logged. A rejected parse yields no
 * call. A value the method cannot take surfaces as std::bad_variant_access during Invoke. The
 * remaining tests pin locale handling, the choice between names that differ only in case, and the
 * parameter kinds declared for one method.
 */
#include "PageDispatch.h"
#include "TestReceiver.h"

#include <gtest/gtest.h>

namespace {

// What an event text comes to: "dropped" before any call, "failed" when the call could not
// take its values, or the call the receiver logged.
QString Outcome(const QString &text, const QLocale &locale = QLocale::c())
{
    // A fresh receiver for each text keeps its log limited to this one call, so the joined log is
    // exactly that call or empty.
    TTestReceiver receiver;
    // An empty optional means the text was refused before any method ran, for example an unknown
    // name, a wrong argument count, or a float that does not convert.
    const std::optional<TPageCall> call = ParsePageEvent(text, receiver.PageMethods(), locale);
    if (!call)
        return QStringLiteral("dropped");
    // Parsing can succeed while invoking still fails: "Flag(yes)" parses, but the boolean slot
    // cannot take it, and that ends up here as "failed" rather than "dropped".
    try {
        call->RttiMethod->Invoke(receiver, call->VarParams);
    } catch (const std::bad_variant_access &) {
        return QStringLiteral("failed");
    }
    return receiver.Log().Calls.join(QLatin1Char(';'));
}

// Text is held as UTF-8 bytes rather than a QString so that raw byte escapes such as "\xC5\xBF"
// can be written in the table.
struct TEventCase
{
    const char *Text;
    const char *Expected;
};

} // namespace

TEST(PageDispatch, EventTextsAreCutCleanedAndConverted)
{
    const TEventCase cases[] = {
        // names
        {"PlayerStateChanged(1)", "PlayerStateChanged(1)"},
        {"playerstatechanged(1)", "PlayerStateChanged(1)"},
        {"GEOCODEERROR(x)", "geocodeError([x])"},
        {"PlayerStateChanged (1)", "dropped"},
        {"\xC5\xBF" "criptLoaded", "dropped"}, // U+017F folds to "s" outside ASCII only
        {"Secret()", "dropped"},
        {"PageMethods()", "dropped"},
        {"", "dropped"},
        {"()", "dropped"},
        // counts
        {"PlayerReady", "PlayerReady()"},
        {"PlayerReady()", "PlayerReady()"},
        {"PlayerReady(1)", "dropped"},
        {"PlayerStateChanged()", "dropped"},
        {"PlayerStateChanged", "dropped"},
        {"PlayerStateChanged(,1)", "PlayerStateChanged(1)"},
        {"PlayerStateChanged(1, )", "dropped"},
        {"PlayerStateChanged(1)", "PlayerStateChanged(1)"},
        {"PlayerStateChanged(1);", "dropped"},
        {"PlayerStateChanged(1))", "PlayerStateChanged(1)"},
        {"PlayerStateChanged(1)x", "dropped"},
        {"PlayerStateChanged(1", "PlayerStateChanged(1)"},
        // cleaning
        {"PlayerStateChanged('1')", "PlayerStateChanged(1)"},
        {"PlayerStateChanged(\"1\")", "PlayerStateChanged(1)"},
        {"PlayerStateChanged( 1 )", "PlayerStateChanged(1)"},
        {"PlayerStateChanged(\t1\r\n)", "PlayerStateChanged(1)"},
        {"PlayerStateChanged(1;)", "PlayerStateChanged(1)"},
        {"PlayerStateChanged(1 ; )", "PlayerStateChanged(1)"},
        {"PlayerStateChanged(1;;)", "PlayerStateChanged(0)"},
        {"geocodeError('a,b')", "dropped"},
        {"geocodeError('it''s')", "geocodeError([it's])"},
        {"geocodeError('a'b')", "geocodeError([ab])"},
        {"geocodeError('\"x\"')", "geocodeError([x])"},
        {"geocodeError(\"'x'\")", "geocodeError(['x'])"},
        {"geocodeError(\"a\"\"b\")", "geocodeError([a\"b])"},
        {"geocodeError(')", "geocodeError(['])"},
        {"geocodeError('')", "geocodeError([])"},
        {"geocodeError( ' x ' )", "geocodeError([ x ])"},
        {"MapCenterMoved('35.6','139.7')", "MapCenterMoved([35.6]|[139.7])"},
        {"MapCenterMoved('35.6')", "dropped"},
        // whole numbers: anything that is no 32-bit number arrives as 0
        {"OnError(150)", "OnError(150)"},
        {"OnError(-2147483648)", "OnError(-2147483648)"},
        {"OnError(+7)", "OnError(7)"},
        {"OnError(2147483648)", "OnError(0)"},
        {"OnError(99999999999999999999)", "OnError(0)"},
        {"OnError(x)", "OnError(0)"},
        {"OnError(1.5)", "OnError(0)"},
        {"OnError(0x10)", "OnError(0)"},
        {"OnError(-)", "OnError(0)"},
        {"Wide(42)", "Wide(42)"},
        {"Wide(4294967296)", "Wide(0)"},
        // Booleans: a number is true unless zero, else True or False; other text fails the call
        {"Flag(true)", "Flag(true)"},
        {"Flag(FALSE)", "Flag(false)"},
        {"Flag('True')", "Flag(true)"},
        {"Flag(0)", "Flag(false)"},
        {"Flag(2)", "Flag(true)"},
        {"Flag(0.0)", "Flag(false)"},
        {"Flag(yes)", "failed"},
        // floating-point numbers: one that does not convert drops the event
        {"Scale(2.5)", "Scale(2.5)"},
        {"Scale(-1e3)", "Scale(-1000)"},
        {"Scale(abc)", "dropped"},
        {"Single(0.5)", "Single(0.5)"},
        // several kinds at once
        {"Mixed( 42 ,'it''s',\"TRUE\",2.5)", "Mixed(42|[it's]|true|2.5)"},
        {"Mixed(1,2,3)", "dropped"},
    };
    for (const TEventCase &c : cases) {
        // Decoding as UTF-8 turns "\xC5\xBF" into the single character U+017F; a Latin-1 decode
        // would give two other characters and test nothing.
        const QString text = QString::fromUtf8(c.Text);
        SCOPED_TRACE(c.Text);
        // The default C locale is used here, so "2.5" and "-1e3" read with a decimal point; locale
        // effects are tested separately.
        EXPECT_EQ(Outcome(text), QString::fromUtf8(c.Expected));
    }
}

TEST(PageDispatch, FloatingPointArgumentsFollowTheLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // A decimal comma would cut the argument, and German reads "2.5" as grouped digits.
    EXPECT_EQ(Outcome(QStringLiteral("Scale(2.5)"), german), QStringLiteral("dropped"));
    // "2" has neither a decimal separator nor grouping, so it converts the same way in German as
    // in C.
    EXPECT_EQ(Outcome(QStringLiteral("Scale(2)"), german), QStringLiteral("Scale(2)"));
    EXPECT_EQ(Outcome(QStringLiteral("Scale(2.5)"), QLocale::c()), QStringLiteral("Scale(2.5)"));
}

TEST(PageDispatch, FirstOfTwoNamesAlikeButForCaseIsTaken)
{
    struct TTwin : TPageReceiver
    {
        QStringList Calls;
        void Upper() { Calls << QStringLiteral("Upper"); }
        void Lower() { Calls << QStringLiteral("Lower"); }
        const TPageMethods &PageMethods() const override
        {
            static const TPageMethods methods{
                PageMethod(QStringLiteral("Event"), &TTwin::Upper),
                PageMethod(QStringLiteral("event"), &TTwin::Lower),
            };
            return methods;
        }
    } twin;
    // "EVENT" matches both table entries once case is ignored; only the entry listed first is
    // invoked, so reordering the table would flip the expected result to Lower.
    const std::optional<TPageCall> call =
        ParsePageEvent(QStringLiteral("EVENT"), twin.PageMethods(), QLocale::c());
    ASSERT_TRUE(call.has_value());
    // Invoke is called without a try block because both methods take no values, so there is
    // nothing to mismatch.
    call->RttiMethod->Invoke(twin, call->VarParams);
    EXPECT_EQ(twin.Calls, QStringList{QStringLiteral("Upper")});
}

TEST(PageDispatch, DeclaredKindsFollowTheParameterTypes)
{
    TTestReceiver receiver;
    const TPageMethod *mixed = FindPageMethod(receiver.PageMethods(), QStringLiteral("mixed"));
    ASSERT_NE(mixed, nullptr);
    // The kinds line up with the "Mixed( 42 ,'it''s',\"TRUE\",2.5)" case: 42 integer, it's text,
    // TRUE boolean, 2.5 float.
    EXPECT_EQ(mixed->Params,
              (std::vector<TPageParamKind>{pkInteger, pkText, pkBoolean, pkFloat}));
}
