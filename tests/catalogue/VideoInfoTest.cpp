/*
 * Tests GetVideoInfo and its thumbnail helpers against a local HTTP server that the fixture
 * starts. The /oembed route answers with FOembed and any /vi/ path with FImage, each read under
 * FAnswerLock because the server serves requests on its own threads while the test thread changes
 * the answers. A test sets the answers first, then calls GetVideoInfo on a TVideoRec. It then
 * checks the title, the 120 by 67 thumbnail cut from the source's centred 16:9 band, the JPEG
 * cached under ImagesDir and the lines added to the error log. WrittenFiles confirms afterwards
 * that nothing else appeared under the support folder.
 */
#include "CatalogueTestSupport.h"

#include "Globals.h"
#include "HttpAccess.h"
#include "VideoInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// A source image whose 16:9 band is green and whose rows above and below it are red, so a
// band cut one row off shows red at an edge of the thumbnail.
QImage BandImage(int width, int height, int top, int band)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    // Band rows are clamped to the image, so a negative top or a band taller than the image fills
    // only the rows that exist.
    for (int y = qMax(top, 0); y < qMin(top + band, height); ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(0, 255, 0));
    }
    return image;
}

bool AllGreen(const QImage &image)
{
    // The thresholds are loose to allow for colour drift from scaling and lossy JPEG, yet any red
    // row from a misplaced band still fails them.
    return EveryPixel(image, image.rect(), [](QRgb pixel) { return qGreen(pixel) >= 200 && qRed(pixel) <= 40; });
}

class VideoInfoTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // The request is ignored; every /oembed call gets whatever FOembed and FOembedStatus hold
        // at that moment.
        FServer.Http().Get("/oembed", [this](const httplib::Request &, httplib::Response &response) {
            std::lock_guard guard(FAnswerLock);
            response.status = FOembedStatus;
            response.set_content(FOembed, "application/json");
        });
        // The pattern matches any path under /vi/, so the ID and file name in the thumbnail URL do
        // not matter.
        FServer.Http().Get(R"(/vi/(.+))", [this](const httplib::Request &, httplib::Response &response) {
            std::lock_guard guard(FAnswerLock);
            response.status = FImageStatus;
            response.set_content(FImage, "application/octet-stream");
        });
        StartServer();
    }

    // An oEmbed answer of at least minSize bytes, padded with blanks.
    void AnswerOembed(std::string json, size_t minSize = 129)
    {
        // Padding matters because answers of 128 bytes or fewer are rejected, as the 128 and 129
        // byte cases show. Trailing blanks keep the JSON valid.
        if (json.size() < minSize)
            json.append(minSize - json.size(), ' ');
        std::lock_guard guard(FAnswerLock);
        FOembed = json;
    }

    std::string InfoWithThumbnail(const QString &title = QStringLiteral("A title")) const
    {
        // The thumbnail URL points back at this server's /vi/ route. The title is inserted
        // unescaped, so it must not contain quotes or backslashes.
        return R"({"title":")" + title.toStdString() + R"(","thumbnail_url":")" +
               FServer.Url(QStringLiteral("/vi/abc/hqdefault.jpg")).toStdString() + R"("})";
    }

    void AnswerImage(const std::string &bytes, int status = 200)
    {
        std::lock_guard guard(FAnswerLock);
        FImage = bytes;
        FImageStatus = status;
    }

    static TVideoRec Video(const QString &id)
    {
        TVideoRec video;
        video.ID = id;
        return video;
    }

    // Every file under the support folder but the error log.
    QStringList WrittenFiles() const
    {
        QStringList files;
        QDirIterator it(AppSupportDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The log is left out because some cases are expected to write to it; ErrorLines and
            // ErrorLineCount check it instead.
            if (!path.endsWith(QStringLiteral("/Error.log")))
                files << QDir(AppSupportDir).relativeFilePath(path);
        }
        return files;
    }

    // Shared by the test thread, which writes the answers, and the server's request handlers,
    // which read them.
    std::mutex FAnswerLock;
    std::string FOembed;
    int FOembedStatus = 200;
    std::string FImage;
    int FImageStatus = 200;
};

} // namespace

