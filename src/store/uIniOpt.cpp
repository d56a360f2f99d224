#include "uIniOpt.h"
#include "uGlobals.h"

TIniOpt gIniOpt;

const QList<TIniOpt::TField> &TIniOpt::Fields() {
    // An hour between sends and a thousand resends are beyond any real use, and keep the
    // queue's arithmetic far from overflow.
    constexpr TrIniLimits interval{MinIntervalMs, MaxIntervalMs};
    static const QList<TField> fields{
        TField::Number("ATUartSendIntervalMs", &TIniOpt::ATUartSendIntervalMs, interval),
        TField::Number("ATUdpSendIntervalMs", &TIniOpt::ATUdpSendIntervalMs, interval),
        TField::Number("ATMaxReSendNum", &TIniOpt::ATMaxReSendNum, {0, MaxReSendNum}),
        // The log views may have switched the stream display during the run; that persists.
        TField::Flag("ShowStream", &TIniOpt::ATShowStream).SavedFrom([](const TIniOpt &) {
            return gShowStream.load();
        }),
        TField::Flag("WaitModuleRespond", &TIniOpt::ATWaitModuleRespond).ReadOnly(),
    };
    return fields;
}
