/*
 * Runs the UDP transceiver on top of TUdpSvr. SetTrxParam only stores the search settings; Search
 * applies the target, then sends the encoded search word. Commands go to a device's peer through
 * that device's own binding. Each received datagram is routed by its peer: an unknown peer is
 * parsed as a search reply, a known device's valid 8-byte CAN status frame goes to the CAN
 * callback, and anything else is parsed as an order answer.
 */
#include "uUdpTrx.h"

#include "uHexText.h"
#include "uIniSearch.h"
#include "uOrder.h"

namespace {
/// Length of a CAN status frame: AA 00 code value(4) 55.
constexpr int cCanFrameLen = 8;
} // namespace

TUdpTrx::TUdpTrx(QObject *AOwner)
    : TTrx(AOwner), FUdpSvr(new TUdpSvr(this)), FsSearchWord(DefaultSearchWord()),
      FiSearchPort(quint16(DefaultSearchPort)) {
    // The receive time is the moment the datagram was taken from its socket, not when it is
    // handled, so an answer that arrived before the next send can be told apart.
    FUdpSvr->SetOnRead([this](const QByteArray &AData, const TBinding &ABinding) {
        UdpSvrUDPRead(AData, ABinding, FUdpSvr->LastReadAt());
    });
}

TUdpTrx::~TUdpTrx() = default;

TDevice *TUdpTrx::GetCurrentDev() {
    // Drops a current device that is no longer in the registry, so a stale pointer is never
    // returned.
    if (FCurrentDev && Devices().IndexOf(FCurrentDev) < 0)
        FCurrentDev = nullptr;
    return FCurrentDev;
}

void TUdpTrx::SetTrxParam(const TTrxParam &ApParam) {
    const auto *p = std::get_if<TrUdpTrxParam>(&ApParam);
    if (!p)
        return;
    FsSearchWord = p->_sSearchWord;
    FiSearchPort = p->_iSearchPort;
    FbAnyLocalPort = p->_bAnyLocalPort;
    FsSearchTarget = p->_sSearchTarget;
}

bool TUdpTrx::GetIsActive() {
    return FUdpSvr->Active();
}

bool TUdpTrx::SetIsActive(bool AbActive) {
    FUdpSvr->SetActive(AbActive);
    return FUdpSvr->Active() == AbActive;
}

void TUdpTrx::Search() {
    QString err;
    if (!FUdpSvr->SetSearchTarget(FsSearchTarget, &err)) {
        if (FUdpSvr->LogCtrl())
            FUdpSvr->LogCtrl()->AddWarn(err);
        return;
    }
    // With FbAnyLocalPort the bind port is 0 and the system picks one; replies still come back
    // because modules answer to the sender's port.
    FUdpSvr->SearchDev(TSearchOrder::EncodeToSend(FsSearchWord), FiSearchPort,
                       FbAnyLocalPort ? 0 : FiSearchPort);
}

TRichEditCtrl *TUdpTrx::CreatLogCtrl(ILogView *ARichEdit) {
    return FUdpSvr->CreatLogCtrl(ARichEdit);
}

void TUdpTrx::DoSendStr(TDevice *ADev, const QString &AsStr) {
    if (!ADev)
        return;
    FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}

void TUdpTrx::UdpSvrUDPRead(const QByteArray &AData, const TBinding &ABinding,
                            TClock::time_point AReceivedAt) {
    const QString text = AsciiBytesToStr(AData);
    TDevice *dev = Devices().GetDevByPeer(ABinding);
    if (!dev) {
        // The registry may have been emptied since the current device was set; forget it
        // before a new device can take its place in memory.
        GetCurrentDev();
        PerformParseSearch(text, ABinding);
        return;
    }
    // An 8-byte datagram that is not a valid CAN frame falls through and is parsed as order text.
    if (AData.size() == cCanFrameLen) {
        const TrCanStatus st = FCanParse.GetCanStatus(BytesToHex(AData, QStringLiteral(" ")));
        if (st.bValid) {
            if (OnRcvCanStatus)
                OnRcvCanStatus(dev, st.CanCmd, st.CanValue);
            return;
        }
    }
    PerformParseOrder(dev, text, AReceivedAt);
}