TEST(ThumbnailBand, IsTheCentred16To9BandRoundedHalfToEven)
{
    // Band height is width × 9/16, and top is (height − band) / 2, both rounded half to even. For
    // 480 by 360: 480 × 9/16 = 270 and (360 − 270) / 2 = 45. Sources wider than 16:9 give a
    // negative top, as in the 40 by 20 and 400 by 100 cases.
    const struct
    {
        QSize Source;
        QRect Band;
    } cases[] = {
        {{480, 360}, {0, 45, 480, 270}},
        {{120, 90}, {0, 11, 120, 68}},   // 67.5 rounds to 68, (90 - 68) / 2 = 11
        {{1280, 720}, {0, 0, 1280, 720}},
        {{8, 10}, {0, 3, 8, 4}},         // 4.5 rounds to 4, 3 stays
        {{24, 20}, {0, 3, 24, 14}},      // 13.5 rounds to 14
        {{40, 20}, {0, -1, 40, 22}},     // 22.5 rounds to 22; -1 is already whole
        {{400, 100}, {0, -62, 400, 225}} // (100 - 225) / 2 = -62.5 rounds to -62
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.Source.width()).arg(c.Source.height()).toStdString());
        EXPECT_EQ(ThumbnailBand(c.Source), c.Band);
    }
}

TEST_F(VideoInfoTest, EmptyIdSendsNothing)
{
    TVideoRec video;
    // An empty ID returns false before any request is sent.
    EXPECT_FALSE(GetVideoInfo(&video));
    EXPECT_TRUE(FServer.Requests().empty());
}

