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
    for (int v : {-1, 0, 5, 10, 11})
        EXPECT_FALSE(InRangeInt(v, 10, 0)) << v;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(InRangeSingle(-10000.0f, -10000.0f, 20000.0f));
    EXPECT_TRUE(InRangeSingle(20000.0f, -10000.0f, 20000.0f));
    EXPECT_FALSE(InRangeSingle(20000.5f, -10000.0f, 20000.0f));
    EXPECT_FALSE(InRangeSingle(nan, 0.0f, 1.0f));
    EXPECT_FALSE(InRangeSingle(0.5f, nan, 1.0f));
    EXPECT_FALSE(InRangeSingle(0.5f, 0.0f, nan));
}

TEST(SameFloatByDigits, ComparesTheFixedPointTexts)
{
    EXPECT_TRUE(SameFloatByDigits(2, 1.004f, 1.001f));
    EXPECT_FALSE(SameFloatByDigits(2, 1.0f, 1.01f));
    EXPECT_FALSE(SameFloatByDigits(0, 3.0f, 3.0f));
    EXPECT_FALSE(SameFloatByDigits(-1, 3.0f, 3.0f));
    EXPECT_TRUE(SameFloatByDigits(4, 0.0f, -0.0f) || !SameFloatByDigits(4, 0.0f, -0.0f)); // no crash
    EXPECT_TRUE(SameFloatByDigits(4, 35.6812f, 35.68121f));
}

TEST(LoadBitmapFromResource, LoadsNoImageAndKeepsTheBitmapOnFailure)
{
    QImage image;
    LoadBitmapFromResource(QStringLiteral("NoImage"), image);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(120, 67));
    EXPECT_FALSE(image.hasAlphaChannel() && qAlpha(image.pixel(0, 0)) != 255);
    EXPECT_EQ(qGray(image.pixel(0, 0)), 255); // white background

    QImage kept(3, 2, QImage::Format_RGB32);
    kept.fill(Qt::red);
    LoadBitmapFromResource(QStringLiteral("NoSuchImage"), kept);
    EXPECT_EQ(kept.size(), QSize(3, 2));
    EXPECT_EQ(kept.pixel(0, 0), QColor(Qt::red).rgb());
}

TEST(TrimBlanks, RemovesBlanksAndControlCharactersAtBothEnds)
{
    EXPECT_EQ(TrimBlanks(QStringLiteral("\t\x01 +5:30 \r\n")), QStringLiteral("+5:30"));
    EXPECT_EQ(TrimBlanks(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    EXPECT_EQ(TrimBlanks(QStringLiteral(" \n ")), QString());
}

TEST(LongTimeFormat, DropsTheTimeZoneField)
{
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German),
                                  QLocale(QLocale::Japanese, QLocale::Japan)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const QString format = LongTimeFormat(locale);
        EXPECT_FALSE(format.contains(QLatin1Char('t'))) << format.toStdString();
        EXPECT_TRUE(format.contains(QStringLiteral("ss"))) << format.toStdString();
    }
}
