#include "CliFwUpWork.h"

#include "CliExport.h"
#include "uBatchFile.h"
#include "uDevice.h"
#include "uTextUtil.h"
#include "uUdpTrx.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

/// One module's read-back: a search of its address, repeated until it answers or the time is
/// over. A transceiver of its own, so the reply registers anew and its version is the one the
/// module reports now (a registered module's repeated reply updates nothing).
class TVersionProbe : public QObject {
public:
    TVersionProbe(const TrFwUpTarget &ATarget, TrUdpTrxParam AParam, const QStringList &ABind,
                  ILogView *AView, int AiTimeoutMs, int AiRetryMs, TFwUpDoneFn ADone)
        : FTarget(ATarget), FDone(std::move(ADone)) {
        FTrx.CreatLogCtrl(AView);
        FTrx.UdpSvr()->SetLocalAddresses(ABind);
        // From a port of its own: the search port may be held, by this program's other probes
        // too, and modules answer to the port a request came from.
        AParam._sSearchTarget = ATarget.sIp;
        AParam._bAnyLocalPort = true;
        FTrx.SetTrxParam(AParam);
        FTrx.RegisterOnNewDev([this](TDevice *ADev) {
            if (ADev->BindPeerIP() == FTarget.sIp &&
                ADev->DsMac.compare(FTarget.sMac, Qt::CaseInsensitive) == 0)
                Finish(ADev->DsVer, QString());
        });
        connect(&FRetry, &QTimer::timeout, this, &TVersionProbe::Search);
        FDeadline.setSingleShot(true);
        connect(&FDeadline, &QTimer::timeout, this, [this, AiTimeoutMs] {
            Finish(QString(), QStringLiteral("no search reply within %1 s")
                                  .arg(QString::number(AiTimeoutMs / 1000.0, 'g', 3)));
        });
        FRetry.start(AiRetryMs);
        FDeadline.start(AiTimeoutMs);
        // The first search from the event loop: the campaign's callback returns first.
        QTimer::singleShot(0, this, &TVersionProbe::Search);
    }
    bool Done() const { return FbDone; }
    /// Ends the search without calling back.
    void Stop() {
        FbDone = true;
        FRetry.stop();
        FDeadline.stop();
        FTrx.RegisterOnNewDev(TNewDevEvent());
    }

private:
    void Search() {
        if (FbDone)
            return;
        FTrx.Search();
        if (!FTrx.GetIsActive())
            Finish(QString(), QStringLiteral("cannot search: %1").arg(FTrx.UdpSvr()->BindProblem()));
    }
    void Finish(const QString &AsVersion, const QString &AsWhy) {
        if (FbDone)
            return;
        FbDone = true;
        FRetry.stop();
        FDeadline.stop();
        FTrx.RegisterOnNewDev(TNewDevEvent());
        FDone(AsVersion, AsWhy);
    }

    TrFwUpTarget FTarget;
    TFwUpDoneFn FDone;
    TUdpTrx FTrx;
    QTimer FRetry, FDeadline;
    bool FbDone = false;
};

TCliFwUpWork::TCliFwUpWork(TUdpTrx *ATrx, const TrCliRunOptions &AOpt,
                           const TrUdpTrxParam &ASearch, const QStringList &ABind, ILogView *AView,
                           QObject *AParent)
    : QObject(AParent), FTrx(ATrx), FOpt(AOpt), FSearch(ASearch), FBind(ABind), FView(AView) {}

TCliFwUpWork::~TCliFwUpWork() {
    for (TVersionProbe *p : FProbes)
        delete p;
}

void TCliFwUpWork::SetReadTiming(int AiTimeoutMs, int AiRetryMs) {
    FiReadTimeoutMs = qMax(1, AiTimeoutMs);
    FiReadRetryMs = qMax(1, AiRetryMs);
}

void TCliFwUpWork::SaveSettings(int, const TrFwUpTarget &ATarget, const TFwUpDoneFn &ADone) {
    FSaves.push_back({ATarget, ADone});
    // Reading a module's commands waits in an event loop of its own; from the outer loop, one
    // module at a time, those waits never nest.
    if (!FbSaving)
        QTimer::singleShot(0, this, &TCliFwUpWork::SaveNext);
}

void TCliFwUpWork::SaveNext() {
    if (FbSaving || FbStopped || FSaves.empty())
        return;
    FbSaving = true;
    const TrSave save = FSaves.front();
    FSaves.pop_front();
    QString file;
    const QString why = SaveOne(save.Target, file);
    FbSaving = false;
    if (!FbStopped)
        save.Done(why.isEmpty() ? file : QString(), why);
    if (!FSaves.empty())
        QTimer::singleShot(0, this, &TCliFwUpWork::SaveNext);
}

QString TCliFwUpWork::SaveOne(const TrFwUpTarget &ATarget, QString &AsFile) {
    TDevice *dev = FDevices.value(ATarget.sIp);
    if (!dev || FTrx->GetDevices()->IndexOf(dev) < 0)
        return QStringLiteral("the module is not in the search's list");
    const QString name = QStringLiteral("%1_%2_%3.txt")
                             .arg(ATarget.sMac.toUpper(), ATarget.sIp,
                                  QDateTime::currentDateTime().toString(
                                      QStringLiteral("yyyyMMdd_hhmmss")));
    AsFile = QDir(FsSaveDir).filePath(name);
    // An earlier run's file may hold the settings from before a reset: never replaced.
    if (QFileInfo::exists(AsFile))
        return QStringLiteral("%1 exists").arg(AsFile);
    TrExportRead read;
    QString err;
    if (!ReadExportValues(FTrx, dev, FOpt, read, err))
        return err;
    if (!read.Failures.isEmpty())
        return read.Failures.size() == 1
                   ? read.Failures.first()
                   : QStringLiteral("%1 (and %2 more commands)")
                         .arg(read.Failures.first())
                         .arg(read.Failures.size() - 1);
    if (!WriteExportFile(AsFile, ExportSetText(read.Values), err))
        return err;
    return QString();
}

void TCliFwUpWork::ReadVersion(int, const TrFwUpTarget &ATarget, const TFwUpDoneFn &ADone) {
    if (FbStopped)
        return;
    DropProbes(false);
    FProbes.push_back(new TVersionProbe(ATarget, FSearch, FBind, FView, FiReadTimeoutMs,
                                        FiReadRetryMs, ADone));
}

void TCliFwUpWork::DropProbes(bool AbAll) {
    // From the event loop: a probe may be the one whose callback led here.
    std::erase_if(FProbes, [AbAll](TVersionProbe *p) {
        if (!AbAll && !p->Done())
            return false;
        p->Stop();
        p->deleteLater();
        return true;
    });
}

void TCliFwUpWork::Stop() {
    FbStopped = true;
    FSaves.clear();
    DropProbes(true);
}