TEST_F(VideoInfoTest, AnswersWithoutAThumbnail)
{
    const std::string titleOnly = R"({"title":"Only a title"})";
    const struct
    {
        const char *Name;
        std::string Answer;
        size_t Size;
        bool Result;
        QString Title;
        int ErrorLines;
    } cases[] = {
        {"128 bytes", titleOnly, 128, false, QStringLiteral("old"), 0},
        {"129 bytes", titleOnly, 129, true, QStringLiteral("Only a title"), 0},
        {"not JSON", std::string(200, 'x'), 200, false, QStringLiteral("old"), 0},
        {"JSON array", R"(["title","x"])", 129, false, QStringLiteral("old"), 1},
        {"JSON string", R"("title")", 129, false, QStringLiteral("old"), 1},
        {"no title key", R"({"author_name":"someone"})", 129, true, QStringLiteral("old"), 0},
        {"numeric title", R"({"title":2024})", 129, true, QStringLiteral("2024"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        AnswerOembed(c.Answer, c.Size);
        TVideoRec video = Video(QStringLiteral("abcdefghijk"));
        video.Title = QStringLiteral("old");
        // The log persists across cases, so each case counts only the lines it adds.
        const int before = ErrorLines(QStringLiteral("CommonUnit.GetVideoInfo"));
        EXPECT_EQ(GetVideoInfo(&video), c.Result);
        EXPECT_EQ(video.Title, c.Title);
        EXPECT_TRUE(video.Thumbnail.isNull());
        EXPECT_EQ(ErrorLines(QStringLiteral("CommonUnit.GetVideoInfo")) - before, c.ErrorLines);
    }
    // No answer here has a thumbnail_url, so nothing is cached.
    EXPECT_EQ(WrittenFiles(), QStringList());
}

TEST_F(VideoInfoTest, RequestCarriesTheWatchPageOfTheId)
{
    AnswerOembed(R"({"title":"T"})");
    TVideoRec video = Video(QStringLiteral("dQw4w9WgXcQ"));
    ASSERT_TRUE(GetVideoInfo(&video));
    const auto requests = FServer.RequestsTo("/oembed");
    ASSERT_EQ(requests.size(), 1u);
    const httplib::Params &params = requests[0].Params;
    // Exactly two query parameters: the watch-page URL on this server and format=json.
    EXPECT_EQ(params.size(), 2u);
    EXPECT_EQ(params.find("url")->second, FServer.Url(QStringLiteral("/watch?v=dQw4w9WgXcQ")).toStdString());
    EXPECT_EQ(params.find("format")->second, "json");
}

TEST_F(VideoInfoTest, ThumbnailIsTheBandOfTheSourceCachedAsJpeg)
{
    const struct
    {
        QSize Source;
        QRect Band;
    } cases[] = {{{480, 360}, {0, 45, 480, 270}}, {{120, 90}, {0, 11, 120, 68}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Source.width());
        AnswerOembed(InfoWithThumbnail());
        // The green band is placed exactly where ThumbnailBand cuts, so a cut off by one row would
        // bring red into the result.
        AnswerImage(ImageBytes(BandImage(c.Source.width(), c.Source.height(), c.Band.top(), c.Band.height())));
        TVideoRec video = Video(QStringLiteral("dQw4w9WgXcQ"));
        ASSERT_TRUE(GetVideoInfo(&video));
        EXPECT_EQ(video.Title, QStringLiteral("A title"));
        // 120 by 67 is the size produced when the record has no thumbnail yet; the own-size test
        // shows what happens otherwise.
        EXPECT_EQ(video.Thumbnail.size(), QSize(120, 67));
        EXPECT_TRUE(AllGreen(video.Thumbnail));

        const QString file = ImagesDir + QStringLiteral("/dQw4w9WgXcQ.jpg");
        // FF D8 is the JPEG start-of-image marker.
        EXPECT_EQ(ReadFileBytes(file).left(2), QByteArray("\xFF\xD8")); // a JPEG
        const QImage cached = LoadThumbnailFile(QStringLiteral("dQw4w9WgXcQ"));
        EXPECT_EQ(cached.size(), QSize(120, 67));
        EXPECT_TRUE(AllGreen(cached));
    }
    // Both cases use the same ID, so the second write replaces the first and only one file
    // remains.
    EXPECT_EQ(WrittenFiles(), QStringList{QStringLiteral("Images/dQw4w9WgXcQ.jpg")});
    EXPECT_EQ(ErrorLineCount(), 0);
}

TEST_F(VideoInfoTest, WideSourceLeavesBlackAboveAndBelow)
{
    const struct
    {
        const char *Name;
        QSize Source;
        int LitRow; // a row of the thumbnail that shows the source; rows far from it stay black
    } cases[] = {
        // The band is 225 rows high around 100 rows of image.
        {"wider than 16:9", {400, 100}, 33},
        // A small file whose band, made whole, would take 1.3 GB.
        {"a strip", {24000, 96}, 33},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        AnswerOembed(InfoWithThumbnail());
        QImage wide(c.Source, QImage::Format_RGB32);
        wide.fill(QColor(255, 255, 255));
        AnswerImage(ImageBytes(wide));
        TVideoRec video = Video(QStringLiteral("wide"));
        ASSERT_TRUE(GetVideoInfo(&video));
        ASSERT_EQ(video.Thumbnail.size(), QSize(120, 67));
        // Rows 0 to 2 and 64 to 66 lie outside the scaled source and stay black. In the 400 by 100
        // case the source fills band rows 62 to 162 of 225, which scale to roughly rows 18 to 48
        // of 67, so row 33 shows white.
        const auto black = [](QRgb pixel) { return pixel == qRgb(0, 0, 0); };
        EXPECT_TRUE(EveryPixel(video.Thumbnail, QRect(0, 0, 120, 3), black));
        EXPECT_TRUE(EveryPixel(video.Thumbnail, QRect(0, 64, 120, 3), black));
        EXPECT_GE(qGray(video.Thumbnail.pixel(60, c.LitRow)), 100);
    }
}

TEST_F(VideoInfoTest, ExistingThumbnailIsDrawnOverAtItsOwnSize)
{
    AnswerOembed(InfoWithThumbnail());
    AnswerImage(ImageBytes(BandImage(480, 360, 45, 270)));
    TVideoRec video = Video(QStringLiteral("ownsize"));
    // An existing thumbnail sets the target size: the new band is drawn over it at 200 by 100
    // rather than 120 by 67, and cached at that size.
    video.Thumbnail = QImage(200, 100, QImage::Format_RGB32);
    video.Thumbnail.fill(QColor(0, 0, 255));
    ASSERT_TRUE(GetVideoInfo(&video));
    EXPECT_EQ(video.Thumbnail.size(), QSize(200, 100));
    // None of the old blue pixels survive the drawing.
    EXPECT_TRUE(AllGreen(video.Thumbnail));
    EXPECT_EQ(LoadThumbnailFile(QStringLiteral("ownsize")).size(), QSize(200, 100));
}

TEST_F(VideoInfoTest, ThumbnailFailures)
{
    const struct
    {
        const char *Name;
        std::string Image;
        int Status;
        bool Result;
        int ErrorLines;
    } cases[] = {
        {"404", "not here", 404, true, 0},
        {"empty image", "", 200, true, 0},
        {"not an image", "these bytes are no image", 200, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        AnswerOembed(InfoWithThumbnail(QStringLiteral("Still titled")));
        AnswerImage(c.Image, c.Status);
        TVideoRec video = Video(QStringLiteral("failing"));
        const int before = ErrorLines(QStringLiteral("CommonUnit.GetVideoInfo"));
        EXPECT_EQ(GetVideoInfo(&video), c.Result);
        EXPECT_EQ(video.Title, QStringLiteral("Still titled"));
        EXPECT_TRUE(video.Thumbnail.isNull());
        EXPECT_EQ(ErrorLines(QStringLiteral("CommonUnit.GetVideoInfo")) - before, c.ErrorLines);
    }
    // No failing case leaves a cache file behind.
    EXPECT_EQ(WrittenFiles(), QStringList());
}

// The cache is not needed to play: its failure is logged and the video's information serves.
TEST_F(VideoInfoTest, AnUnwritableCacheIsLoggedAndTheInformationStillServes)
{
    // A file where the folder should be: nothing can be written into it, even as root.
    ASSERT_TRUE(QDir(ImagesDir).removeRecursively());
    // A plain file named Images where the folder was makes every write under ImagesDir fail.
    WriteSupportFile(QStringLiteral("Images"), "not a folder");
    AnswerOembed(InfoWithThumbnail());
    AnswerImage(ImageBytes(BandImage(480, 360, 45, 270)));
    TVideoRec video = Video(QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_TRUE(GetVideoInfo(&video));
    EXPECT_EQ(video.Title, QStringLiteral("A title"));
    EXPECT_EQ(video.Thumbnail.size(), QSize(120, 67));
    // The count starts from zero in this test, so exactly one line is logged for the failed write.
    EXPECT_EQ(ErrorLines(QStringLiteral("CommonUnit.GetVideoInfo")), 1);
}

TEST_F(VideoInfoTest, AFullCacheKeepsTheCachedThumbnailAndSaysWhy)
{
    // The test passes without checking anything when RunWithOwnMounts returns false.
    if (!RunWithOwnMounts())
        return;
    TFailingFolder images(ImagesDir, TFailingFolder::Full);
    ASSERT_TRUE(images.Mounted());
    const QString file = ImagesDir + QStringLiteral("/dQw4w9WgXcQ.jpg");
    const QByteArray cached =
        QByteArray::fromStdString(ImageBytes(BandImage(120, 67, 0, 67), "JPG"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    ASSERT_EQ(old.write(cached), cached.size());
    old.close();
    // After Break the folder rejects writes; the log line expected below reports no space left on
    // device.
    ASSERT_TRUE(images.Break());

    AnswerOembed(InfoWithThumbnail());
    AnswerImage(ImageBytes(BandImage(480, 360, 45, 270)));
    TVideoRec video = Video(QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_TRUE(GetVideoInfo(&video)); // the cache only serves the history
    // The failed write leaves the old cached file intact, byte for byte.
    EXPECT_EQ(ReadFileBytes(file), cached);
    const QByteArray log = ReadSupportFile(QStringLiteral("Error.log"));
    // The line has the form -CommonUnit.GetVideoInfo:message with the full path, and it must be
    // the last line in the log.
    EXPECT_TRUE(log.endsWith(
        QStringLiteral("-CommonUnit.GetVideoInfo:cannot write %1: No space left on device\n")
            .arg(file)
            .toUtf8()))
        << log.toStdString();
}

TEST_F(VideoInfoTest, UnsafeIdsNeverBecomeFilePaths)
{
    // Files an id must not reach: one beside the cache folder, one in it.
    WriteSupportFile(QStringLiteral("outside.jpg"), ImageBytes(QImage(4, 4, QImage::Format_RGB32), "JPG").c_str());
    // Separators, dot-dots, a blank, a query fragment and non-ASCII letters each make the ID
    // unusable as a file name.
    const QString ids[] = {
        QStringLiteral("../outside"), QStringLiteral("a/b"), QStringLiteral(".."),
        QStringLiteral("a b"),        QStringLiteral("x&format=xml"), QStringLiteral("\u00E9t\u00E9"),
    };
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        AnswerOembed(InfoWithThumbnail());
        AnswerImage(ImageBytes(BandImage(480, 360, 45, 270)));
        TVideoRec video = Video(id);
        EXPECT_TRUE(GetVideoInfo(&video));
        EXPECT_EQ(video.Thumbnail.size(), QSize(120, 67));
        // The id reaches the site whole, as the watch page's one parameter.
        const auto requests = FServer.RequestsTo("/oembed");
        ASSERT_FALSE(requests.empty());
        // The ID arrives unchanged inside the url parameter; its & and = do not create a second
        // format parameter.
        EXPECT_EQ(requests.back().Params.find("url")->second,
                  FServer.Url(QStringLiteral("/watch?v=") + id).toStdString());
        EXPECT_EQ(requests.back().Params.count("format"), 1u);
        // ThumbnailFilePath is empty for such IDs, so nothing is cached or loaded, yet the
        // in-memory thumbnail is still made.
        EXPECT_TRUE(ThumbnailFilePath(id).isEmpty());
        EXPECT_TRUE(LoadThumbnailFile(id).isNull());
    }
    // Only the file written at the start of the test exists afterwards.
    EXPECT_EQ(WrittenFiles(), QStringList{QStringLiteral("outside.jpg")});
    EXPECT_EQ(ErrorLineCount(), 0);
}

TEST_F(VideoInfoTest, LoadThumbnailFile)
{
    // An empty or missing ID gives a null image without throwing.
    EXPECT_TRUE(LoadThumbnailFile(QString()).isNull());
    EXPECT_TRUE(LoadThumbnailFile(QStringLiteral("missing")).isNull());

    QFile corrupt(ImagesDir + QStringLiteral("/corrupt.jpg"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("no JPEG at all");
    corrupt.close();
    // A file that exists but does not decode throws std::runtime_error instead of returning null.
    EXPECT_THROW(LoadThumbnailFile(QStringLiteral("corrupt")), std::runtime_error);

    // A symbolic link is followed.
    QImage image(120, 67, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    ASSERT_TRUE(image.save(SupportPath(QStringLiteral("real.jpg")), "JPG"));
    // The link target lies outside ImagesDir and is still followed.
    ASSERT_TRUE(QFile::link(SupportPath(QStringLiteral("real.jpg")), ImagesDir + QStringLiteral("/linked.jpg")));
    EXPECT_EQ(LoadThumbnailFile(QStringLiteral("linked")).size(), QSize(120, 67));
}

TEST_F(VideoInfoTest, SearchThumbnailDrawsIntoTheSearchSize)
{
    const struct
    {
        const char *Name;
        std::string Image;
        int Status;
        bool HasThumbnail;
    } cases[] = {
        {"an image", ImageBytes(BandImage(480, 360, 45, 270)), 200, true},
        {"404", "not here", 404, false},
        {"not an image", "these bytes are no image", 200, false},
        {"no URL", "", 200, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        AnswerImage(c.Image, c.Status);
        TVideoRec video = Video(QStringLiteral("search"));
        // The no-URL case passes an empty URL to GetStreamFrom.
        const QString url = std::string(c.Name) == "no URL" ? QString() : FServer.Url(QStringLiteral("/vi/x/mq.jpg"));
        // The search thumbnail is drawn at 80 by 45. Each failing case leaves it null and logs
        // nothing.
        SetSearchThumbnail(&video, GetStreamFrom(url));
        EXPECT_EQ(video.Thumbnail.isNull(), !c.HasThumbnail);
        if (c.HasThumbnail) {
            EXPECT_EQ(video.Thumbnail.size(), QSize(80, 45));
            EXPECT_TRUE(AllGreen(video.Thumbnail));
        }
    }
    // Search thumbnails are never cached.
    EXPECT_EQ(WrittenFiles(), QStringList());
    EXPECT_EQ(ErrorLineCount(), 0);
}
