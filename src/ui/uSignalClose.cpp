#include "uSignalClose.h"
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalFds[2] = {-1, -1};

extern "C" void OnCloseSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Nothing else is safe here; a full pipe means a close is already pending.
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[0], &byte, 1);
    errno = saved;
}

bool SetHandler(int ASignal, void (*AHandler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = AHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(ASignal, &sa, nullptr) == 0;
}

} // namespace

TSignalCloser::TSignalCloser(QObject *AParent) : QObject(AParent) {
    if (gSignalFds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gSignalFds) != 0) {
        gSignalFds[0] = gSignalFds[1] = -1;
        return;
    }
    FNotifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TSignalCloser::OnSignal);
    FbInstalled = SetHandler(SIGINT, OnCloseSignal) && SetHandler(SIGTERM, OnCloseSignal);
}

TSignalCloser::~TSignalCloser() {
    if (gSignalFds[0] < 0)
        return;
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);
    delete FNotifier;
    ::close(gSignalFds[0]);
    ::close(gSignalFds[1]);
    gSignalFds[0] = gSignalFds[1] = -1;
}

void TSignalCloser::OnSignal() {
    char buf[16];
    while (::read(gSignalFds[1], buf, sizeof buf) > 0) {
    }
    if (FWindow)
        FWindow->close();
}
