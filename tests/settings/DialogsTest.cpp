#include "Dialogs.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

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

TEST(AskYesNo, TheBoxShowsTheTextAndTheQuestionAndOnlyYesSaysYes)
{
    const QString text = MarkupTexts()[0];
    const QString question = QStringLiteral("Go on?");
    struct Row
    {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        bool yes;
    };
    const Row rows[] = {
        {"Yes", [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox *box) { box->button(QMessageBox::No)->click(); }, false},
        {"Enter", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString shown;
        bool plain = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            watcher.stop();
            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                shown = label->text();
                plain = ShowsPlainText(*label);
            }
            row.answer(box);
        });
        watcher.start(10);
        EXPECT_EQ(AskYesNo(text, question), row.yes);
        EXPECT_EQ(shown, text + QStringLiteral("\n\n") + question);
        EXPECT_TRUE(plain);
    }
}
