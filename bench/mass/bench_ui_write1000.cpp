// A write from the window to 1000 selected modules: the modules answer a broadcast search from
// a second network namespace, one module's parameters are read into the grid, then "全选" and
// one edit in the grid write the value to every selected module. Counted: the modules that
// stored the value (the simulator reports each), the device rows that show their write's
// result, the time from the edit to the last result and the longest event-loop stall from
// "全选" to the end. Usage: bench_ui_write1000 [--modules N]   (root only; "SKIP ..." otherwise)

#include "BenchWindow.h"
#include "ModuleNetns.h"
#include "StallProbe.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uMain.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uSendIntf.h"
#include <QApplication>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

const QString cCmd = QStringLiteral("MTU");
const QString cValue = QStringLiteral("1400");

int Fail(const QString &AsWhat) {
    std::fprintf(stderr, "bench_ui_write1000: %s\n", qPrintable(AsWhat));
    return 1;
}

/// The save order of cCmd a device got last, or none.
const TOrder *LastSave(TDevice *ADev) {
    TOrders &orders = ADev->Orders();
    for (int i = orders.Count() - 1; i >= 0; --i)
        if (orders.Items(i)->OrderClass == ocSaveOrder &&
            static_cast<TSaveOrder *>(orders.Items(i))->sCmdWord() == cCmd)
            return orders.Items(i);
    return nullptr;
}

/// ADev has its save result: the order ended and the queue is empty.
bool Written(TDevice *ADev) {
    const TOrder *save = LastSave(ADev);
    return ADev->Queue().empty() && save && save->OrderStatus != osUnExecuted &&
           save->OrderStatus != osWaitResult;
}

/// Every device has its save result. Checked on the window's thread between its events, so
/// the check resumes where the last one stopped (a device with its result keeps it) instead
/// of adding a walk over every device to the stalls it measures.
class TAllWritten {
public:
    explicit TAllWritten(TDevices *ADevs) : FDevs(ADevs) {}
    bool operator()() {
        while (FiDone < FDevs->Count() && Written(FDevs->Items(FiDone)))
            ++FiDone;
        return FiDone == FDevs->Count();
    }

private:
    TDevices *FDevs;
    int FiDone = 0;
};

/// Rows whose icon shows their device's write result: the selection icon after a success,
/// the failure icon otherwise.
int RowsShowingResult(TDevListPanel *APanel, TDevices *ADevs) {
    int n = 0;
    for (int i = 0; i < ADevs->Count(); ++i) {
        TDevice *dev = ADevs->Items(i);
        const TOrder *save = LastSave(dev);
        const int want = save && save->OrderStatus == osSuccess ? TDevListPanel::riChecked
                                                                : TDevListPanel::riWriteFailed;
        n += TDevListPanel::ItemIcon(APanel->ItemOfDev(dev)) == want ? 1 : 0;
    }
    return n;
}

/// Modules that reported storing cCmd=cValue.
int StoredBySim(TSimProcess &ASim) {
    QSet<QString> ips;
    const QString tail = QLatin1Char(' ') + cCmd + QLatin1Char('=') + cValue;
    for (const QString &line : ASim.Output().split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("set ")) && line.endsWith(tail))
            ips.insert(line.section(QLatin1Char(' '), 1, 1));
    return int(ips.size());
}

/// The application, timing every event it dispatches from the event loop (not those sent from
/// inside another event's handling): the longest names the handler behind the longest stall.
class TTimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *AReceiver, QEvent *AEvent) override {
        if (FiDepth > 0 || !bRecording)
            return QApplication::notify(AReceiver, AEvent);
        ++FiDepth;
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(AReceiver, AEvent);
        const qint64 ns = t.nsecsElapsed();
        --FiDepth;
        if (ns > LongestNs) {
            LongestNs = ns;
            const QObject *parent = AReceiver->parent();
            Longest = QStringLiteral("%1 ms, event %2 to a %3 \"%4\" (parent: %5)")
                          .arg(ns / 1e6, 0, 'f', 1)
                          .arg(int(AEvent->type()))
                          .arg(QString::fromLatin1(AReceiver->metaObject()->className()),
                               AReceiver->objectName(),
                               parent ? QString::fromLatin1(parent->metaObject()->className())
                                      : QStringLiteral("none"));
        }
        return r;
    }
    bool bRecording = false;
    qint64 LongestNs = 0;
    QString Longest;

