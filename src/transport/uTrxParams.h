#pragma once
// Transport-specific parameter records handed to ISend::SetTrxParam.

#include <QString>
#include <variant>

struct TrUdpTrxParam {
    QString _sSearchWord;
    quint16 _iSearchPort = 48899;
    quint16 _iBindPort = 48899;
    /// Search (and send) from a port the system chooses instead of the search port, which
    /// another program holds: modules answer to the port a request came from.
    bool _bAnyLocalPort = false;
    /// Where the search goes: empty for the broadcast address, or a directed broadcast, a
    /// single address, a range "A.B.C.D-E" or a block "A.B.C.D/N".
    QString _sSearchTarget;
};

// Line settings come back from settings files as numbers: with a fixed underlying type any
// stored number is a value the name look-ups can refuse, not undefined behaviour.
enum TParity : int { ptNone, ptOdd, ptEven, ptMark, ptSpace };
enum TByteSize : int { bs5, bs6, bs7, bs8 };
enum TStopBits : int { sb1, sb1_5, sb2 };
enum TFcType : int { ftNone, ftRtcCts, ftXonXoff };

struct TrOpenCom {
    QString sComName;
    quint32 BaudRate = 115200;
    TParity Parity = ptNone;
    TByteSize ByteSize = bs8;
    TStopBits StopBits = sb1;
    quint32 iReadIntervalTimeout = 50;
    TFcType FcType = ftNone;
};

/// "No record" is std::monostate; a transceiver ignores records of the other transport.
using TTrxParam = std::variant<std::monostate, TrUdpTrxParam, TrOpenCom>;
