// The window that upgrades many modules, over a real upgrade server and boot loaders on
// loopback addresses: every row showing its module's success (a hundred of them too), a module
// that fails showing its reason while the others succeed, the file's check before the start,
// Cancel stopping every transfer, the captions following the language in the middle of an
// upgrade, and the launcher: the device list's ticked modules from the toolbar and the device
// menu, in one window that goes with the main window.

#include "LoopBootLoader.h"
#include "LoopFwUpServer.h"
#include "SimWindow.h"
#include "TestFiles.h"
#include "UiTestUtil.h"
#include "uDevFwUp.h"
#include "uDevice.h"
#include "uFrmDevsFwUp.h"
#include "uFwUpPart.h"
#include "uFwUpRows.h"
#include "uIniFwUp.h"
#include "uLanguageRes.h"
#include "uResTexts.h"
#include "uTranslation.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <vector>

using namespace loopboot;

namespace {

using TLoaders = std::vector<std::unique_ptr<TLoopBootLoader>>;

/// Boot loaders for the first AiCount modules, except those in ASilent.
TLoaders MakeLoaders(int AiCount, const TrFwUpPorts &APorts, bool AbAcks,
                     const QList<int> &ASilent = {}) {
    TLoaders l;
    for (int i = 0; i < AiCount; ++i)
        l.push_back(ASilent.contains(i) ? nullptr
                                        : std::make_unique<TLoopBootLoader>(
                                              ModuleIp(i), ModuleMac(i), APorts, AbAcks));
    return l;
}

bool AllBound(const TLoaders &ALoaders) {
    for (const auto &l : ALoaders)
        if (l && !l->bBound)
            return false;
    return true;
}

QString Cell(const TFrmDevsFwUp *AWindow, int AiRow, int AiColumn) {
    const TFwUpRowsModel *m = AWindow->Rows();
    return m->data(m->index(AiRow, AiColumn)).toString();
}

QString Zh(const char *AsRes) {
    for (const TResText &r : ResTexts())
        if (qstrcmp(r.Name, AsRes) == 0)
            return QString::fromUtf8(r.Zh);
    return QString();
}

/// The window of ATargets over ASvr with waits of 2 s (a loaded machine still answers within
/// them), shown.
std::unique_ptr<TFrmDevsFwUp> NewWindow(TFwUpSvr *ASvr, const QString &AsFile,
                                        const QList<TrFwUpTarget> &ATargets) {
    auto w = std::make_unique<TFrmDevsFwUp>(nullptr, ASvr);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->Campaign()->SetPaceMs(0);
    w->Campaign()->SetCountdown(2, 1000);
    w->ParamInit(AsFile, ATargets);
    w->show();
    return w;
}

} // namespace

class TstFrmDevsFwUp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyRowSucceeds_data();
    void everyRowSucceeds();
    void failingModuleShowsItsReason_data();
    void failingModuleShowsItsReason();
    void fileCheckBeforeStart_data();
    void fileCheckBeforeStart();
    void cancelStopsEveryTransfer_data();
    void cancelStopsEveryTransfer();
    void languageSwitchInTheMiddle();
    void tickedModulesFromToolbarAndMenu();

private:
    TTestHome FHome;
};

void TstFrmDevsFwUp::initTestCase() {
    QVERIFY(gTranslations().Prepare(GetLanguageIniFile()));
    QVERIFY(gTranslations().LanguageIndexByLocale(2052) >= 0);
}

void TstFrmDevsFwUp::init() {
    gIniFwUp = TIniFwUp();
    gTranslations().SetActiveIndex(-1);
}

void TstFrmDevsFwUp::cleanup() {
    gTranslations().SetActiveIndex(-1);
}

void TstFrmDevsFwUp::everyRowSucceeds_data() {
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<int>("imageSize");
    QTest::newRow("three, two at once") << 3 << 2 << 20000;
    QTest::newRow("a hundred, eight at once") << 100 << 8 << 20000;
}

