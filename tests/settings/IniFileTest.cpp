/*
 * Tests for TMemIniFile, an INI text held in memory. They cover how it reads a file: byte-order
 * mark, trimming, comments, sections that merge, and names that match by case fold. They cover how
 * Text writes the file back: first-seen order, line feeds, a leading mark, and a blank line after
 * each section. They also cover how UpdateFile saves: an absent file stays absent, an unreadable
 * or non-UTF-8 target is kept aside as ".unreadable", a link is written through, and a failed
 * write throws EIniFileError and leaves the old file whole. Each test writes the file before
 * constructing TMemIniFile on it, since the constructor does the reading.
 */
#include "Globals.h"
#include "IniFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

class IniFileTest : public TempAppDirTest
{
protected:
    // Every test reads and writes this one name in the temporary support folder, so
    // WriteSupportFile, ReadFileBytes and TMemIniFile all meet at the same file.
    QString Path() const { return SupportPath(QStringLiteral("Tetravue.ini")); }
};

TEST_F(IniFileTest, ReadsTheTextByItsRules)
{
    // One text holds every rule at once: a byte-order mark, an entry before any section, a section
    // name padded with spaces and ended by CRLF, a comment, a blank line, a padded key and value,
    // a line without "=", a value holding "=", and a later "[nonui]" whose entries must join
    // NonUI.
    WriteSupportFile(QStringLiteral("Tetravue.ini"),
                     "\xEF\xBB\xBF"
                     "orphan=before any section\n"
                     "  [ NonUI ]  \r\n"
                     "; a comment\n"
                     "\n"
                     "  IsDebug  =  1  \n"
                     "bare entry\n"
                     "Key=a=b\n"
                     "[General]\n"
                     "WindowSize=2\n"
                     "[nonui]\n"
                     "Extra=x\n");
    TMemIniFile ini(Path());
    EXPECT_FALSE(ini.LoadFailed());
    // Sections keep the spelling and place where they first appear, so "[nonui]" merges into NonUI
    // instead of adding a third section.
    EXPECT_EQ(ini.Sections(), (QStringList{QStringLiteral("NonUI"), QStringLiteral("General")}));
    // Both section and key match whatever their case, and the spaces around the name and the value
    // are trimmed, so "  IsDebug  =  1  " reads as "1".
    EXPECT_EQ(ini.ReadString(QStringLiteral("NONUI"), QStringLiteral("isdebug"), QString()), QStringLiteral("1"));
    // Only the first "=" splits a line, so the value keeps everything after it.
    EXPECT_EQ(ini.ReadString(QStringLiteral("NonUI"), QStringLiteral("Key"), QString()), QStringLiteral("a=b"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("NonUI"), QStringLiteral("Extra"), QString()), QStringLiteral("x"));
    // The entry before any section belongs to no section, and the bare line is kept as text but
    // never counts as a key.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("NonUI"), QStringLiteral("orphan")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("NonUI"), QStringLiteral("bare entry")));
    // An unknown section answers with the caller's default.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Nope"), QStringLiteral("x"), QStringLiteral("dflt")), QStringLiteral("dflt"));

    // Written back in first-seen order, the bare entry unchanged, with a byte-order mark.
    EXPECT_EQ(ini.Text(), QByteArray("\xEF\xBB\xBF"
                                     "[NonUI]\n"
                                     "IsDebug=1\n"
                                     "bare entry\n"
                                     "Key=a=b\n"
                                     "Extra=x\n"
                                     "\n"
                                     "[General]\n"
                                     "WindowSize=2\n"
                                     "\n"));
}

TEST_F(IniFileTest, EveryLineEndReadsAndWritingUsesLineFeeds)
{
    // CRLF, LF and a lone CR must each end a line; the trace names the ending by its hex bytes so
    // a failure shows which one broke.
    for (const char *end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(QByteArray(end).toHex().toStdString());
        const QByteArray lineEnd(end);
        WriteSupportFile(QStringLiteral("Tetravue.ini"), "[NonUI]" + lineEnd + "MapLatitude=1.5" +
                                                             lineEnd + lineEnd + "[General]" +
                                                             lineEnd + "WindowSize=2" + lineEnd);
        TMemIniFile ini(Path());
        EXPECT_EQ(ini.ReadString(QStringLiteral("NonUI"), QStringLiteral("MapLatitude"), QString()),
                  QStringLiteral("1.5"));
        EXPECT_EQ(
            ini.ReadString(QStringLiteral("General"), QStringLiteral("WindowSize"), QString()),
            QStringLiteral("2"));
        // Whatever ending was read, Text emits LF, one mark at the start and a single blank line
        // after each section, so the source's blank line is not doubled.
        EXPECT_EQ(
            ini.Text(),
            QByteArray("\xEF\xBB\xBF[NonUI]\nMapLatitude=1.5\n\n[General]\nWindowSize=2\n\n"));
    }
}

