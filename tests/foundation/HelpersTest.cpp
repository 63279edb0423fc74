/*
 * Tests small helpers of the common unit. These cover token cutting, inclusive range checks, float
 * comparison and locale-aware number text, resource image loading, trimming, UTF-8 file decoding,
 * time formats and URL origins. Most tests run a table of inputs, with SCOPED_TRACE naming each
 * row so that a failure shows its input.
 */
#include "CommonUnit.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FetchToken, CutsAtTheFirstDelimiter)
{
    struct Row
    {
        const char *text;
        const char *delimiter;
        const char *token;
        const char *rest;
    };
    // The token is the text before the first match, and the rest is the text after it. Without a
    // match the whole text becomes the token and the rest empties. An empty delimiter matches at
    // the start, which gives an empty token and leaves the text as it was.
    const Row rows[] = {
        {"a,b,c", ",", "a", "b,c"},
        {",a", ",", "", "a"},
        {"abc", "", "", "abc"},
        {"", ",", "", ""},
        {"one\"itemSectionRenderer\"two", "\"itemSectionRenderer\"", "one", "two"},
        {"xABx", "ab", "xABx", ""}, // the comparison is case-sensitive
        {"a,", ",", "a", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + row.delimiter);
        QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(FetchToken(text, QString::fromUtf8(row.delimiter)), QString::fromUtf8(row.token));
        EXPECT_EQ(text, QString::fromUtf8(row.rest));
    }
}

TEST(FetchToken, RepeatedCallsWalkTheText)
{
    QString text = QStringLiteral("a,b,c");
    // Each call takes one token and its delimiter off the front, so repeated calls walk the text
    // until it is empty.
    EXPECT_EQ(FetchToken(text, QStringLiteral(",")), QStringLiteral("a"));
    EXPECT_EQ(FetchToken(text, QStringLiteral(",")), QStringLiteral("b"));
    EXPECT_EQ(FetchToken(text, QStringLiteral(",")), QStringLiteral("c"));
    EXPECT_TRUE(text.isEmpty());
}

TEST(InRange, BoundsAreInclusive)
{
    EXPECT_TRUE(InRangeInt(0, 0, 100));
    EXPECT_TRUE(InRangeInt(100, 0, 100));
    EXPECT_FALSE(InRangeInt(101, 0, 100));
    EXPECT_FALSE(InRangeInt(-1, 0, 100));
    EXPECT_TRUE(InRangeInt(-5, -10, -1));
    // A reversed range, with the low bound above the high one, contains nothing, not even its
    // bounds.
    for (int v : {-1, 0, 5, 10, 11})
        EXPECT_FALSE(InRangeInt(v, 10, 0)) << v;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(InRangeSingle(-10000.0f, -10000.0f, 20000.0f));
    EXPECT_TRUE(InRangeSingle(20000.0f, -10000.0f, 20000.0f));
    EXPECT_FALSE(InRangeSingle(20000.5f, -10000.0f, 20000.0f));
    // A NaN as the value or as either bound makes the check fail.
    EXPECT_FALSE(InRangeSingle(nan, 0.0f, 1.0f));
    EXPECT_FALSE(InRangeSingle(0.5f, nan, 1.0f));
    EXPECT_FALSE(InRangeSingle(0.5f, 0.0f, nan));
}

TEST(SameFloatByDigits, ComparesTheFixedPointTexts)
{
    // With 2 digits, 1.004 and 1.001 both read 1.00 and count as equal, while 1.00 and 1.01
    // differ.
    EXPECT_TRUE(SameFloatByDigits(2, 1.004f, 1.001f));
    EXPECT_FALSE(SameFloatByDigits(2, 1.0f, 1.01f));
    // Zero or negative digit counts compare unequal here, even for the same number.
    EXPECT_FALSE(SameFloatByDigits(0, 3.0f, 3.0f));
    EXPECT_FALSE(SameFloatByDigits(-1, 3.0f, 3.0f));
    EXPECT_TRUE(SameFloatByDigits(4, 0.0f, -0.0f)); // zero has no sign: both are 0.0000
    // -0.00001 rounds to -0.0000 at 4 digits, which must equal 0.0000.
    EXPECT_TRUE(SameFloatByDigits(4, 0.0f, -0.00001f));
    EXPECT_TRUE(SameFloatByDigits(4, 35.6812f, 35.68121f));
}

