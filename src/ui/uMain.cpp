#include "uMain.h"

TfrmMain::TfrmMain(QWidget *AParent) : QMainWindow(AParent) { setObjectName("frmMain"); }
