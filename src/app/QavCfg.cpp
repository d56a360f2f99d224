// qavcfg: the window program.

#include "uAppSession.h"
#include "uMain.h"
#include "uPublic.h"
#include "uSignalClose.h"
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

/// Whether a platform plugin can be expected to start. Without a display and without an
/// explicit platform, QApplication would abort with a long plugin message.
bool DisplayExpected(int argc, char **argv) {
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char *value = std::getenv(var);
        if (value && *value)
            return true;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    return false;
}

/// With QAV_FIRST_PAINT_STAMP set, prints "first-paint NS CPU" on standard error once the window
/// has been painted and put on screen the first time: NS in CLOCK_MONOTONIC nanoseconds, which
/// the start-up benchmark compares with the moment it started the process, and CPU the
/// nanoseconds of processor time the UI thread has used by then.
class TFirstPaintStamp : public QObject {
public:
    explicit TFirstPaintStamp(QWidget *AWindow) : QObject(AWindow) {
        AWindow->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *AObj, QEvent *AEvent) override {
        if (AEvent->type() == QEvent::Paint) {
            AObj->removeEventFilter(this);
            // The window's children paint and the result is flushed to the screen in the same
            // pass; a zero timer runs after it.
            QTimer::singleShot(0, this, [] {
                auto ns = [](clockid_t AClock) {
                    timespec ts{};
                    clock_gettime(AClock, &ts);
                    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
                };
                std::fprintf(stderr, "first-paint %lld %lld\n", ns(CLOCK_MONOTONIC),
                             ns(CLOCK_THREAD_CPUTIME_ID));
                std::fflush(stderr);
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv) {
    if (!DisplayExpected(argc, argv)) {
        std::fprintf(stderr, "qavcfg: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "run it in a desktop session, or use qavcfg-cli\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QavCfg"));
    SetHomeDir(HomeDirFromArgs(QApplication::arguments()));

    // Before anything is loaded, so that a signal at any later moment ends in a normal exit.
    TSignalCloser closer;
    // The window is shown without waiting for the command database's file to be made ready.
    TAppSession session(true);
    closer.SetWindow(session.Window());
    if (qEnvironmentVariableIsSet("QAV_FIRST_PAINT_STAMP"))
        new TFirstPaintStamp(session.Window());
    session.Show();
    const int rc = QApplication::exec();
    const QStringList errors = session.Finish();
    return errors.isEmpty() ? rc : 1;
}
