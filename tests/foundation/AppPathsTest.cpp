/*
 * Checks how the application's folders are derived. GetAppBundlePath takes the executable path,
 * and InitAppPaths sets the support, images, contents and resources folders from XDG_DATA_HOME and
 * the bundle path. TempAppDirTest supplies a temporary data home in FDataHome. Tests that change
 * files or the environment call ResetAppPaths before InitAppPaths so that the folders are computed
 * again.
 */
#include "CommonUnit.h"
#include "Globals.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TEST(GetAppBundlePath, WalksTheExecutablePath)
{
    struct Row
    {
        const char *executable;
        const char *bundle;
    };
    // The bundle is the folder three levels above the executable, always under the application's
    // own name with a lower-case .app, even when the folder found is named otherwise. Doubled
    // slashes collapse. An executable outside that layout gets the bundle name appended to its own
    // path, and a bundle at the root or an empty path gives an empty result.
    const Row rows[] = {
        {"/Applications/Tetravue.app/Contents/MacOS/Tetravue", "/Applications/Tetravue.app"},
        {"//Applications//Tetravue.app/Contents/MacOS/Tetravue", "/Applications/Tetravue.app"},
        {"/Apps/Other.app/Contents/MacOS/Other", "/Apps/Tetravue.app"},
        {"/Apps/Tetravue.APP/Contents/MacOS/Tetravue", "/Apps/Tetravue.app"},
        {"/opt/tv/bin/tetravue", "/opt/tv/bin/tetravue/Tetravue.app"},
        {"/Tetravue.app/Contents/MacOS/Tetravue", ""},
        {"", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.executable);
        EXPECT_EQ(GetAppBundlePath(QString::fromUtf8(row.executable)), QString::fromUtf8(row.bundle));
    }
}

class AppPathsTest : public TempAppDirTest
{
};

TEST_F(AppPathsTest, SupportFolderFollowsXdgDataHomeAndIsCreated)
{
    EXPECT_EQ(AppSupportDir, FDataHome->path() + QStringLiteral("/Tetravue"));
    EXPECT_EQ(ImagesDir, AppSupportDir + QStringLiteral("/Images"));
    EXPECT_TRUE(QFileInfo(AppSupportDir).isDir());
    EXPECT_TRUE(QFileInfo(ImagesDir).isDir());
    EXPECT_EQ(ContentsDir, BundlePath + QStringLiteral("/Contents"));
    EXPECT_EQ(ResourcesDir, BundlePath + QStringLiteral("/Contents/Resources"));
    // The stored folders carry no trailing slash, so callers join them with '/'.
    EXPECT_FALSE(AppSupportDir.endsWith(QLatin1Char('/')));
}

TEST_F(AppPathsTest, ExistingFoldersAreLeftAsTheyAre)
{
    WriteSupportFile(QStringLiteral("keep.txt"), "kept");
    QFile image(ImagesDir + QStringLiteral("/abc.jpg"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("x");
    image.close();

    ResetAppPaths();
    InitAppPaths();

    EXPECT_EQ(ReadSupportFile(QStringLiteral("keep.txt")), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo::exists(ImagesDir + QStringLiteral("/abc.jpg")));
}

TEST_F(AppPathsTest, SymbolicLinkToAFolderCountsAsTheFolder)
{
    const QString real = FDataHome->path() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/Tetravue")));
    const QString linked = FDataHome->path() + QStringLiteral("/linked");
    ASSERT_TRUE(QDir().mkpath(linked));
    // The folder is made and then removed again, which leaves the place free for the symbolic link
    // to the real data folder.
    QDir(linked).removeRecursively();
    ASSERT_TRUE(QFile::link(real, linked));

    qputenv("XDG_DATA_HOME", linked.toLocal8Bit());
    ResetAppPaths();
    InitAppPaths();

    // AppSupportDir keeps the linked path unresolved, while Images is created through the link
    // inside the real folder.
    EXPECT_EQ(AppSupportDir, linked + QStringLiteral("/Tetravue"));
    EXPECT_TRUE(QFileInfo(real + QStringLiteral("/Tetravue/Images")).isDir());
}