void TstFrmDevsFwUp::everyRowSucceeds() {
    QFETCH(int, modules);
    QFETCH(int, parallel);
    QFETCH(int, imageSize);
    TLoopServer s;
    const TLoaders loaders = MakeLoaders(modules, s.Ports, true);
    QVERIFY(AllBound(loaders));
    TTestFiles files;
    const QByteArray fw = FirmwareImage("QV01", imageSize);
    const auto w = NewWindow(&s.Svr, files.File(fw), Targets(modules));
    w->Campaign()->SetParallel(parallel);
    QCOMPARE(w->Rows()->rowCount(), modules);
    QCOMPARE(w->FileCheckText(),
             QStringLiteral("Type flag QV01, image of %1 bytes").arg(imageSize));
    QSignalSpy finished(w->Campaign(), &TFwUpCampaign::finished);
    auto *start = Child<QPushButton>(w.get(), "cxButtonStartUp");
    auto *cancel = Child<QPushButton>(w.get(), "cxButtonCancel");
    QVERIFY(start->isEnabled());
    QVERIFY(!cancel->isEnabled());
    start->click();
    QVERIFY(!start->isEnabled());
    QVERIFY(cancel->isEnabled());
    QVERIFY(finished.wait(60000));
    QVERIFY(start->isEnabled());
    QVERIFY(!cancel->isEnabled());
    const QString success = GetResText(QStringLiteral("resSuccess"));
    const QString requested = GetResText(QStringLiteral("resRequestFile"));
    const QStringList log = s.View.Texts();
    const TFwUpRowsModel *rows = w->Rows();
    for (int i = 0; i < modules; ++i) {
        QCOMPARE(Cell(w.get(), i, TFwUpRowsModel::colIp), ModuleIp(i));
        QCOMPARE(Cell(w.get(), i, TFwUpRowsModel::colMac),
                 QString::fromLatin1(ModuleMac(i).toHex().toUpper()));
        QCOMPARE(Cell(w.get(), i, TFwUpRowsModel::colResult), success);
        QCOMPARE(Cell(w.get(), i, TFwUpRowsModel::colStep),
                 TDevFwUp::StepCaption(2, QStringLiteral("success")));
        QCOMPARE(
            rows->data(rows->index(i, TFwUpRowsModel::colProgress), TFwUpRowsModel::cPerMilleRole),
            QVariant(1000));
        QCOMPARE(loaders.at(size_t(i))->Image, fw.mid(4));
        // Each module's own lines in the server's log, as its single window writes them.
        const QString head = ModuleIp(i) + QLatin1Char(':');
        QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                             [&](const QString &AsLine) {
                                 return AsLine.startsWith(head) && AsLine.contains(requested);
                             }),
                 qPrintable(ModuleIp(i)));
    }
    QCOMPARE(w->SummaryText(), QStringLiteral("%1 succeeded, 0 failed, 0 cancelled").arg(modules));
}

void TstFrmDevsFwUp::failingModuleShowsItsReason_data() {
    QTest::addColumn<bool>("taken"); // the module's address is being upgraded by a single window
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("result");
    // The step that failed carries the reason; the result does not repeat it.
    QTest::newRow("never answers")
        << false << TDevFwUp::StepCaption(0, QStringLiteral("Timeout2s,failure")) << "failure";
    // No step was reached: the result says why.
    QTest::newRow("address being upgraded already")
        << true << QString() << "failure: " + ModuleIp(1) + " is being upgraded already";
}