private:
    int FiDepth = 0;
};

} // namespace

int main(int argc, char **argv) {
    DefaultToOffscreen();
    TTimedApp app(argc, argv);
    TModuleNetns ns;
    if (!ns.Prepare(app.arguments(), "write1000"))
        return 0;
    const int modules = ns.Modules();
    TSimProcess sim;
    if (!ns.StartSim(sim, {"--print-sets"}))
        return Fail(QStringLiteral("qavsim did not start: ") + sim.Errors());

    TBenchWindow bench;
    bench.Show(modules, 1400, 900, QString(), 0);
    TfrmMain *w = bench.Window();
    if (!bench.SearchAll(10000))
        return Fail(QStringLiteral("the search did not list every module"));
    TDevices *devs = w->Trx()->GetDevices();

    // The grid shows the first module's parameters, as after a click on its row.
    TDevice *first = devs->Items(0);
    w->ReadDevParams(first);
    if (!WaitFor([&] { return first->Queue().empty(); }, 60000))
        return Fail(QStringLiteral("reading the first module did not finish"));
    QTreeWidgetItem *row = w->Grid()->GridRowByName(QStringLiteral("cxGrid_Cmd_") + cCmd);
    const QList<TParamEditor *> editors = row ? w->Grid()->Editors(row) : QList<TParamEditor *>();
    auto *edit = editors.isEmpty() ? nullptr : qobject_cast<QLineEdit *>(editors.first()->Input());
    if (!edit)
        return Fail(QStringLiteral("no text editor for ") + cCmd);

    TStallProbe probe;
    probe.Start();
    auto *selectAll = w->DevList()->findChild<QPushButton *>(QStringLiteral("cxButton8"));
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(selectAll, Qt::LeftButton);
    const qint64 selectMs = t.elapsed();
    QCoreApplication::processEvents();
    if (devs->SelectedCount() != modules)
        return Fail(QStringLiteral("select all selected %1").arg(devs->SelectedCount()));

    // The operator's edit: the new value typed over the old one, then Enter.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, cValue);
    t.restart();
    QTest::keyClick(edit, Qt::Key_Return);
    const qint64 queueMs = t.elapsed();
    const TStallFigures beforeSend = probe.Figures();
    // From here on the queue sends and the results come in.
    const size_t sendFrom = probe.Mark();
    app.bRecording = true;
    TAllWritten allWritten(devs);
    const bool done = WaitFor([&] { return allWritten(); }, 60000);
    const qint64 writeMs = t.elapsed();
    // The rows are painted on the event loop.
    QCoreApplication::processEvents();
    probe.Stop();
    app.bRecording = false;
    const int painted = RowsShowingResult(w->DevList(), devs);
    WaitFor([&] { return StoredBySim(sim) >= modules; }, 5000);
    const int written = StoredBySim(sim);
    int succeeded = 0;
    for (int i = 0; i < devs->Count(); ++i)
        succeeded += LastSave(devs->Items(i))->OrderStatus == osSuccess ? 1 : 0;

    std::printf("select all: %d rows checked in %lld ms\n", modules,
                static_cast<long long>(selectMs));
    std::printf("write %s=%s: %s in %lld ms; %d results successful, %d rows show their "
                "result; %d modules stored the value\n",
                qPrintable(cCmd), qPrintable(cValue), done ? "all results" : "NOT all results",
                static_cast<long long>(writeMs), succeeded, painted, written);
    const TStallFigures whileSent = probe.Since(sendFrom);
    const TStallFigures f = probe.Figures();
    std::printf("longest stall: %.1f ms from select all to the queued writes (the edit queued "
                "them in %lld ms), %.1f ms while they were sent and answered (99th percentile "
                "%.1f ms, most processor time in one stall %.1f ms)\n",
                beforeSend.MaxMs, static_cast<long long>(queueMs), whileSent.MaxMs, whileSent.P99Ms,
                whileSent.MaxCpuMs);
    std::printf("longest single event while they were sent and answered: %s\n",
                qPrintable(app.Longest));
    std::printf("RESULT write1000 written=%d of=%d time_ms=%lld max_stall_ms=%.1f "
                "p99_stall_ms=%.1f max_cpu_ms=%.1f painted=%d\n",
                written, modules, static_cast<long long>(writeMs), f.MaxMs, f.P99Ms, f.MaxCpuMs,
                painted);
    return done && written == modules && painted == modules ? 0 : 1;
}
