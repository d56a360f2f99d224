// The registration table of the main window's feature parts: a new part is one line here.
#include "uExportPanel.h"
#include "uFwUpPart.h"
#include "uImportPanel.h"
#include "uLanguageMenu.h"
#include "uMainPart.h"
#include "uPerformPart.h"
#include "uPluginBridge.h"
#include "uStatusMonitor.h"

QList<TMainPartEntry> &MainPartTable() {
    // In this order they place their toolbar elements, add their device-menu entries, rebuild
    // their buttons under the grid (the plug-in buttons after the perform buttons) and release.
    static QList<TMainPartEntry> table{
        MainPart<TFwUpPart>("Upgrade"),        MainPart<TStatusMonitor>("StatusMonitor"),
        MainPart<TExportPanel>("Export"),      MainPart<TImportPanel>("Import"),
        MainPart<TPerformPart>("Perform"),     MainPart<TPluginBridge>("Plugins"),
        MainPart<TLanguageMenu>("Language"),
    };
    return table;
}