void TstFrmDevsFwUp::failingModuleShowsItsReason() {
    QFETCH(bool, taken);
    QFETCH(QString, step);
    QFETCH(QString, result);
    TLoopServer s;
    // The second module never answers its restart command.
    const TLoaders loaders = MakeLoaders(4, s.Ports, true, {1});
    QVERIFY(AllBound(loaders));
    TTestFiles files;
    const QByteArray fw = FirmwareImage("QV01", 5000);
    const QString file = files.File(fw);
    TDevFwUp single(&s.Svr);
    if (taken) {
        single.SetCountdown(30, 1000);
        QVERIFY(single.Start(file, Targets(2).at(1).sMac, ModuleIp(1), QStringLiteral("127.0.0.1"),
                             -1));
    }
    const auto w = NewWindow(&s.Svr, file, Targets(4));
    QSignalSpy finished(w->Campaign(), &TFwUpCampaign::finished);
    QVERIFY(w->cxButtonStartUpClick());
    QVERIFY(finished.wait(10000));
    QCOMPARE(Cell(w.get(), 1, TFwUpRowsModel::colStep), step);
    QCOMPARE(Cell(w.get(), 1, TFwUpRowsModel::colResult), result);
    QCOMPARE(Cell(w.get(), 1, TFwUpRowsModel::colProgress), QString());
    const TFwUpRowsModel *rows = w->Rows();
    QCOMPARE(rows->data(rows->index(1, TFwUpRowsModel::colResult), Qt::ForegroundRole)
                 .value<QBrush>()
                 .color(),
             QColor(0xc6, 0x28, 0x28));
    for (int i : {0, 2, 3}) {
        QCOMPARE(Cell(w.get(), i, TFwUpRowsModel::colResult), QStringLiteral("success"));
        QCOMPARE(loaders.at(size_t(i))->Image, fw.mid(4));
    }
    QCOMPARE(w->SummaryText(), QStringLiteral("3 succeeded, 1 failed, 0 cancelled"));
    single.Close();
}

void TstFrmDevsFwUp::fileCheckBeforeStart_data() {
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("shown");      // %1: the file's path
    QTest::newRow("image") << FirmwareImage("QV07", 3000) << "Type flag QV07, image of 3000 bytes";
    QTest::newRow("missing") << QByteArray() << "Cannot be sent: no firmware file %1";
    QTest::newRow("empty") << QByteArray("") << "Cannot be sent: %1 is empty";
    QTest::newRow("flag only") << QByteArray("QV01")
                               << "Cannot be sent: %1 holds no image after its 4-byte flag";
}

void TstFrmDevsFwUp::fileCheckBeforeStart() {
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    TLoopServer s;
    const TLoaders loaders = MakeLoaders(2, s.Ports, true);
    QVERIFY(AllBound(loaders));
    TTestFiles files;
    const QString file =
        content.isNull() ? files.Path(QStringLiteral("none.bin")) : files.File(content);
    const auto w = NewWindow(&s.Svr, QString(), Targets(2));
    // Typed into the field, as the file dialog puts it there.
    Child<QLineEdit>(w.get(), "cxButtonEditFile")->setText(file);
    const QString expected = shown.contains(QLatin1String("%1")) ? shown.arg(file) : shown;
    QCOMPARE(w->FileCheckText(), expected);
    QCOMPARE(Child<QLabel>(w.get(), "cxLabelFileCheck")->text(), expected);
    const bool good = !shown.startsWith(QLatin1String("Cannot"));
    QCOMPARE(Child<QPushButton>(w.get(), "cxButtonStartUp")->isEnabled(), good);
    QCOMPARE(gIniFwUp.FwUpPath, content.isNull() ? QString() : file);
    if (good)
        return;
    // A start all the same restarts no module and says why.
    QVERIFY(!w->cxButtonStartUpClick());
    QCOMPARE(w->SummaryText(), QStringLiteral("Not started: ") + expected.mid(16));
    QTest::qWait(100);
    for (const auto &l : loaders)
        QCOMPARE(l->iRestarts, 0);
    QVERIFY(!s.Svr.GetbServerActive());
}

