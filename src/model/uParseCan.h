#pragma once
// CAN status report frames: AA 00 code value(4, big-endian) 55.

#include <QString>
#include <QtGlobal>

struct TrCanStatus {
    bool bValid = false;
    quint8 CanCmd = 0;
    quint32 CanValue = 0;
};

class IParseCan {
public:
    virtual ~IParseCan() = default;
    /// Decodes hex text; throws EConvertError (from HexToBytes) on non-hex pairs.
    virtual TrCanStatus GetCanStatus(const QString &AsText) = 0;
};

class TCanStatusParse : public IParseCan {
public:
    TrCanStatus GetCanStatus(const QString &AsText) override;
};

/// How the value of a status code is read.
enum TCanKind { ckUnknown, ckBufferEvent, ckCounter, ckConnection };
TCanKind CanKindOf(quint8 ACode);
/// Resource name of the code's caption ("resCptcxdtw_0B"), empty for codes without caption.
QString CanCaptionResName(quint8 ACode);
