/*
 * Turns SIGINT and SIGTERM into stopRequested through a process-wide socket pair. The handler
 * writes the signal number into one end, and a notifier on the other end calls Drain from the
 * event loop. The first TStopSignal owns the pair and the handlers.
 */
#include "uStopSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to index 0 and the notifier reads index 1. Both are -1 while no pair exists.
int gStopFds[2] = {-1, -1};

extern "C" void OnStopSignal(int ASignal) {
    // errno is restored because the interrupted code may be inspecting it.
    const int saved = errno;
    const char byte = char(ASignal);
    // A full socket means signals are already waiting to be read.
    [[maybe_unused]] const ssize_t n = ::write(gStopFds[0], &byte, 1);
    errno = saved;
}

bool SetStopHandler(int ASignal, void (*AHandler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = AHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(ASignal, &sa, nullptr) == 0;
}

} // namespace

TStopSignal::TStopSignal(QObject *AParent) : QObject(AParent) {
    if (gStopFds[0] >= 0)
        return;
    // Non-blocking, so a full socket makes the handler's write fail instead of blocking inside the
    // handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gStopFds) != 0) {
        gStopFds[0] = gStopFds[1] = -1;
        return;
    }
    FbOwner = true;
    FNotifier = new QSocketNotifier(gStopFds[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TStopSignal::Drain);
    FbInstalled = SetStopHandler(SIGINT, OnStopSignal) && SetStopHandler(SIGTERM, OnStopSignal);
}

TStopSignal::~TStopSignal() {
    if (!FbOwner)
        return;
    SetStopHandler(SIGINT, SIG_DFL);
    SetStopHandler(SIGTERM, SIG_DFL);
    delete FNotifier;
    ::close(gStopFds[0]);
    ::close(gStopFds[1]);
    gStopFds[0] = gStopFds[1] = -1;
}

void TStopSignal::Drain() {
    char buf[16];
    ssize_t n = 0;
    // Reads until the socket is empty, because several signals can arrive before one notification.
    while ((n = ::read(gStopFds[1], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            // Only the first signal is recorded, but every one is emitted.
            if (FiReceived == 0)
                FiReceived = buf[i];
            emit stopRequested(buf[i]);
        }
}