void TstFrmDevsFwUp::cancelStopsEveryTransfer_data() {
    QTest::addColumn<bool>("close"); // the window is closed instead of pressing Cancel
    QTest::newRow("Cancel") << false;
    QTest::newRow("window closed") << true;
}

void TstFrmDevsFwUp::cancelStopsEveryTransfer() {
    QFETCH(bool, close);
    TLoopServer s;
    // Boot loaders that acknowledge nothing: their transfers run until they are stopped.
    const TLoaders loaders = MakeLoaders(5, s.Ports, false);
    QVERIFY(AllBound(loaders));
    TTestFiles files;
    const auto w = NewWindow(&s.Svr, files.File(FirmwareImage("QV01", 20000)), Targets(5));
    w->Campaign()->SetParallel(3);
    w->Campaign()->SetCountdown(30, 1000);
    QSignalSpy finished(w->Campaign(), &TFwUpCampaign::finished);
    QVERIFY(w->cxButtonStartUpClick());
    QTRY_VERIFY(loaders[0]->iDataBlocks > 0 && loaders[1]->iDataBlocks > 0 &&
                loaders[2]->iDataBlocks > 0);
    QCOMPARE(s.Svr.TransferCount(), 3);
    QCOMPARE(Cell(w.get(), 0, TFwUpRowsModel::colResult), QStringLiteral("upgrading"));
    QCOMPARE(Cell(w.get(), 4, TFwUpRowsModel::colResult), QStringLiteral("waiting"));
    if (close)
        w->close();
    else
        Child<QPushButton>(w.get(), "cxButtonCancel")->click();
    // Every module that was being sent the file is told within 2 s that its transfer ended.
    QTRY_VERIFY_WITH_TIMEOUT(loaders[0]->sError == QStringLiteral("Transfer cancelled") &&
                                 loaders[1]->sError == QStringLiteral("Transfer cancelled") &&
                                 loaders[2]->sError == QStringLiteral("Transfer cancelled"),
                             2000);
    QCOMPARE(s.Svr.TransferCount(), 0);
    QCOMPARE(finished.size(), 1);
    // Acknowledgements bring no more of the file, and the waiting modules are never restarted.
    std::vector<int> blocks;
    for (int i = 0; i < 3; ++i) {
        TLoopBootLoader &l = *loaders[size_t(i)];
        blocks.push_back(l.iDataBlocks);
        l.Tftp.writeDatagram(TftpAckBytes(1), l.DataFrom, l.iDataPort);
    }
    QTest::qWait(500);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(loaders[size_t(i)]->iDataBlocks, blocks[size_t(i)]);
    QCOMPARE(loaders[3]->iRestarts, 0);
    QCOMPARE(loaders[4]->iRestarts, 0);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(Cell(w.get(), i, TFwUpRowsModel::colResult), QStringLiteral("cancelled"));
    // Where the transfers stopped, without the wait they showed.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Cell(w.get(), i, TFwUpRowsModel::colStep), TDevFwUp::StepBaseCaption(2));
    QCOMPARE(Cell(w.get(), 4, TFwUpRowsModel::colStep), QString());
    QCOMPARE(w->SummaryText(), QStringLiteral("0 succeeded, 0 failed, 5 cancelled"));
    QVERIFY(Child<QPushButton>(w.get(), "cxButtonStartUp")->isEnabled());
    QVERIFY(!Child<QPushButton>(w.get(), "cxButtonCancel")->isEnabled());
}

