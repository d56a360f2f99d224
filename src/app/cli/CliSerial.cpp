#include "CliSerial.h"
#include <cstdio>

int RunSerialCli(const QStringList &) {
    std::fputs("qavcfg-cli: serial mode is not available yet\n", stderr);
    return 2;
}
