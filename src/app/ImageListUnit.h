#pragma once

// The main window's image list: 19 pictures of 18 x 18 (36 x 36 at scale 2), by index.

#include <QIcon>
#include <QObject>
#include <QString>
#include <vector>

class TImageList : public QObject
{
    Q_OBJECT

public:
    // Takes the pictures read ahead, or reads them. GUI thread only, like ReadAhead.
    explicit TImageList(QObject *parent = nullptr);

    // Reads the pictures of the next list made now, while the GUI thread would otherwise wait
    // (the program's start does it while fontconfig reads its configuration).
    static void ReadAhead();

    int Count() const { return int(FImages.size()); }
    // A null icon for an index outside the list.
    QIcon Image(int index) const;
    QString Name(int index) const;
    // The index of an icon handed out by Image (a copy of it), or -1.
    int IndexOf(const QIcon &icon) const;

private:
    std::vector<QIcon> FImages;
};
