// The "History" and "Search" lists, the search bar and the play-with menu of the main window.

#include "MainFormUnit.h"

#include "CommonUnit.h"
#include "VideoSearch.h"
#include "YoutubeCtrlUnit.h"

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>

void TMainForm::SetupListHandlers()
{
    connect(SpeedButton4, &QAbstractButton::clicked, this, &TMainForm::SpeedButton4Click);
    connect(ClearEditButton1, &QAbstractButton::clicked, this, &TMainForm::ClearEditButton1Click);
    connect(ListView1, &TListView::ItemClickEx, this, &TMainForm::ListView1ItemClickEx);
    connect(ListView2, &TListView::ItemClickEx, this, &TMainForm::ListView2ItemClickEx);
    // Each item is passed itself, because MenuItemClick reads the player number (1 to 4) from the
    // item's data.
    for (QAction *item : {MenuItem1, MenuItem2, MenuItem3, MenuItem4})
        connect(item, &QAction::triggered, this, [this, item] { MenuItemClick(item); });
}

void TMainForm::SpeedButton4Click()
{
    // Not trimmed: blanks alone are a keyword too.
    const QString keyword = Edit1->text();
    // An empty box starts no search.
    if (!keyword.isEmpty())
        TVideoSearch::Start(keyword);
}

void TMainForm::ClearEditButton1Click()
{
    Edit1->setText(QString());
}

void TMainForm::SetSearchResult(QList<PVideoRec> &List)
{
    // An empty result keeps the previous list on screen.
    if (List.isEmpty())
        return;
    ListView2->BeginUpdate();
    try {
        TListViewItems *items = ListView2->Items();
        // The old items' records are freed here, before the items are cleared, and their tags are
        // set to null.
        for (int i = 0; i < items->Count(); ++i) {
            delete items->Item(i)->TagObject();
            items->Item(i)->SetTagObject(nullptr);
        }
        items->Clear();
        for (PVideoRec &entry : List) {
            if (entry == nullptr)
                continue;
            // From here on the record belongs to its item.
            const PVideoRec rec = std::exchange(entry, nullptr);
            TListViewItem *item = items->Add();
            item->SetTagObject(rec);
            item->SetText(rec->Title);
            rec->Length.remove(QLatin1Char(' '));
            // An empty length, after its spaces are removed, is shown as a live stream. For
            // example, a published time of "1 week ago", a length of "3:05" and a view count of
            // "10 views" give "1 week ago  [3:05]  10 views".
            const QString detail = rec->Length.isEmpty()
                                       ? rec->PublishedTime + QStringLiteral("  [LIVE]  ") + rec->ViewCount
                                       : rec->PublishedTime + QStringLiteral("  [") + rec->Length +
                                             QStringLiteral("]  ") + rec->ViewCount;
            item->SetDetail(TrimBlanks(detail));
            if (!rec->Thumbnail.isNull())
                item->SetBitmap(rec->Thumbnail);
        }
    } catch (...) {
    }
    // This line runs even when filling the list threw, because the catch block swallows the
    // exception.
    ListView2->EndUpdate();
}

void TMainForm::ListView1ItemClickEx(int ItemIndex, const QPointF &, TListItemDrawable *ItemObject)
{
    ListItemClickEx(ListView1, ItemIndex, ItemObject);
}

void TMainForm::ListView2ItemClickEx(int ItemIndex, const QPointF &, TListItemDrawable *ItemObject)
{
    ListItemClickEx(ListView2, ItemIndex, ItemObject);
}

void TMainForm::ListItemClickEx(TListView *List, int ItemIndex, TListItemDrawable *ItemObject)
{
    // Only the accessory opens the menu; a click elsewhere only selects the item.
    if (ItemIndex < 0 || ItemObject == nullptr || ItemObject->Kind() != dkAccessory)
        return;
    const TListViewItem *item = List->Items()->Item(ItemIndex);
    if (item == nullptr || item->TagObject() == nullptr)
        return;
    // The ID is kept until a menu item picks a player, and MenuItemClick reads it then.
    FListviewVideoID = item->TagObject()->ID;
    PopupMenu1->popup(QCursor::pos());
}

void TMainForm::MenuItemClick(QAction *Sender)
{
    const int n = Sender->data().toInt();
    // The panels exist only after OnShown has built them, so a pick made before that does nothing.
    if (n < 1 || n > 4 || !FVideoCtrls[n - 1])
        return;
    FVideoCtrls[n - 1]->VideoIDBox->setText(FListviewVideoID);
    // Without a player for that slot, the ID box is filled but nothing is played.
    if (FYoutubeCtrl[n - 1])
        FYoutubeCtrl[n - 1]->LoadAndPlay();
}