TEST(FixedNumbers, AsciiDigitsWithTheLocaleSeparatorReadBackInEveryLocale)
{
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale egyptian(QLocale::Arabic, QLocale::Egypt);
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    struct Row
    {
        double value;
        int digits;
        const QLocale &locale;
        QString written;
    };
    // Written numbers use ASCII digits, an ASCII hyphen for the minus, and the locale's decimal
    // separator, which is U+066B for the Egyptian Arabic and Persian rows. A small negative value
    // rounding to zero loses its sign, and -1 digits writes no decimals.
    const Row rows[] = {
        {-33.5, 4, c, QStringLiteral("-33.5000")},
        {-33.5, 4, german, QStringLiteral("-33,5000")},
        {-33.5, 4, egyptian, QStringLiteral("-33\u066B5000")},
        {-33.5, 4, persian, QStringLiteral("-33\u066B5000")},
        {-33.5, 4, swedish, QStringLiteral("-33,5000")},
        {-0.00001, 4, c, QStringLiteral("0.0000")},
        {35.68125, 2, german, QStringLiteral("35,68")},
        {7, -1, c, QStringLiteral("7")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.locale.name() + QLatin1Char(' ') + row.written).toStdString());
        EXPECT_EQ(FormatFixed(row.value, row.digits, row.locale), row.written);
        float read = 0;
        // Reading the written text back and writing it again must give the same text.
        ASSERT_TRUE(TryStrToSingle(row.written, read, row.locale));
        EXPECT_EQ(FormatFixed(double(read), row.digits, row.locale), row.written);
        // A full stop reads in every locale, too.
        ASSERT_TRUE(TryStrToSingle(QString::number(row.value, 'g', 10), read, row.locale));
        EXPECT_FLOAT_EQ(read, float(row.value));
    }

    float read = 0;
    // A Swedish file of an earlier version: its own minus sign (U+2212) still reads.
    EXPECT_TRUE(TryStrToSingle(swedish.toString(-33.5, 'f', 4), read, swedish));
    EXPECT_EQ(read, -33.5f);
    // NaN, infinity, a value beyond the float range such as 1e39, empty text and a comma in the C
    // locale must all fail, and read keeps its old value of 1.
    for (const QString &text : {QStringLiteral("nan"), QStringLiteral("-inf"),
                                QStringLiteral("1e39"), QString(), QStringLiteral("1,5")}) {
        SCOPED_TRACE(text.toStdString());
        read = 1;
        EXPECT_FALSE(TryStrToSingle(text, read, c));
        EXPECT_EQ(read, 1.0f);
    }
}

TEST(LoadBitmapFromResource, LoadsNoImageAndKeepsTheBitmapOnFailure)
{
    QImage image;
    LoadBitmapFromResource(QStringLiteral("NoImage"), image);
    ASSERT_FALSE(image.isNull());
    // The bundled NoImage picture is 120 by 67.
    EXPECT_EQ(image.size(), QSize(120, 67));
    // Either an image without alpha or an opaque first pixel is accepted.
    EXPECT_FALSE(image.hasAlphaChannel() && qAlpha(image.pixel(0, 0)) != 255);
    EXPECT_EQ(qGray(image.pixel(0, 0)), 255); // white background

    QImage kept(3, 2, QImage::Format_RGB32);
    kept.fill(Qt::red);
    // On a failed load the given image keeps its size and contents.
    LoadBitmapFromResource(QStringLiteral("NoSuchImage"), kept);
    EXPECT_EQ(kept.size(), QSize(3, 2));
    EXPECT_EQ(kept.pixel(0, 0), QColor(Qt::red).rgb());
}

