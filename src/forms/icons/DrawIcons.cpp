// Draws the pictures of the main window's image list into PNG files: <name>.png at 18 x 18 and
// <name>@2x.png at 36 x 36. Not part of the program; rerun it after changing a picture:
//   cmake --build build --target draw_icons && build/src/app/draw_icons src/forms/icons

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <cstdio>
#include <functional>

namespace {

// The four colours of the pictures; the Arrow, Check and Cancel variants differ only in which of
// them they pass.
const QColor kBlack(0x21, 0x21, 0x21);
const QColor kGray(0x9e, 0x9e, 0x9e);
const QColor kBlue(0x1e, 0x88, 0xe5);
const QColor kRed(0xe5, 0x39, 0x35);

// Every picture is drawn on a 36 x 36 grid.
using TPicture = std::function<void(QPainter &)>;

// Round caps and joins round off line ends and corners. Widths are grid units: Render scales by
// size / 36, so 3.5 is 1.75 pixels at 18 x 18.
QPen Stroke(const QColor &color, qreal width = 3.5)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A filled body and cone from x 4 to 17, leaving the right of the grid for the marks callers add;
// the pen is cleared so no outline widens it.
void Speaker(QPainter &p, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({{4, 14}, {10, 14}, {17, 7}, {17, 29}, {10, 22}, {4, 22}}));
}

