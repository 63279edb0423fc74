// The option store on an options file: read, written, read and written again. The second file
// is the first byte for byte, every option reads back as it was written, every option of the
// program is in the file, and whatever else the file held is kept: each section's other
// entries, those without "=" included, in their order, as the file's own rules read the input.
// A file that is no UTF-8 text is kept aside at the first write, byte for byte; the file the
// store wrote is read whole.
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

// A section's entries as written in the file: "key=value" or a line without "=".
using TEntries = QStringList;
using TSections = std::vector<std::pair<QString, TEntries>>;

// The file's text read by its rules, apart from the reader under test: lines trimmed, empty
// ones and comments skipped, "[name]" opens a section (one met again continues it), every other
// line in a section is an entry, with its key and value trimmed where it has "=".
TSections ReadByTheRules(const QByteArray &Bytes)
{
    TSections sections;
    TEntries *current = nullptr;
    for (const QString &raw : SplitLines(FromUtf8File(Bytes))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            const auto found = std::find_if(sections.begin(), sections.end(), [&](const auto &s) {
                return s.first.compare(name, Qt::CaseInsensitive) == 0;
            });
            current = found != sections.end() ? &found->second
                                              : &sections.emplace_back(name, TEntries()).second;
        } else if (current != nullptr) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            *current << (eq < 0 ? line
                                : line.left(eq).trimmed() + QLatin1Char('=') +
                                      line.mid(eq + 1).trimmed());
        }
    }
    return sections;
}

// The entries that no option of the program writes: all but the first of each program key.
TEntries OthersThanOptions(const std::vector<TOptionValue> &Values, const QString &Section,
                           const TEntries &Entries)
{
    TEntries others;
    QStringList seen;
    for (const QString &entry : Entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString key = entry.left(eq).toCaseFolded(); // as the file compares names
        if (eq >= 0 && IsProgramKey(Values, Section, key) && !seen.contains(key)) {
            seen << key;
            continue;
        }
        others << entry;
    }
    return others;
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
    const TMemIniFile writtenIni = Parsed(written);
    for (const TOptionValue &value : read) {
        FUZZ_EXPECT(writtenIni.ValueExists(value.Section, value.Key),
                    value.Key + QStringLiteral(" in ") + Escaped(written));
    }
    // The input's sections come first in the file, in their order, each with its entries.
    const TSections given = ReadByTheRules(input);
    const TSections kept = ReadByTheRules(written);
    FUZZ_EXPECT(kept.size() >= given.size(), Escaped(written));
    for (size_t i = 0; i < given.size() && i < kept.size(); ++i) {
        const QString &section = given[i].first;
        FUZZ_EXPECT(kept[i].first == section, Escaped(section) + QStringLiteral(" in ") + Escaped(written));
        const TEntries before = OthersThanOptions(read, section, given[i].second);
        const TEntries after = OthersThanOptions(read, section, kept[i].second);
        FUZZ_EXPECT(after == before, Escaped(before.join(QLatin1Char('\n'))) + QStringLiteral("\nwritten as\n") +
                                         Escaped(after.join(QLatin1Char('\n'))));
    }
    return 0;
}
