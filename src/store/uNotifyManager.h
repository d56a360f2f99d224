#pragma once
// Named notifications between the program and its plug-ins: each name gets one identity for
// the whole run, handlers subscribe to identities, and Send delivers a parameter list to the
// subscribers before it returns. Delivery always runs on the thread the manager lives on (the
// user-interface thread); a Send from another thread is queued there.

#include "qavcfg/QavPlugin.h"
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

class TNotifyManager : public QObject, public IQavNotifyManager {
    Q_OBJECT
public:
    explicit TNotifyManager(QObject *AParent = nullptr);

    int IdByName(const QString &AsName) override;
    QString NameOfId(int AId) const override;
    void Subscribe(int AId, IQavNotifyHandler *AHandler) override;
    void Unsubscribe(int AId, IQavNotifyHandler *AHandler) override;
    void Send(int AId, const TQavParams &AParams) override;

    /// Subscribers of AId.
    int SubscriberCount(int AId) const;
    /// Removes AHandler from every identity (a handler that goes away).
    void UnsubscribeAll(IQavNotifyHandler *AHandler);

private:
    mutable QMutex FMutex;
    QStringList FNames; // identity = position
    QHash<QString, int> FIds;
    QHash<int, QList<IQavNotifyHandler *>> FSubscribers;
};
