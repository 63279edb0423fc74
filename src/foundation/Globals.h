#pragma once

// Process-wide state. Declared here so every subsystem can read it; the main window sets it.

#include <QDateTime>
#include <QString>

#include <atomic>

class TMainForm;
class TOptions;
class THistory;

extern TMainForm *MainForm;
extern TOptions *Options;
extern THistory *History;

// Set when the main window starts to close, and cleared again when a close whose save failed
// is not carried out; read by page workers, hence atomic.
extern std::atomic<bool> IsClosing;
extern QDateTime AppStartTime;

// Set once by InitAppPaths before any other thread starts; read without a lock afterwards.
extern QString AppSupportDir;
extern QString ImagesDir;
extern QString BundlePath;
extern QString ContentsDir;
extern QString ResourcesDir;