void TstFrmDevsFwUp::languageSwitchInTheMiddle() {
    TLoopServer s;
    // The first module is upgraded; the two others hold their transfers.
    TLoaders loaders = MakeLoaders(3, s.Ports, false, {0});
    loaders[0] = std::make_unique<TLoopBootLoader>(ModuleIp(0), ModuleMac(0), s.Ports, true);
    QVERIFY(AllBound(loaders));
    TTestFiles files;
    const auto w = NewWindow(&s.Svr, files.File(FirmwareImage("QV01", 20000)), Targets(3));
    w->Campaign()->SetCountdown(30, 1000);
    QSignalSpy ended(w->Campaign(), &TFwUpCampaign::moduleEnded);
    QVERIFY(w->cxButtonStartUpClick());
    QVERIFY(ended.wait(10000));
    QTRY_VERIFY(loaders[1]->iDataBlocks > 0 && loaders[2]->iDataBlocks > 0);
    const QHeaderView *header = Child<QTableView>(w.get(), "cxGridDevs")->horizontalHeader();
    const TFwUpRowsModel *rows = w->Rows();
    TTranslationStore &tr = gTranslations();
    struct TrShown {
        int iLanguage;
        QString sTitle, sStart, sCancel, sFile, sIpHeader, sSummaryHead;
        QString sStepHead, sResult;     // of the modules being upgraded
        QString sDoneStep, sDoneResult; // of the module upgraded
    };
    const QList<TrShown> languages{
        {tr.LanguageIndexByLocale(2052), QStringLiteral("升级选中的模块"),
         Zh("resCptcxButtonStartUp"), QStringLiteral("取消"), Zh("resCptcxLabelFile"),
         QStringLiteral("设备 IP"), QStringLiteral("升级中 2 个，已结束 1 个"),
         Zh("resFwUp3TransferFile"), QStringLiteral("升级中"),
         Zh("resFwUp3TransferFile") + QStringLiteral("(成功)"), QStringLiteral("成功")},
        {-1, QStringLiteral("Upgrade the selected modules"), QStringLiteral("Start upgrade"),
         QStringLiteral("Cancel"), QStringLiteral("Firmware:"), QStringLiteral("Device IP"),
         QStringLiteral("2 upgrading, 1 ended"), QStringLiteral("3. Transfer the file"),
         QStringLiteral("upgrading"), QStringLiteral("3. Transfer the file(success)"),
         QStringLiteral("success")},
    };
    for (const TrShown &l : languages) {
        QSignalSpy headerChanged(header->model(), &QAbstractItemModel::headerDataChanged);
        tr.SetActiveIndex(l.iLanguage);
        w->Retranslate();
        QCOMPARE(w->windowTitle(), l.sTitle);
        QCOMPARE(Child<QPushButton>(w.get(), "cxButtonStartUp")->text(), l.sStart);
        QCOMPARE(Child<QPushButton>(w.get(), "cxButtonCancel")->text(), l.sCancel);
        QCOMPARE(Child<QLabel>(w.get(), "cxLabelFile")->text(), l.sFile);
        QCOMPARE(rows->headerData(TFwUpRowsModel::colIp, Qt::Horizontal).toString(), l.sIpHeader);
        QCOMPARE(headerChanged.size(), 1);
        QCOMPARE(Cell(w.get(), 0, TFwUpRowsModel::colStep), l.sDoneStep);
        QCOMPARE(Cell(w.get(), 0, TFwUpRowsModel::colResult), l.sDoneResult);
        for (int i = 1; i < 3; ++i) {
            QVERIFY2(Cell(w.get(), i, TFwUpRowsModel::colStep).startsWith(l.sStepHead),
                     qPrintable(Cell(w.get(), i, TFwUpRowsModel::colStep)));
            QCOMPARE(Cell(w.get(), i, TFwUpRowsModel::colResult), l.sResult);
        }
        QVERIFY2(w->SummaryText().startsWith(l.sSummaryHead), qPrintable(w->SummaryText()));
    }
    w->cxButtonCancelClick();
    QVERIFY(!w->Campaign()->IsRunning());
}

