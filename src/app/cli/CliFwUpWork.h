#pragma once
// The work of qavcfg-cli beside each module's upgrade in a campaign: its settings saved as an
// export file (the same list "qavcfg-cli export" writes, which "qavcfg-cli batch" restores)
// before its restart command, and its firmware version read back from a search reply after
// its transfer.

#include "CliCommon.h"
#include "uFwUpCampaign.h"
#include "uTrxParams.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class ILogView;
class TDevice;
class TUdpTrx;
class TVersionProbe;

class TCliFwUpWork : public QObject {
    Q_OBJECT
public:
    /// ATrx is the transceiver of the search that found the modules (their queues are used for
    /// the saves); it and AView must outlive this object. ASearch: keyword and port of the
    /// read-back searches; ABind: the local addresses to search from.
    TCliFwUpWork(TUdpTrx *ATrx, const TrCliRunOptions &AOpt, const TrUdpTrxParam &ASearch,
                 const QStringList &ABind, ILogView *AView, QObject *AParent = nullptr);
    ~TCliFwUpWork() override;

    /// The module found at AsIp, whose settings SaveSettings reads.
    void AddDevice(const QString &AsIp, TDevice *ADev) { FDevices.insert(AsIp, ADev); }
    /// Saves into AsDir (which must exist) from now on.
    void SetSaveDir(const QString &AsDir) { FsSaveDir = AsDir; }
    /// How long a read-back searches for the module, and between two searches.
    void SetReadTiming(int AiTimeoutMs, int AiRetryMs);

    /// TFwUpWorkFn: reads every command of the module and writes "MAC_IP_yyyyMMdd_hhmmss.txt"
    /// in the save folder. One module at a time, in the order asked; a command that fails or
    /// times out fails the save (the file is not written), since such a file would not
    /// restore the module.
    void SaveSettings(int AiIndex, const TrFwUpTarget &ATarget, const TFwUpDoneFn &ADone);
    /// TFwUpWorkFn: searches the module's address until it answers with its MAC, and gives the
    /// version of its reply.
    void ReadVersion(int AiIndex, const TrFwUpTarget &ATarget, const TFwUpDoneFn &ADone);
    /// Drops every save not begun and every read-back (their callbacks are not called).
    void Stop();

private:
    struct TrSave {
        TrFwUpTarget Target;
        TFwUpDoneFn Done;
    };
    void SaveNext();
    /// Why ATarget's settings could not be saved, empty when they were (AsFile: where).
    QString SaveOne(const TrFwUpTarget &ATarget, QString &AsFile);

    TUdpTrx *FTrx;
    TrCliRunOptions FOpt;
    TrUdpTrxParam FSearch;
    QStringList FBind;
    ILogView *FView;
    QString FsSaveDir;
    int FiReadTimeoutMs = 30000;
    int FiReadRetryMs = 1000;
    QHash<QString, TDevice *> FDevices;
    std::deque<TrSave> FSaves;
    bool FbSaving = false;
    bool FbStopped = false;
    /// Drops the finished read-backs (AbAll: every one, without calling back).
    void DropProbes(bool AbAll);
    std::vector<TVersionProbe *> FProbes; ///< owned; deleted from the event loop
};