TEST(TrimBlanks, RemovesBlanksAndControlCharactersAtBothEnds)
{
    EXPECT_EQ(TrimBlanks(QStringLiteral("\t\x01 +5:30 \r\n")), QStringLiteral("+5:30"));
    EXPECT_EQ(TrimBlanks(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    // Text made only of blanks trims to an empty string.
    EXPECT_EQ(TrimBlanks(QStringLiteral(" \n ")), QString());
}

TEST(FromUtf8File, DropsOneByteOrderMarkAndTellsWhetherTheRestWasText)
{
    const QByteArray bom("\xEF\xBB\xBF");
    const QString mark(QChar(0xFEFF));
    // Only the first UTF-8 byte order mark is dropped; later marks, even directly after it, stay
    // as U+FEFF. Whole turns false when any byte sequence was invalid, and such bytes still become
    // U+FFFD. A U+FFFD that is correctly encoded in the input keeps whole true.
    const struct
    {
        QByteArray Bytes;
        QString Text;
        bool Whole;
    } cases[] = {
        {"", QString(), true},
        {bom, QString(), true},
        {"abc", QStringLiteral("abc"), true},
        {bom + "abc", QStringLiteral("abc"), true},
        {bom + bom + "abc", mark + QStringLiteral("abc"), true},
        {bom + bom + bom, mark + mark, true},
        {"a" + bom + "b", QStringLiteral("a") + mark + QStringLiteral("b"), true},
        {"Caf\xC3\xA9 \xEF\xBF\xBD", QStringLiteral("Caf\u00E9 \uFFFD"), true},
        // A cut mark is no mark, and not held back.
        {bom.left(2), QStringLiteral("\uFFFD\uFFFD"), false},
        {"Caf\xE9", QStringLiteral("Caf\uFFFD"), false}, // Latin-1
        {"ab\xC3", QStringLiteral("ab\uFFFD"), false},   // cut at the end
        // UTF-16, with its mark and without.
        {QByteArray("\xFF\xFE" "a\0", 4), QStringLiteral("\uFFFD\uFFFDa\uFFFD"), false},
        {QByteArray("a\0b\0", 4), QStringLiteral("a\uFFFDb\uFFFD"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Bytes.toHex().toStdString());
        // whole starts opposite to the expected value, so the call must set it in either case.
        bool whole = !c.Whole;
        EXPECT_EQ(FromUtf8File(c.Bytes, &whole), c.Text);
        EXPECT_EQ(whole, c.Whole);
    }
}

TEST(LongTimeFormat, DropsTheTimeZoneField)
{
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German),
                                  QLocale(QLocale::Japanese, QLocale::Japan)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const QString format = LongTimeFormat(locale);
        // The format must lose the 't' time-zone field but keep the seconds as "ss".
        EXPECT_FALSE(format.contains(QLatin1Char('t'))) << format.toStdString();
        EXPECT_TRUE(format.contains(QStringLiteral("ss"))) << format.toStdString();
    }
}

TEST(OriginOf, NamesTheSchemesOwnPortWhereTheAddressNamesNone)
{
    // Scheme and host are lower-cased, and the port is always written, with 443 filled in for
    // https and 80 for http. A URL with neither host nor known port gives an empty host and -1.
    const struct
    {
        const char *Url;
        const char *Origin;
    } cases[] = {
        {"https://h/", "https://h:443"},
        {"https://h:443/a?b", "https://h:443"},
        {"HTTPS://H/", "https://h:443"},
        {"https://h:8443/", "https://h:8443"},
        {"http://h/", "http://h:80"},
        {"http://h:80/", "http://h:80"},
        {"http://127.0.0.1:5000/x", "http://127.0.0.1:5000"},
        {"about:blank", "about://:-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Url);
        EXPECT_EQ(OriginOf(QUrl(QString::fromLatin1(c.Url))), QString::fromLatin1(c.Origin));
    }
}
