/*
 * Defines the process-wide pointers, closing flag, start time and folder paths, initially null or
 * empty.
 */
#include "Globals.h"

TMainForm *MainForm = nullptr;
TOptions *Options = nullptr;
THistory *History = nullptr;

std::atomic<bool> IsClosing{false};
QDateTime AppStartTime;

QString AppSupportDir;
QString ImagesDir;
QString BundlePath;
QString ContentsDir;
QString ResourcesDir;
