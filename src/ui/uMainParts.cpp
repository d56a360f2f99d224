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
        MainPart<TFwUpPart>("Upgrade"),            // manual upgrade button, upgrade windows
        MainPart<TStatusMonitor>("StatusMonitor"), // status reports under the grid
        MainPart<TExportPanel>("Export"),          // export button and panel
        MainPart<TImportPanel>("Import"),          // import button and batch panel
        MainPart<TPerformPart>("Perform"),         // perform buttons and their menu entries
        MainPart<TPluginBridge>("Plugins"),        // plug-in entries, buttons and relaying
        MainPart<TLanguageMenu>("Language"),       // language button and start language
    };
    return table;
}