void TstFrmDevsFwUp::tickedModulesFromToolbarAndMenu() {
    TSimWindow sim;
    const QStringList ips{"127.0.0.61", "127.0.0.62", "127.0.0.63"};
    const QString problem = sim.Start(ips);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    TfrmMain *main = sim.W();
    TFwUpPart *part = main->FwUp();
    QTreeWidget *list = main->DevList()->List();
    // The first and the last ticked, in the list's order.
    QList<TDevice *> ticked;
    for (int row : {0, 2}) {
        list->topLevelItem(row)->setCheckState(0, Qt::Checked);
        ticked.append(main->DevList()->DevOfItem(list->topLevelItem(row)));
    }
    QCOMPARE(main->DevList()->CheckedDevices(), ticked);
    // In the menu of the manual upgrade button, whose click stays the manual upgrade.
    auto *button = qobject_cast<QToolButton *>(
        main->findChild<QToolBar *>()->widgetForAction(part->ActionFwUp()));
    QVERIFY(button);
    QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
    QVERIFY(part->ActionFwUp()->menu<QMenu *>()->actions().contains(part->ActionFwUpMany()));
    QVERIFY(part->ActionFwUpMany()->isVisible());
    part->ActionFwUpMany()->trigger();
    TFrmDevsFwUp *w = part->ManyWindow();
    QVERIFY(w);
    QCOMPARE(w->Rows()->rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const TrFwUpTarget &t = w->Rows()->Targets().at(i);
        QCOMPARE(t.sIp, ticked.at(i)->BindPeerIP());
        QCOMPARE(t.sMac, ticked.at(i)->DsMac.toUpper());
        QCOMPARE(t.sLocal, ticked.at(i)->BindIP());
    }
    // The device menu's entry takes the ticks as they are now, into the same window.
    QMenu *menu = main->DevList()->DevMenu();
    QVERIFY(menu->actions().contains(part->MenuFwUpMany()));
    QVERIFY(part->MenuFwUpMany()->isVisible());
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    part->MenuFwUpMany()->trigger();
    QCOMPARE(part->ManyWindow(), w);
    QCOMPARE(w->Rows()->rowCount(), 3);
    // With no tick, the window says so (in the window's language, Chinese) and cannot start.
    main->DevList()->SetAllChecks(-1);
    part->ActionFwUpMany()->trigger();
    QCOMPARE(w->Rows()->rowCount(), 0);
    QCOMPARE(w->SummaryText(), QStringLiteral("设备列表中没有勾选的模块"));
    QCOMPARE(w->windowTitle(), QStringLiteral("升级选中的模块"));
    QVERIFY(!Child<QPushButton>(w, "cxButtonStartUp")->isEnabled());
    // Serial mode has no device list: no entry, and the upgrade button no menu.
    Child<QAction>(main, "ActionUseUart")->trigger();
    QTRY_VERIFY(!part->ActionFwUp()->menu<QMenu *>());
    QVERIFY(!part->ActionFwUpMany()->isVisible());
    QVERIFY(!part->MenuFwUpMany()->isVisible());
    Child<QAction>(main, "ActionUseUdp")->trigger();
    QTRY_VERIFY(part->ActionFwUpMany()->isVisible());
    QVERIFY(part->ActionFwUp()->menu<QMenu *>());
    // The main window re-captions it with its entries, and it goes with the main window.
    gTranslations().SetActiveIndex(-1);
    main->TranslationChanged(); // as the language menu does
    QCOMPARE(w->SummaryText(), QStringLiteral("No module is ticked in the device list"));
    QCOMPARE(Child<QLabel>(w, "cxLabelHint")->text(), ResSourceText(QStringLiteral("resFwUpHint")));
    for (const QString &caption :
         {w->windowTitle(), part->ActionFwUpMany()->text(), part->MenuFwUpMany()->text()})
        QCOMPARE(caption, QStringLiteral("Upgrade the selected modules"));
    QPointer<TFrmDevsFwUp> kept(w);
    QVERIFY(sim.Finish().isEmpty());
    QVERIFY(kept.isNull());
}

QTEST_MAIN(TstFrmDevsFwUp)
#include "tst_frmdevsfwup.moc"
