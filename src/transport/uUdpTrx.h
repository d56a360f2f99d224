#pragma once
// The transceiver of network mode: the transceiver core on top of the UDP endpoint. It finds
// modules with the search keyword, sends each module's commands back to the address and port
// it answered from, and routes every received datagram to the reply path (known sender), the
// CAN status path (known sender, status frame) or the search-reply path (unknown sender).

#include "uParseCan.h"
#include "uTRX.h"
#include "uUdpSvr.h"

class TUdpTrx : public TTrx {
    Q_OBJECT
public:
    explicit TUdpTrx(QObject *AOwner = nullptr);
    ~TUdpTrx() override;

    TUdpSvr *UdpSvr() const { return FUdpSvr; }

    /// The device last set, or none once it has left the registry.
    TDevice *GetCurrentDev() override;
    void SetCurrentDev(TDevice *ADev) override { FCurrentDev = ADev; }
    /// Takes the keyword, port, choice of local port and search target of a TrUdpTrxParam;
    /// other records change nothing. The values apply from the next search.
    void SetTrxParam(const TTrxParam &ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    void Search() override;
    TRichEditCtrl *CreatLogCtrl(ILogView *ARichEdit) override;
    void RegisterOnCanStatus(TRcvCanStatusEvent AEvent) override {
        OnRcvCanStatus = std::move(AEvent);
    }

    void DoSendStr(TDevice *ADev, const QString &AsStr) override;

    /// Receive handler of the endpoint; AReceivedAt is when the datagram was taken from its
    /// socket.
    void UdpSvrUDPRead(const QByteArray &AData, const TBinding &ABinding,
                       TClock::time_point AReceivedAt = TClock::now());

    const QString &sSearchWord() const { return FsSearchWord; }
    void SetsSearchWord(const QString &A) { FsSearchWord = A; }
    quint16 iSearchPort() const { return FiSearchPort; }
    void SetiSearchPort(quint16 A) { FiSearchPort = A; }
    const QString &sSearchTarget() const { return FsSearchTarget; }
    void SetsSearchTarget(const QString &A) { FsSearchTarget = A; }

    /// Decodes the 8-byte CAN status frames that registered modules send unasked.
    TCanStatusParse FCanParse;

protected:
    TRichEditCtrl *TrafficLog() const override { return FUdpSvr->LogCtrl(); }

private:
    TUdpSvr *FUdpSvr;
    TDevice *FCurrentDev = nullptr;
    QString FsSearchWord;
    quint16 FiSearchPort = 48899;
    bool FbAnyLocalPort = false;
    QString FsSearchTarget;
    TRcvCanStatusEvent OnRcvCanStatus;
};
