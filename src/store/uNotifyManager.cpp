/*
 * Maps notification names to integer identities and keeps a handler list per identity. Send
 * delivers parameters synchronously on the manager's own thread. Every public method takes the one
 * mutex, but Send holds it only around list reads and never across a handler call, so a handler
 * may subscribe or unsubscribe while it is being notified.
 */
#include "uNotifyManager.h"
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

TNotifyManager::TNotifyManager(QObject *AParent) : QObject(AParent) {}

int TNotifyManager::IdByName(const QString &AsName) {
    QMutexLocker lock(&FMutex);
    const auto it = FIds.constFind(AsName);
    if (it != FIds.constEnd())
        return it.value();
    // Identities are positions in FNames, handed out from 0 in order of first request; asking for
    // a known name returns its old identity.
    const int id = int(FNames.size());
    FNames << AsName;
    FIds.insert(AsName, id);
    return id;
}

QString TNotifyManager::NameOfId(int AId) const {
    QMutexLocker lock(&FMutex);
    // An identity never handed out yields empty text.
    return FNames.value(AId);
}

void TNotifyManager::Subscribe(int AId, IQavNotifyHandler *AHandler) {
    QMutexLocker lock(&FMutex);
    // Only identities already issued by IdByName can be subscribed, and a handler already on the
    // list is not added twice.
    if (!AHandler || AId < 0 || AId >= FNames.size())
        return;
    QList<IQavNotifyHandler *> &list = FSubscribers[AId];
    if (!list.contains(AHandler))
        list << AHandler;
}

void TNotifyManager::Unsubscribe(int AId, IQavNotifyHandler *AHandler) {
    QMutexLocker lock(&FMutex);
    auto it = FSubscribers.find(AId);
    if (it == FSubscribers.end())
        return;
    it->removeAll(AHandler);
    // Empty lists are erased, so FSubscribers holds only identities that still have handlers.
    if (it->isEmpty())
        FSubscribers.erase(it);
}

void TNotifyManager::UnsubscribeAll(IQavNotifyHandler *AHandler) {
    QMutexLocker lock(&FMutex);
    for (auto it = FSubscribers.begin(); it != FSubscribers.end();) {
        it->removeAll(AHandler);
        it = it->isEmpty() ? FSubscribers.erase(it) : std::next(it);
    }
}

int TNotifyManager::SubscriberCount(int AId) const {
    QMutexLocker lock(&FMutex);
    return int(FSubscribers.value(AId).size());
}

void TNotifyManager::Send(int AId, const TQavParams &AParams) {
    if (QThread::currentThread() != thread()) {
        // Handlers touch widgets and devices: they run on the manager's thread only.
        QMetaObject::invokeMethod(
            this, [this, AId, AParams] { Send(AId, AParams); }, Qt::QueuedConnection);
        return;
    }
    QList<IQavNotifyHandler *> handlers;
    {
        QMutexLocker lock(&FMutex);
        // Handlers are called from this copy, so the mutex is free while they run.
        handlers = FSubscribers.value(AId);
    }
    for (IQavNotifyHandler *handler : handlers) {
        // A handler may unsubscribe itself or others while the list is delivered.
        {
            QMutexLocker lock(&FMutex);
            if (!FSubscribers.value(AId).contains(handler))
                continue;
        }
        handler->HandleNotify(AId, AParams);
    }
}
