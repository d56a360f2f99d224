// qavcfg: the window program.

#include "uAppSession.h"
#include "uMain.h"
#include "uPublic.h"
#include "uSignalClose.h"
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    TAppSession session;
    closer.SetWindow(session.Window());
    session.Show();
    const int rc = QApplication::exec();
    const QStringList errors = session.Finish();
    return errors.isEmpty() ? rc : 1;
}
