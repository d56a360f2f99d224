#pragma once
// An upgrade-server observer that does nothing unless a subclass says so, and the one way tests
// and benchmarks serve a firmware file to a read request.

#include "uObservers.h"

#include <QBuffer>

class TFwUpObserverStub : public IObserver_FwUp {
public:
    QString DevIp;
    bool bEnable = true;

    void HandleBootpPkt(const TBootpPacket &, const TBinding &) override {}
    void HandleTftpTransferComplete(bool, const TPeerInfo &) override {}
    void HandleReadFile(const TPeerInfo &, bool &, QIODevice *&) override {}
    void ParamInit(const QString &, const QString &, const QString &, const QString &,
                   int) override {}
    bool StartUp(const QString &, const QString &, const QString &, const QString &, int) override {
        return true;
    }
    QString GetDevIp() const override { return DevIp; }
    bool GetbEnable() const override { return bEnable; }
    void SetbEnable(bool AbEnable) override { bEnable = AbEnable; }

    /// Grants a read request with AFile from its byte 4 on (after the firmware flag).
    static void Serve(const QByteArray &AFile, bool &AGrant, QIODevice *&AStream) {
        auto *b = new QBuffer;
        b->setData(AFile);
        b->open(QIODevice::ReadOnly);
        b->seek(4);
        AStream = b;
        AGrant = true;
    }
};