// The two diagonals of box; with round caps each stroke reaches half its width beyond the corners.
void Cross(QPainter &p, const QColor &color, const QRectF &box, qreal width = 3.5)
{
    p.setPen(Stroke(color, width));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

void Arrow(QPainter &p, const QColor &color)
{
    p.setPen(Stroke(color));
    p.drawLine(QPointF(7, 18), QPointF(28, 18));
    p.drawPolyline(QPolygonF({{19, 9}, {28, 18}, {19, 27}}));
}

void Check(QPainter &p, const QColor &color)
{
    p.setPen(Stroke(color, 4));
    p.drawPolyline(QPolygonF({{7, 19}, {14, 26}, {29, 10}}));
}

void Cancel(QPainter &p, const QColor &color)
{
    p.setPen(Stroke(color, 3));
    // The brush is cleared so the circle is a ring; radius 14 with width 3 spans 2.5 to 33.5,
    // inside the 36 grid.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(18, 18), 14, 14);
    Cross(p, color, QRectF(12.5, 12.5, 11, 11), 3);
}

struct TIcon
{
    const char *Name;
    TPicture Draw;
};

// Written in this order; main stops at the first file that fails, so the pictures after it are
// left as they were.
const TIcon kIcons[] = {
    {"Close_18", [](QPainter &p) { Cross(p, kBlack, QRectF(9, 9, 18, 18)); }},
    {"PlayToForward_18",
     [](QPainter &p) {
         // The outline in the fill colour rounds the triangle's corners through the round join and
         // grows it by one unit on each side.
         p.setPen(Stroke(kBlack, 2));
         p.setBrush(kBlack);
         p.drawPolygon(QPolygonF({{11, 7}, {29, 18}, {11, 29}}));
     }},
    {"Pause_18",
     [](QPainter &p) {
         p.setPen(Qt::NoPen);
         p.setBrush(kBlack);
         // Bars 9 to 15.5 and 20.5 to 27, symmetric around the centre 18.
         p.drawRoundedRect(QRectF(9, 7, 6.5, 22), 1.5, 1.5);
         p.drawRoundedRect(QRectF(20.5, 7, 6.5, 22), 1.5, 1.5);
     }},
    {"Stop_18",
     [](QPainter &p) {
         p.setPen(Qt::NoPen);
         p.setBrush(kBlack);
         p.drawRoundedRect(QRectF(8, 8, 20, 20), 2, 2);
     }},
    {"SpeakerDown_18",
     [](QPainter &p) {
         Speaker(p, kBlack);
         p.setPen(Stroke(kBlack, 3));
         p.drawLine(QPointF(22, 18), QPointF(32, 18));
     }},
    {"SpeakerUp_18",
     [](QPainter &p) {
         Speaker(p, kBlack);
         p.setPen(Stroke(kBlack, 3));
         p.drawLine(QPointF(22, 18), QPointF(32, 18));
         // The vertical stroke crosses the horizontal one at its middle: (22 + 32) / 2 = 27.
         p.drawLine(QPointF(27, 13), QPointF(27, 23));
     }},
    {"VolumeOff_18",
     [](QPainter &p) {
         Speaker(p, kBlack);
         Cross(p, kBlack, QRectF(22, 13, 10, 10), 3);
     }},
    {"More_18",
     [](QPainter &p) {
         p.setPen(Qt::NoPen);
         p.setBrush(kBlack);
         for (const qreal x : {8.0, 18.0, 28.0})
             p.drawEllipse(QPointF(x, 18), 3.2, 3.2);
     }},
    {"ArrowForward_18", [](QPainter &p) { Arrow(p, kBlack); }},
    {"clean_18",
     [](QPainter &p) {
         p.setPen(Stroke(kBlack, 3));
         p.drawLine(QPointF(30, 5), QPointF(19, 17));
         p.setPen(Qt::NoPen);
         p.setBrush(kBlack);
         p.drawPolygon(QPolygonF({{14, 14}, {23, 22}, {17, 32}, {4, 27}}));
         p.setPen(Stroke(Qt::white, 1.5));
         p.drawLine(QPointF(16, 21), QPointF(11, 29));
         p.drawLine(QPointF(19, 24), QPointF(15, 31));
     }},
    {"SpeakerOff_18",
     [](QPainter &p) {
         Speaker(p, kBlack);
         p.setPen(Stroke(kBlack, 2.5));
         p.setBrush(Qt::NoBrush);
         // Angles are in sixteenths of a degree: a 120-degree arc from -60 to 60 faces right, away
         // from the speaker.
         p.drawArc(QRectF(15, 11, 12, 14), -60 * 16, 120 * 16);
         p.drawArc(QRectF(15, 6, 18, 24), -60 * 16, 120 * 16);
         p.setPen(Stroke(kBlack, 3));
         p.drawLine(QPointF(4, 4), QPointF(32, 32));
     }},
    {"ArrowGray_18", [](QPainter &p) { Arrow(p, kGray); }},
    {"Expand_18",
     [](QPainter &p) {
         p.setPen(Stroke(kBlack));
         p.drawPolyline(QPolygonF({{9, 13}, {18, 23}, {27, 13}}));
     }},
    {"Check_18", [](QPainter &p) { Check(p, kBlack); }},
    {"Check_Blue_18", [](QPainter &p) { Check(p, kBlue); }},
    {"Check_Gray_18", [](QPainter &p) { Check(p, kGray); }},
    {"Cancel_Black_18", [](QPainter &p) { Cancel(p, kBlack); }},
    {"Cancel_18", [](QPainter &p) { Cancel(p, kRed); }},
    {"Cancel_Gray_18", [](QPainter &p) { Cancel(p, kGray); }},
};

bool Render(const TIcon &icon, int size, const QString &path)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales the 36 x 36 grid to the image: 0.5 for 18, 1 for 36.
    painter.scale(size / 36.0, size / 36.0);
    icon.Draw(painter);
    // Ends the painter so the drawing is complete before the image is saved.
    painter.end();
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    // Exit codes: 2 for a wrong argument count, 1 when a file cannot be written, 0 when all were.
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_icons <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const TIcon &icon : kIcons) {
        const QString name = QString::fromLatin1(icon.Name);
        // The @2x file is only written when the 18 x 18 one was.
        if (!Render(icon, 18, folder.filePath(name + QStringLiteral(".png"))) ||
            !Render(icon, 36, folder.filePath(name + QStringLiteral("@2x.png")))) {
            std::fprintf(stderr, "cannot write %s\n", icon.Name);
            return 1;
        }
    }
    return 0;
}
