// Include structure of the sources: the folders are layers, and a unit includes only units of
// its own layer or of those below it (the build refuses the rest too, but only for the units it
// compiles); and no two core units include each other (directly or through others), so every
// unit can be built and tested on its own.

#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <functional>

namespace {

/// The layers, lowest first; the window's last.
const QStringList cLayers{"base", "store", "model", "log", "transport", "upgrade", "ui"};
const QStringList cCoreFolders = cLayers.mid(0, cLayers.size() - 1);

struct TUnit {
    QString Folder;
    QSet<QString> Includes; ///< units named by `#include "..."` in its header and source
};

/// Every unit under src/ (a unit is a file name without its extension) with the units it
/// includes.
QHash<QString, TUnit> ReadUnits(const QString &ASrcDir) {
    static const QRegularExpression Include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QHash<QString, TUnit> units;
    for (const QString &folder : cLayers) {
        const QDir dir(ASrcDir + QLatin1Char('/') + folder);
        for (const QFileInfo &fi : dir.entryInfoList({"*.h", "*.cpp"}, QDir::Files)) {
            QFile f(fi.filePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            TUnit &unit = units[fi.completeBaseName()];
            unit.Folder = folder;
            auto it = Include.globalMatch(QString::fromUtf8(f.readAll()));
            while (it.hasNext()) {
                const QString name = QFileInfo(it.next().captured(1)).completeBaseName();
                if (name != fi.completeBaseName())
                    unit.Includes.insert(name);
            }
        }
    }
    return units;
}

/// A path of units that leads from a unit back to itself, or empty when there is none.
QStringList FindCycle(const QHash<QString, TUnit> &AUnits, const QStringList &AFolders) {
    enum TMark { mNew, mOpen, mDone };
    QHash<QString, TMark> mark;
    QStringList path;
    std::function<QStringList(const QString &)> visit = [&](const QString &AUnit) {
        mark[AUnit] = mOpen;
        path << AUnit;
        QStringList next(AUnits[AUnit].Includes.cbegin(), AUnits[AUnit].Includes.cend());
        next.sort();
        for (const QString &to : next) {
            if (!AUnits.contains(to) || !AFolders.contains(AUnits[to].Folder))
                continue;
            if (mark.value(to, mNew) == mOpen)
                return path.mid(path.indexOf(to)) << to;
            if (mark.value(to, mNew) == mNew) {
                const QStringList cycle = visit(to);
                if (!cycle.isEmpty())
                    return cycle;
            }
        }
        path.removeLast();
        mark[AUnit] = mDone;
        return QStringList();
    };
    QStringList names = AUnits.keys();
    names.sort();
    for (const QString &name : names)
        if (AFolders.contains(AUnits[name].Folder) && mark.value(name, mNew) == mNew) {
            const QStringList cycle = visit(name);
            if (!cycle.isEmpty())
                return cycle;
        }
    return QStringList();
}

/// "unit -> folder/unit" for every include of a unit in a higher layer, sorted.
QStringList UpwardIncludes(const QHash<QString, TUnit> &AUnits) {
    QStringList wrong;
    for (auto it = AUnits.cbegin(); it != AUnits.cend(); ++it)
        for (const QString &to : it->Includes)
            if (AUnits.contains(to) &&
                cLayers.indexOf(AUnits[to].Folder) > cLayers.indexOf(it->Folder))
                wrong << it.key() + " -> " + AUnits[to].Folder + '/' + to;
    wrong.sort();
    return wrong;
}

} // namespace

class TstLayering : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QString root = qEnvironmentVariable("QAV_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "QAV_SOURCE_DIR is not set (run through ctest)");
        FUnits = ReadUnits(root + QStringLiteral("/src"));
        QVERIFY(FUnits.size() > 20);
    }

    void unitsIncludeOnlyTheirLayerAndBelow() {
        const QStringList wrong = UpwardIncludes(FUnits);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    }

    void coreUnitsIncludeEachOtherOneWay() {
        const QStringList cycle = FindCycle(FUnits, cCoreFolders);
        QVERIFY2(cycle.isEmpty(), qPrintable(cycle.join(" -> ")));
    }

    // The checks themselves, on small trees: each fault is found and named.
    void checksFindTheFault_data() {
        QTest::addColumn<QStringList>("files"); // "folder/file|text", one per file
        QTest::addColumn<QStringList>("upward");
        QTest::addColumn<QStringList>("cycle");
        const QStringList clean{"base/uA.h|", "store/uB.h|#include \"uA.h\"",
                                "model/uC.cpp|#include \"uC.h\"\n#include \"uB.h\"",
                                "model/uC.h|#include <QString>"};
        QTest::newRow("clean") << clean << QStringList() << QStringList();
        QTest::newRow("upward") << clean + QStringList{"store/uD.cpp|  #  include \"uC.h\""}
                                << QStringList{"uD -> model/uC"} << QStringList();
        QTest::newRow("window from core")
            << clean + QStringList{"ui/uW.h|", "log/uL.cpp|#include \"../ui/uW.h\""}
            << QStringList{"uL -> ui/uW"} << QStringList();
        QTest::newRow("circle") << clean + QStringList{"base/uA.cpp|#include \"uE.h\"",
                                                       "base/uE.h|#include \"uA.h\""}
                                << QStringList() << QStringList{"uA", "uE", "uA"};
        QTest::newRow("circle across layers")
            << clean + QStringList{"base/uA.cpp|#include \"uC.h\""} << QStringList{"uA -> model/uC"}
            << QStringList{"uA", "uC", "uB", "uA"};
    }
    void checksFindTheFault() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, upward);
        QFETCH(QStringList, cycle);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &file : files) {
            const QString path = dir.filePath(file.section(u'|', 0, 0));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            WriteFile(path, file.section(u'|', 1).toUtf8());
        }
        const QHash<QString, TUnit> units = ReadUnits(dir.path());
        QCOMPARE(UpwardIncludes(units), upward);
        QCOMPARE(FindCycle(units, cCoreFolders), cycle);
    }

private:
    QHash<QString, TUnit> FUnits;
};

QTEST_GUILESS_MAIN(TstLayering)
#include "tst_layering.moc"
