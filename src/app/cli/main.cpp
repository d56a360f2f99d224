// qavcfg-cli: the command-line program on the same core as the window, for scripts and headless
// use. Here only the choice of the mode: "--serial DEVICE" hands the whole command line to the
// serial side, "upgrade" to the firmware upgrade, anything else is network mode.

#include "CliNetwork.h"
#include "CliSerial.h"
#include "CliUpgrade.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qavcfg-cli"));
    const QStringList args = QCoreApplication::arguments();
    for (const QString &a : args.mid(1))
        if (a == QLatin1String("--serial") || a.startsWith(QLatin1String("--serial=")))
            return RunSerialCli(args);
    if (IsUpgradeCommand(args))
        return RunUpgradeCli(args);
    return RunNetworkCli(args);
}
