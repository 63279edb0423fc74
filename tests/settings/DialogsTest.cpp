#include "Dialogs.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

TEST(ShowMessage, TheBoxShowsItsTextAsPlainText)
{
    // Ids, page texts and file paths reach message boxes: none of them is markup.
    for (const QString &text : MarkupTexts()) {
        SCOPED_TRACE(text.toStdString());
        QString shown;
        bool plain = false;
        // The box is modal: it is read and closed from inside its own event loop.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                shown = label->text();
                plain = ShowsPlainText(*label);
            }
            box->accept();
        });
        watcher.start(10);
        ShowMessage(text);
        EXPECT_EQ(shown, text);
        EXPECT_TRUE(plain);
    }
}