TEST_F(IniFileTest, WritesKeepPlacesAndAppendNewOnes)
{
    WriteSupportFile(QStringLiteral("Tetravue.ini"), "[A]\none=1\ntwo=2\n");
    TMemIniFile ini(Path());
    // "a" and "ONE" find [A] and "one" whatever their case; the value is replaced in place and the
    // file keeps its own spellings.
    ini.WriteString(QStringLiteral("a"), QStringLiteral("ONE"), QStringLiteral("uno"));
    // A key the section lacks is appended after that section's last entry.
    ini.WriteString(QStringLiteral("A"), QStringLiteral("three"), QStringLiteral("3"));
    // A section the text lacks is appended after the last one, with the same blank-line ending.
    ini.WriteString(QStringLiteral("B"), QStringLiteral("k"), QStringLiteral("v"));
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(Path()), QByteArray("\xEF\xBB\xBF[A]\none=uno\ntwo=2\nthree=3\n\n[B]\nk=v\n\n"));
}

// A key met again in its section is read and written at its first place; the later one, and a
// line without "=" that reads like the key, stay as they stood. Names match in any case, beyond
// ASCII too, and a text read anew forgets what came before.
TEST_F(IniFileTest, ANameMetAgainIsFoundAtItsFirstPlace)
{
    // A bare "key" line comes before Key and KEY in the first section; Other follows; then the
    // first section's name appears again in another case, holding a key with a non-ASCII letter.
    WriteSupportFile(QStringLiteral("Tetravue.ini"),
                     "[\xC3\x84rger]\nkey\nKey=1\nKEY=2\n[Other]\nkey=3\n[\xC3\xA4RGER]\nk\xC3\xA9=4\n");
    TMemIniFile ini(Path());
    const QString section = QStringLiteral("\u00E4rger");
    // The bare line has no "=", so the first real entry, Key=1, answers and KEY=2 is passed over.
    EXPECT_EQ(ini.ReadString(section, QStringLiteral("key"), QString()), QStringLiteral("1"));
    // The capital non-ASCII letter in the asked key folds to the stored lower one, and the entry
    // is found under the repeated section.
    EXPECT_EQ(ini.ReadString(section, QStringLiteral("K\u00C9"), QString()), QStringLiteral("4"));
    ini.WriteString(section, QStringLiteral("kEy"), QStringLiteral("one"));
    ini.WriteString(QStringLiteral("OTHER"), QStringLiteral("new"), QStringLiteral("5"));
    // Key takes the new value at its first place and KEY=2 stays. The repeated section's entry
    // moves up to the end of the first one, and "OTHER" reaches Other, whose new key is appended.
    EXPECT_EQ(ini.Text(), QByteArray("\xEF\xBB\xBF[\xC3\x84rger]\nkey\nKey=one\nKEY=2\nk\xC3\xA9=4\n\n"
                                     "[Other]\nkey=3\nnew=5\n\n"));

    // SetText drops everything read before, including which section came first, so Other is then
    // added as a new section after B.
    ini.SetText("[B]\nb=1\n");
    EXPECT_FALSE(ini.ValueExists(section, QStringLiteral("key")));
    ini.WriteString(QStringLiteral("Other"), QStringLiteral("key"), QStringLiteral("6"));
    EXPECT_EQ(ini.Text(), QByteArray("\xEF\xBB\xBF[B]\nb=1\n\n[Other]\nkey=6\n\n"));
}

