// One default broadcast search answered by 1000 simulated modules at once, in two network
// namespaces joined by a veth pair: how many the command-line program lists ("qavcfg-cli search
// --json") and how many rows the window's device list shows after its search.
// Usage: bench_broadcast1000 [--modules N]   (root only; prints "SKIP ..." otherwise)

#include "BenchWindow.h"
#include "ModuleNetns.h"
#include "RunProgram.h"
#include "TestHome.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cstdio>
#include <unistd.h>

namespace {

int Fail(const QString &AsWhat) {
    std::fprintf(stderr, "bench_broadcast1000: %s\n", qPrintable(AsWhat));
    return 1;
}

/// The simulated modules among the addresses a search listed.
int CountModules(const QStringList &AIps, int AiModules) {
    QSet<QString> wanted;
    for (int i = 0; i < AiModules; ++i)
        wanted.insert(TModuleNetns::ModuleIp(i));
    QSet<QString> seen;
    for (const QString &ip : AIps)
        if (wanted.contains(ip))
            seen.insert(ip);
    return int(seen.size());
}

} // namespace

int main(int argc, char **argv) {
    DefaultToOffscreen();
    QApplication app(argc, argv);
    TModuleNetns ns;
    if (!ns.Prepare(app.arguments(), "broadcast1000"))
        return 0;
    const int modules = ns.Modules();
    TSimProcess sim;
    QElapsedTimer t;
    t.start();
    if (!ns.StartSim(sim, {}))
        return Fail(QStringLiteral("qavsim did not start: ") + sim.Errors());
    std::printf("simulator: %d modules in the peer namespace, ready in %lld ms\n", modules,
                static_cast<long long>(t.elapsed()));

    // The command-line program: one search, listing what answered within its wait.
    const int cliWaitMs = 3000;
    TTestHome cliHome;
    t.restart();
    const TrCmd cli =
        Run(QCoreApplication::applicationDirPath() + QStringLiteral("/qavcfg-cli"),
            {"search", "--home", cliHome.Path(), "--wait", QString::number(cliWaitMs), "--json"},
            60000);
    const qint64 cliMs = t.elapsed();
    if (cli.Exit != 0)
        return Fail(QStringLiteral("qavcfg-cli search failed: ") + cli.Err);
    QStringList cliIps;
    for (const QJsonValue &v : QJsonDocument::fromJson(cli.Out.toUtf8()).array())
        cliIps << v.toObject().value(QStringLiteral("ip")).toString();
    const int cliFound = CountModules(cliIps, modules);
    std::printf("cli: %d of %d modules listed (%lld ms with a %d ms wait)\n", cliFound, modules,
                static_cast<long long>(cliMs), cliWaitMs);

    // The window: the search button, then the rows of the device list.
    TBenchWindow bench;
    bench.Show(modules, 1400, 900, QString(), 0);
    auto *list = bench.Window()->DevList()->List();
    t.restart();
    const bool all = bench.SearchAll(10000);
    const qint64 windowMs = t.elapsed();
    // Late or repeated answers would show up here.
    WaitFor([] { return false; }, 500);
    QStringList rowIps;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rowIps << list->topLevelItem(i)->text(TDevListView::colIp);
    const int windowFound = CountModules(rowIps, modules);
    std::printf("window: %d of %d modules listed (%s in %lld ms), %d rows\n", windowFound, modules,
                all ? "all" : "not all", static_cast<long long>(windowMs),
                list->topLevelItemCount());

    std::printf("RESULT broadcast1000 cli found=%d lost=%d window found=%d lost=%d "
                "cli_ms=%lld window_ms=%lld\n",
                cliFound, modules - cliFound, windowFound, modules - windowFound,
                static_cast<long long>(cliMs), static_cast<long long>(windowMs));
    return cliFound == modules && windowFound == modules && rowIps.size() == modules ? 0 : 1;
}
