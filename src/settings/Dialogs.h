#pragma once

// Modal dialogs go through here, so that a test can answer them instead of a user. A handler
// set in DialogSeam is used in place of the real dialog.

#include <QString>

#include <functional>

struct TDialogSeam
{
    std::function<QString(const QString &caption, const QString &startFolder)> SelectDirectory;
    std::function<QString(const QString &startFolder)> OpenFileName;
    std::function<void(const QString &text)> ShowMessage;
    std::function<bool(const QString &text, const QString &question)> AskYesNo;
};

extern TDialogSeam DialogSeam;

// The chosen folder, or an empty text when the user cancels.
QString SelectDirectory(const QString &caption, const QString &startFolder);
// The chosen file, or an empty text when the user cancels.
QString OpenFileName(const QString &startFolder);
// A warning with the text as it stands: no markup.
void ShowMessage(const QString &text);
// A warning with the text as it stands and the question under it, answered Yes or No: true for
// Yes. No is the default answer and Escape's.
bool AskYesNo(const QString &text, const QString &question);
