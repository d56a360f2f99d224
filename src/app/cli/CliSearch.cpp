#include "CliSearch.h"

#include "CliCommon.h"
#include "uDevice.h"
#include "uUdpTrx.h"

#include <QEventLoop>
#include <QTimer>

bool TrModuleRef::Matches(const TDevice *ADev) const {
    if (!sIp.isEmpty())
        return ADev->BindPeerIP() == sIp;
    return ADev->DsMac.compare(sMac, Qt::CaseInsensitive) == 0;
}

bool SearchAndWait(TUdpTrx &ATrx, int AiWaitMs, const std::function<bool(TDevice *)> &AStop) {
    QEventLoop loop;
    ATrx.RegisterOnNewDev([&](TDevice *ADev) {
        if (AStop && AStop(ADev))
            loop.quit();
    });
    ATrx.Search();
    if (!ATrx.GetIsActive()) {
        ATrx.RegisterOnNewDev(TNewDevEvent());
        return false;
    }
    QTimer::singleShot(AiWaitMs, &loop, &QEventLoop::quit);
    bool found = false;
    for (int i = 0; AStop && !found && i < ATrx.GetDevices()->Count(); ++i)
        found = AStop(ATrx.GetDevices()->Items(i));
    if (!found)
        loop.exec();
    ATrx.RegisterOnNewDev(TNewDevEvent());
    return true;
}

bool SearchBesideHolder(TUdpTrx &ATrx, TrUdpTrxParam AParam, int AiWaitMs,
                        const std::function<bool(TDevice *)> &AStop, bool AbVerbose) {
    ATrx.SetTrxParam(AParam);
    if (SearchAndWait(ATrx, AiWaitMs, AStop))
        return true;
    if (!ATrx.UdpSvr()->PortHeld() || AParam._bAnyLocalPort)
        return false;
    const QString holder = ATrx.UdpSvr()->BindProblem();
    AParam._bAnyLocalPort = true;
    ATrx.SetTrxParam(AParam);
    if (!SearchAndWait(ATrx, AiWaitMs, AStop))
        return false;
    if (AbVerbose)
        PrintTo(stderr, QStringLiteral("qavcfg-cli: UDP port %1 is held (%2); searching from port "
                                       "%3 instead")
                            .arg(AParam._iSearchPort)
                            .arg(holder)
                            .arg(ATrx.UdpSvr()->Binding(0).Port));
    return true;
}
