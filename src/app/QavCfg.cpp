// qavcfg: the window program.

#include "uAppSession.h"
#include "uMain.h"
#include "uPaths.h"
#include "uPluginBridge.h"
#include "uSignalClose.h"
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr const char *cHelpText =
    "Usage: qavcfg [--home DIR] [--no-plugins] [Qt options]\n"
    "Configures serial-to-network device modules in a window: finds them with a UDP search,\n"
    "reads and writes their parameters, talks to them over a serial port and upgrades their\n"
    "firmware.\n"
    "\n"
    "Options:\n"
    "  --home <DIR>      Folder of Cfg.ini, SoftCfg.ini, Language.ini, data.db and plug-ins.\n"
    "  --no-plugins      Start without loading any plug-in.\n"
    "  -platform <NAME>  Qt platform plug-in: xcb, wayland or offscreen.\n"
    "  -h, --help        Print this help and exit.\n"
    "  --version         Print the program's version and exit.\n"
    "\n"
    "qavcfg-cli does the same work from scripts (qavcfg-cli --help).\n";

/// Answers --help and --version before Qt starts, so that both work without a display. True
/// when one was answered.
bool AnswerInfoOption(int argc, char **argv) {
    // Options whose next argument is their value, which is never taken for an option.
    constexpr std::string_view valued[] = {
        "--home",           "-platform",     "-platformpluginpath",
        "-platformtheme",   "-plugin",       "-style",
        "-stylesheet",      "-session",      "-display",
        "-geometry",        "-title",        "-name",
        "-qwindowgeometry", "-qwindowtitle", "-qwindowicon"};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (std::find(std::begin(valued), std::end(valued), arg) != std::end(valued)) {
            ++i;
        } else if (arg == "--version") {
            std::printf("qavcfg %s\n", QAV_VERSION_TEXT);
            return true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(cHelpText, stdout);
            return true;
        }
    }
    return false;
}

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
    if (AnswerInfoOption(argc, argv))
        return 0;
    if (!DisplayExpected(argc, argv)) {
        std::fprintf(stderr, "qavcfg: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "run it in a desktop session, or use qavcfg-cli\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QavCfg"));
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.qavcfg.QavCfg"));
    SetHomeDir(HomeDirFromArgs(QApplication::arguments()));

    // Before anything is loaded, so that a signal at any later moment ends in a normal exit.
    TSignalCloser closer;
    // The window is shown without waiting for the command database's file to be made ready.
    TAppSession session(true);
    // A plug-in that crashes while it loads can be got rid of with this.
    session.Window()->Plugins()->SetPluginsOff(
        QApplication::arguments().contains(QStringLiteral("--no-plugins")));
    closer.SetWindow(session.Window());
    if (qEnvironmentVariableIsSet("QAV_FIRST_PAINT_STAMP"))
        new TFirstPaintStamp(session.Window());
    session.Show();
    const int rc = QApplication::exec();
    const QStringList errors = session.Finish();
    return errors.isEmpty() ? rc : 1;
}
