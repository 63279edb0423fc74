#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

TDialogSeam DialogSeam;

QString SelectDirectory(const QString &caption, const QString &startFolder)
{
    if (DialogSeam.SelectDirectory)
        return DialogSeam.SelectDirectory(caption, startFolder);
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, startFolder);
}

QString OpenFileName(const QString &startFolder)
{
    if (DialogSeam.OpenFileName)
        return DialogSeam.OpenFileName(startFolder);
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), startFolder);
}

void ShowMessage(const QString &text)
{
    if (DialogSeam.ShowMessage) {
        DialogSeam.ShowMessage(text);
        return;
    }
    // The text carries ids and page texts: shown as it stands, never as markup.
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
