#pragma once

// What the main window hands to the lower subsystems. The main window fills these first thing
// while it is created and clears them when it is destroyed; a lower subsystem never includes
// the main window itself.

#include "SharedTypes.h"

#include <QIcon>
#include <QList>

#include <functional>

class QWidget;

struct TAppHooks
{
    // The Log memo: append one line and scroll to the end.
    std::function<void(const QString &line)> DebugLine;
    // TMainForm::SetSearchResult; the records pass to the receiver, the list stays the caller's.
    std::function<void(QList<PVideoRec> &list)> SearchResult;
    // The overlay over the option rows that hosts the colour dialog.
    QWidget *PopupBase = nullptr;
    std::function<void()> ShowPopup;
    std::function<void()> HidePopup;
    // ImageListBlack, by index.
    std::function<QIcon(int index)> Image;
    // Whether the Settings tab is the selected tab.
    std::function<bool()> IsSettingsTabSelected;
};

extern TAppHooks AppHooks;
