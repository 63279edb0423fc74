#pragma once

// The options file's INI text, held in memory. Section and key names compare ignoring case;
// sections and entries keep the order in which they were first read or created, and entries
// the program does not know (an entry without "=" included) are written back unchanged.

#include "CommonUnit.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>
#include <vector>

class EIniFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TMemIniFile
{
public:
    // Reads the file when it exists; an absent file gives an empty text. A file that exists
    // but cannot be read (LoadFailed), or is no UTF-8 text, is kept aside at the first write.
    explicit TMemIniFile(const QString &fileName);

    const QString &FileName() const { return FFileName; }
    bool LoadFailed() const { return FReadFault == rfUnreadable; }
    const QString &LoadError() const { return FLoadError; }

    bool ValueExists(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    QStringList Sections() const;
    QStringList Keys(const QString &section) const;
    void Clear();

    // Parses INI text (a UTF-8 byte-order mark at the start is skipped). False when the bytes
    // were not UTF-8 text throughout (FromUtf8File); what could be read is parsed all the same.
    bool SetText(const QByteArray &bytes);
    // The whole text as written to the file: byte-order mark, sections, entries, blank lines.
    QByteArray Text() const;
    // Writes the text to the file, replacing it atomically. Throws EIniFileError on failure.
    void UpdateFile();

private:
    struct TEntry
    {
        QString Key;
        QString Value;
        bool HasValue = true; // false: a line without "=", kept as it stood
    };
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
    };

    // Names compare ignoring case: equal names fold to the same text.
    static QString Folded(const QString &name) { return name.toCaseFolded(); }
    size_t FindSection(const QString &name) const; // NoSection when there is none
    size_t AddSection(const QString &name);
    const TEntry *FindEntry(size_t section, const QString &key) const;
    void AddEntry(size_t section, TEntry entry);

    static constexpr size_t NoSection = size_t(-1);

    QString FFileName;
    std::vector<TSection> FSections;
    // Sections and keys are found without a walk, so that a file of many is read and written
    // in time linear in its size: the place of each section in FSections by its folded name,
    // and of the first entry with a value of each key by its section's place and folded name.
    QHash<QString, size_t> FSectionIndex;
    QHash<std::pair<size_t, QString>, size_t> FEntryIndex;
    TReadFault FReadFault = rfNone;
    QString FLoadError;
};
