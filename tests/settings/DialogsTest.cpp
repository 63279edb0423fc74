/*
 * Checks the two message-box helpers: both must show the caller's text as plain text, and AskYesNo
 * must return true only for the Yes button. The boxes are modal and block inside their own event
 * loop. So each test arms a TBoxAnswer before the call, and its timer finds the open box, records
 * the label text and whether it is plain, then answers it.
 */
#include "Dialogs.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

// A message box is modal: it is read and answered from inside its own event loop, once open.
class TBoxAnswer
{
public:
    explicit TBoxAnswer(std::function<void(QMessageBox *)> answer) : FAnswer(std::move(answer))
    {
        // Polls every 10 ms until a modal message box is active, then stops, so each box is read
        // and answered once.
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            FTimer.stop();
            // The message text is in the box's child named qt_msgbox_label; if it is not found,
            // Shown stays empty and the text check fails.
            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                Shown = label->text();
                Plain = ShowsPlainText(*label);
            }
            FAnswer(box);
        });
        FTimer.start(10);
    }

    QString Shown;
    bool Plain = false;

private:
    std::function<void(QMessageBox *)> FAnswer;
    QTimer FTimer;
};

} // namespace

TEST(ShowMessage, TheBoxShowsItsTextAsPlainText)
{
    // Ids, page texts and file paths reach message boxes: none of them is markup.
    for (const QString &text : MarkupTexts()) {
        SCOPED_TRACE(text.toStdString());
        TBoxAnswer box([](QMessageBox *box) { box->accept(); });
        ShowMessage(text);
        EXPECT_EQ(box.Shown, text);
        EXPECT_TRUE(box.Plain);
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
    // Return presses the default button, so the Enter row returning false shows that Yes is not
    // the default.
    const Row rows[] = {
        {"Yes", [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox *box) { box->button(QMessageBox::No)->click(); }, false},
        {"Enter", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TBoxAnswer box(row.answer);
        EXPECT_EQ(AskYesNo(text, question), row.yes);
        // The box text is the message, a blank line, then the question.
        EXPECT_EQ(box.Shown, text + QStringLiteral("\n\n") + question);
        EXPECT_TRUE(box.Plain);
    }
}