// Names match by their case folds, also where a letter's lower case is not its fold.
TEST_F(IniFileTest, NamesMatchByTheirCaseFold)
{
    // Each name in the file differs from the asked spelling such that lowering both sides still
    // leaves them unequal. For example, lowering the capital sigma gives σ while the asked word
    // ends in ς, and only case folding brings both to σ.
    const struct
    {
        const char *Name;
        const char *InFile;
        const char *Asked;
    } cases[] = {
        {"a final sigma", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"a long s", "\u017Fize", "SIZE"},
        {"the micro sign", "\u00B5", "\u039C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray inFile(c.InFile);
        const QString asked = QString::fromUtf8(c.Asked);
        TMemIniFile ini(Path());
        // The raw UTF-8 name serves both as section and as key, so one lookup with the other
        // spelling checks both kinds of name.
        ini.SetText("[" + inFile + "]\n" + inFile + "=1\n");
        EXPECT_EQ(ini.ReadString(asked, asked, QString()), QStringLiteral("1"));
        // Writing by the spelling that matches only by fold replaces the existing entry under the
        // file's own spelling; no second section or key appears.
        ini.WriteString(asked, asked, QStringLiteral("2"));
        EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[" + inFile + "]\n" + inFile + "=2\n\n");
    }
}

TEST_F(IniFileTest, AbsentFileIsEmptyAndNotCreated)
{
    // With no file at the path, construction neither fails nor creates one, and the text starts
    // empty.
    TMemIniFile ini(Path());
    EXPECT_FALSE(ini.LoadFailed());
    EXPECT_TRUE(ini.Sections().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

TEST_F(IniFileTest, FailedWriteThrowsAndLeavesNoPartialFile)
{
    // The folder in this path does not exist, so the save cannot open its file there.
    TMemIniFile ini(SupportPath(QStringLiteral("missing-folder/Tetravue.ini")));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_THROW(ini.UpdateFile(), EIniFileError);
    // The save does not make the missing folder either, so a failure leaves nothing behind.
    EXPECT_FALSE(QFileInfo::exists(SupportPath(QStringLiteral("missing-folder"))));
}

TEST_F(IniFileTest, UnreadableFileIsKeptAsideNotOverwritten)
{
    // A folder in place of the file cannot be read as text. A link to one has no bytes to copy
    // aside: the link itself is kept aside, and the save puts a file in its place.
    for (const bool linked : {false, true}) {
        // Each pass first clears what the previous one left: the file or link, a link kept aside
        // (removed as a file), and a folder kept aside (removed recursively, which also succeeds
        // when nothing is there).
        SCOPED_TRACE(linked ? "a link to a folder" : "a folder");
        QFile::remove(Path());
        QFile::remove(SupportPath(QStringLiteral("Tetravue.ini.unreadable"))); // a link
        ASSERT_TRUE(
            QDir(SupportPath(QStringLiteral("Tetravue.ini.unreadable"))).removeRecursively());
        const QString folder = linked ? ElsewherePath(QStringLiteral("folder")) : Path();
        ASSERT_TRUE(QDir().mkpath(folder));
        // The file inside the folder stands for content that must survive the save untouched.
        WriteFileBytes(folder + QStringLiteral("/inside"), "precious");
        if (linked) {
            ASSERT_TRUE(QFile::link(folder, Path()));
        }

        TMemIniFile ini(Path());
        // A folder cannot be read as text, so LoadFailed is set and the object starts empty.
        EXPECT_TRUE(ini.LoadFailed());
        ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
        // The save first moves the unreadable entry aside under the ".unreadable" suffix, then
        // writes a fresh file at the path.
        ini.UpdateFile();

        // Reading through the aside path reaches the precious file in both passes: the moved
        // folder itself, or the moved link that still leads to it.
        EXPECT_EQ(ReadSupportFile(QStringLiteral("Tetravue.ini.unreadable/inside")),
                  QByteArray("precious"));
        EXPECT_FALSE(QFileInfo(Path()).isSymLink());
        EXPECT_EQ(ReadFileBytes(Path()), QByteArray("\xEF\xBB\xBF[A]\nk=v\n\n"));
        EXPECT_TRUE(
            ReadSupportFile(QStringLiteral("Error.log")).contains("could not be read at start"));
    }
}

// An options file that is a link (a dotfile kept elsewhere) stays one and is written through,
// as every save writes: the bytes it leads to are copied aside, and one that leads nowhere yet
// has nothing to keep.
TEST_F(IniFileTest, ALinkIsWrittenThroughAndWhatItLeadsToCopiedAside)
{
    // One target holds a byte that is not valid UTF-8; the other case leaves the link dangling.
    const struct
    {
        const char *Name;
        const char *Old; // what the link leads to; none when null
    } cases[] = {
        {"a file that is no UTF-8 text", "[A]\nk=Caf\xE9\n"},
        {"nothing", nullptr},
    };
    const QString aside = Path() + QStringLiteral(".unreadable");
    const QString target = ElsewherePath(QStringLiteral("Tetravue.ini"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The link, aside copy, target and log are removed so that each case starts alone and the
        // log ends with this case's own line.
        for (const QString &path :
             {Path(), aside, target, SupportPath(QStringLiteral("Error.log"))})
            QFile::remove(path);
        if (c.Old != nullptr)
            WriteFileBytes(target, c.Old);
        // The link is made even when the target is absent, giving a dangling link for the second
        // case.
        ASSERT_TRUE(QFile::link(target, Path()));

        TMemIniFile ini(Path());
        ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
        ini.UpdateFile();

        // The save keeps the link itself: its target path is unchanged and the new text lands in
        // the target file.
        EXPECT_EQ(QFileInfo(Path()).symLinkTarget(), target);
        EXPECT_EQ(ReadFileBytes(target), QByteArray("\xEF\xBB\xBF[A]\nk=v\n\n"));
        // What is kept aside is a plain copy of the target's old bytes, never the link moved away;
        // a dangling link leaves nothing to keep.
        EXPECT_FALSE(QFileInfo(aside).isSymLink());
        EXPECT_EQ(QFileInfo::exists(aside), c.Old != nullptr);
        if (c.Old != nullptr) {
            EXPECT_EQ(ReadFileBytes(aside), QByteArray(c.Old));
            // The last log line names the link's path, not the target's, together with the aside
            // path.
            EXPECT_TRUE(
                ReadSupportFile(QStringLiteral("Error.log"))
                    .endsWith(
                        QStringLiteral("-TMemIniFile.UpdateFile:%1 is not UTF-8 text; kept as %2\n")
                            .arg(Path(), aside)
                            .toUtf8()));
        }
    }
}

TEST_F(IniFileTest, AValueWithLineBreaksStaysOneEntry)
{
    // A text pasted into a Settings row may hold line breaks; written as it is, its second
    // line would open a section of its own and carry the keys after it away.
    TMemIniFile ini(Path());
    // The value holds LF, CRLF and a lone CR; the reread shows that each break is stored as one
    // space, so no new section or key can appear.
    ini.WriteString(QStringLiteral("BasicConnection"), QStringLiteral("UserAgent"),
                    QStringLiteral("agent\n[General]\r\nReadTimeout=1\rend"));
    // This key, written after the multi-line value, must still land in BasicConnection rather than
    // in a "[General]" made from the value.
    ini.WriteString(QStringLiteral("BasicConnection"), QStringLiteral("ReadTimeout"), QStringLiteral("20000"));
    ini.UpdateFile();

    // A second object reads the saved file anew, so the check sees what is on disk and not the
    // writer's memory.
    const TMemIniFile reread(Path());
    EXPECT_EQ(reread.Sections(), QStringList{QStringLiteral("BasicConnection")});
    EXPECT_EQ(reread.ReadString(QStringLiteral("BasicConnection"), QStringLiteral("UserAgent"), QString()),
              QStringLiteral("agent [General] ReadTimeout=1 end"));
    EXPECT_EQ(reread.ReadString(QStringLiteral("BasicConnection"), QStringLiteral("ReadTimeout"), QString()),
              QStringLiteral("20000"));
}

TEST_F(IniFileTest, AFailedWriteSaysWhyAndLeavesTheFileWhole)
{
    // This test runs only where it may mount its own file systems; elsewhere it returns at once
    // and counts as passed.
    if (!RunWithOwnMounts())
        return;
    // Each kind of folder failure is paired with the system message that the thrown error must
    // carry.
    const struct
    {
        TFailingFolder::TKind Kind;
        const char *Reason;
    } cases[] = {
        {TFailingFolder::Full, "No space left on device"},
        {TFailingFolder::ReadOnly, "Read-only file system"},
    };
    // The old text is what must still be on disk after each failed save.
    const QByteArray old("\xEF\xBB\xBF[NonUI]\nPlayer1_VideoID=dQw4w9WgXcQ\n\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Reason);
        TFailingFolder folder(AppSupportDir, c.Kind);
        ASSERT_TRUE(folder.Mounted());
        WriteSupportFile(QStringLiteral("Tetravue.ini"), old);
        TMemIniFile ini(Path());
        ini.WriteString(QStringLiteral("NonUI"), QStringLiteral("MainFormLeft"),
                        QStringLiteral("120"));
        // The folder is broken only after the file has been written and read, so a good old file
        // is in place when UpdateFile tries.
        ASSERT_TRUE(folder.Break());

        try {
            ini.UpdateFile();
            ADD_FAILURE() << "the write did not fail";
        } catch (const EIniFileError &e) {
            // The message has the form "cannot write <path>: <reason>", with the system's reason
            // for the failure.
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("cannot write %1: %2").arg(Path(), QLatin1String(c.Reason)));
        }
        EXPECT_EQ(ReadFileBytes(Path()), old);
        // Listing every "Tetravue.ini*" entry finds only the file itself, so no temporary or aside
        // file is left.
        EXPECT_EQ(
            QDir(AppSupportDir).entryList({QStringLiteral("Tetravue.ini*")}, QDir::AllEntries),
            QStringList{QStringLiteral("Tetravue.ini")});
    }
}
