/*
 * Each modal dialog first checks its handler in DialogSeam: when set, the handler's result is
 * returned; otherwise the Qt dialog opens over the active window. Warnings and questions share
 * ExecWarning, titled with the application name.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

// All handlers start empty, so real dialogs appear until a test assigns one.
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

namespace {

// The text carries ids, page texts and paths: shown as it stands, never as markup.
int ExecWarning(const QString &text, QMessageBox::StandardButtons buttons,
                QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, buttons,
                    QApplication::activeWindow());
    // Plain text keeps characters such as < and & from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

void ShowMessage(const QString &text)
{
    if (DialogSeam.ShowMessage) {
        DialogSeam.ShowMessage(text);
        return;
    }
    ExecWarning(text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(const QString &text, const QString &question)
{
    if (DialogSeam.AskYesNo)
        return DialogSeam.AskYesNo(text, question);
    // The question follows a blank line after the text. Any answer other than Yes, including
    // closing the box, counts as No.
    return ExecWarning(text + QStringLiteral("\n\n") + question, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No) == QMessageBox::Yes;
}
