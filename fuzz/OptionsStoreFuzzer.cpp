// The option store on an options file: read, written, read and written again. The second file
// is the first byte for byte, every option reads back as it was written, every option of the
// program is in the file, and whatever else the file held is kept. A file that is no UTF-8
// text is kept aside at the first write, byte for byte; the file the store wrote is read whole.
//
// It runs in a locale whose decimal separator and digits differ from ASCII ("fa_IR"), so that
// every decimal read and written crosses the locale.

#include "CommonUnit.h"
#include "FuzzSupport.h"
#include "IniFile.h"
#include "OptionsUnit.h"

#include <QFile>

#include <memory>

namespace {

// What the comparisons need of an option, kept beyond its store.
struct TOptionValue
{
    QString Section;
    QString Key;
    TItemType Kind;
    std::int32_t Digits;
    QVariant Value;
};

std::vector<TOptionsItemList *> Groups(const TOptions &Store)
{
    return {Store.NonUI(), Store.General(), Store.Connection()};
}

// Every option's value as the program reads it through its group.
std::vector<TOptionValue> Values(const TOptions &Store)
{
    std::vector<TOptionValue> values;
    for (TOptionsItemList *group : Groups(Store)) {
        for (int i = 0; i < group->Count(); ++i) {
            const TOptionsItem *item = group->Item(i);
            QVariant value;
            switch (item->ItemType()) {
            case itInteger:
            case itStrList:
                value = group->GetInteger(i);
                break;
            case itSingle:
                value = group->GetSingle(i);
                break;
            case itBoolean:
                value = group->GetBoolean(i);
                break;
            case itColor:
                value = group->GetColor(i);
                break;
            case itHeader:
                continue;
            default:
                value = group->GetString(i);
                break;
            }
            values.push_back(
                {item->Section(), item->KeyName(), item->ItemType(), item->Digits(), value});
        }
    }
    return values;
}

bool SameValue(const TOptionValue &Written, const TOptionValue &Read)
{
    if (Written.Kind == itSingle)
        return SameFloatByDigits(Written.Digits, Written.Value.toFloat(), Read.Value.toFloat());
    return Written.Value == Read.Value;
}

TMemIniFile Parsed(const QByteArray &Bytes)
{
    TMemIniFile ini{QString()};
    ini.SetText(Bytes);
    return ini;
}

bool IsProgramKey(const std::vector<TOptionValue> &Values, const QString &Section,
                  const QString &Key)
{
    return std::any_of(Values.begin(), Values.end(), [&](const TOptionValue &v) {
        return v.Section.compare(Section, Qt::CaseInsensitive) == 0 &&
               v.Key.compare(Key, Qt::CaseInsensitive) == 0;
    });
}

QString IniPath()
{
    return SupportFile(QStringLiteral("Tetravue.ini"));
}

std::unique_ptr<TOptions> OpenStore()
{
    return std::make_unique<TOptions>(nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    StartFuzzing({.Locale = "fa_IR.UTF-8", .App = TFuzzApp::Widgets, .SupportFolder = true});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QByteArray input = InputBytes(Data, Size);
    const QString aside = IniPath() + QStringLiteral(".unreadable");
    QFile::remove(ErrorLogFile());
    QFile::remove(aside);
    WriteWholeFile(IniPath(), input);

    auto store = OpenStore();
    const std::vector<TOptionValue> read = Values(*store);
    store->WriteAll();
    const QByteArray written = ReadWholeFile(IniPath());
    bool whole = false;
    FromUtf8File(input, &whole);
    FUZZ_EXPECT(QFile::exists(aside) == !whole, Escaped(input));
    FUZZ_EXPECT(whole || ReadWholeFile(aside) == input, Escaped(ReadWholeFile(aside)));
    store.reset();
    // Freeing the store writes every option once more: the same file.
    FUZZ_EXPECT(ReadWholeFile(IniPath()) == written, Escaped(written));

    store = OpenStore();
    const std::vector<TOptionValue> readBack = Values(*store);
    store->WriteAll();
    const QByteArray rewritten = ReadWholeFile(IniPath());
    FUZZ_EXPECT(rewritten == written,
                Escaped(written) + QStringLiteral("\nthen\n") + Escaped(rewritten));
    FUZZ_EXPECT(!QFile::exists(aside + QStringLiteral("-2")), Escaped(written));
    FUZZ_EXPECT(readBack.size() == read.size(), QString::number(readBack.size()));
    for (size_t i = 0; i < read.size(); ++i) {
        FUZZ_EXPECT(SameValue(read[i], readBack[i]),
                    read[i].Key + QStringLiteral(": ") + Escaped(read[i].Value.toString()) +
                        QStringLiteral(" read back as ") + Escaped(readBack[i].Value.toString()));
    }
    store.reset();

    const QByteArray bom("\xEF\xBB\xBF");
    FUZZ_EXPECT(written.startsWith(bom), Escaped(written));
    const TMemIniFile before = Parsed(input);
    const TMemIniFile after = Parsed(written);
    for (const TOptionValue &value : read) {
        FUZZ_EXPECT(after.ValueExists(value.Section, value.Key),
                    value.Key + QStringLiteral(" in ") + Escaped(written));
    }
    // What is no text is kept whole aside instead.
    const QStringList sections = whole ? before.Sections() : QStringList();
    for (const QString &section : sections) {
        for (const QString &key : before.Keys(section)) {
            if (IsProgramKey(read, section, key))
                continue;
            FUZZ_EXPECT(after.ReadString(section, key, QStringLiteral("(absent)")) ==
                            before.ReadString(section, key, QString()),
                        section + QLatin1Char('/') + Escaped(key) + QStringLiteral(" in ") +
                            Escaped(written));
        }
    }
    return 0;
}
