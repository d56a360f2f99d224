#include "CliSearch.h"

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
