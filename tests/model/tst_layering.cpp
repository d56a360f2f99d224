// Include structure of the sources: the model never reaches up into the transports or the
// window, the core library never includes a window header, and no two core units include each
// other (directly or through others), so every unit can be built and tested on its own.

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <functional>

namespace {

const QStringList cCoreFolders{"model", "transport", "store", "log", "upgrade"};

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
    for (const QString &folder : cCoreFolders + QStringList{"ui"}) {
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

    void folderIncludesNothingFrom_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("forbidden");
        QTest::newRow("model") << "model" << QStringList{"transport", "upgrade", "ui"};
        for (const char *folder : {"transport", "store", "log", "upgrade"})
            QTest::newRow(folder) << QString::fromLatin1(folder) << QStringList{"ui"};
    }
    void folderIncludesNothingFrom() {
        QFETCH(QString, folder);
        QFETCH(QStringList, forbidden);
        QStringList wrong;
        for (auto it = FUnits.cbegin(); it != FUnits.cend(); ++it) {
            if (it->Folder != folder)
                continue;
            for (const QString &to : it->Includes)
                if (FUnits.contains(to) && forbidden.contains(FUnits[to].Folder))
                    wrong << it.key() + " -> " + FUnits[to].Folder + '/' + to;
        }
        wrong.sort();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    }

    void coreUnitsIncludeEachOtherOneWay() {
        const QStringList cycle = FindCycle(FUnits, cCoreFolders);
        QVERIFY2(cycle.isEmpty(), qPrintable(cycle.join(" -> ")));
    }

private:
    QHash<QString, TUnit> FUnits;
};

QTEST_GUILESS_MAIN(TstLayering)
#include "tst_layering.moc"
