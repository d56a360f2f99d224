#pragma once
// Shared by the grid and read/write tests: a small command database in a temporary home and a
// transceiver that records what would go on the wire.
//
// Categories (owner): Net (Dev, expanded) > Lan (Net, expanded); Wan (Lan, collapsed) is taken
// before Lan exists (owners sort "Dev", "Lan", "Net"), so it lands at the top level; Ser (Dev,
// collapsed). Commands: MODE (Lan) with four choice editors, CMD3 (Net) with three text
// editors holding 1, empty and 3, MASK (Net) with an editor kind that has no editor of its own,
// WTX (Wan) and BAUD (Ser), both hidden at first.

#include "TestHome.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uTRX.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

inline const char *const cFixtureSql[] = {
    "INSERT INTO category (catg_name, catg_caption, catg_caption_en, catg_hint, "
    "catg_own_category, catg_order, catg_expand) VALUES "
    "('Net', '网络', 'Network', 'net hint', 'Dev', 1, 1), "
    "('Lan', '局域网', 'LAN', 'lan hint', 'Net', 1, 1), "
    "('Wan', '广域网', 'WAN', 'wan hint', 'Lan', 1, 0), "
    "('Ser', '串口', 'Serial', 'ser hint', 'Dev', 2, NULL)",
    "INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES "
    "('MODE', 'Lan', 1), ('CMD3', 'Net', 2), ('MASK', 'Net', 3), ('WTX', 'Wan', 4), "
    "('BAUD', 'Ser', 5)",
    "INSERT INTO param (param_name, param_own_cmd, param_order, param_caption, "
    "param_caption_en, param_hint, param_type, param_optional, param_def) VALUES "
    "('MODE_combo', 'MODE', 1, '方式', 'Mode', 'mode hint', 'TcxComboBoxProperties', "
    "'STATIC,DHCP', 'DHCP'), "
    "('MODE_quoted', 'MODE', 2, '引号', 'Quoted', '', 'TcxComboBoxProperties', "
    "'\"a b\", c', 'zz'), "
    "('MODE_radio', 'MODE', 3, '单选', 'Radio', '', 'TcxRadioGroupProperties', 'a b', 'b'), "
    "('MODE_gap', 'MODE', 4, '空项', 'Gap', '', 'TcxRadioGroupProperties', 'a,,b', '1'), "
    "('CMD3_a', 'CMD3', 1, '甲', 'First', '', 'TcxTextEditProperties', NULL, '1'), "
    "('CMD3_b', 'CMD3', 2, '乙', 'Second', '', 'TcxTextEditProperties', NULL, ''), "
    "('CMD3_c', 'CMD3', 3, '丙', 'Third', '', 'TcxTextEditProperties', NULL, '3'), "
    "('MASK_v', 'MASK', 1, '掩码', 'Mask', '', 'TcxMaskEditProperties', NULL, 'x'), "
    "('WTX_v', 'WTX', 1, '发送', 'Send', '', 'TcxTextEditProperties', NULL, '0'), "
    "('BAUD_v', 'BAUD', 1, '波特率', 'Baud', '', 'TcxComboBoxProperties', '9600,115200', "
    "'115200')",
};

/// Opens an empty command database in the current home and fills it with the fixture.
inline void CreateFixtureDb() {
    TDmDatabase *db = CreateDmDatabase(QString());
    QVERIFY(db);
    {
        QSqlDatabase conn =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        conn.setDatabaseName(db->DbFile());
        QVERIFY2(conn.open(), qPrintable(conn.lastError().text()));
        for (const char *sql : cFixtureSql) {
            QSqlQuery q(conn);
            QVERIFY2(q.exec(QString::fromUtf8(sql)), qPrintable(q.lastError().text()));
        }
        conn.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

/// Runs SQL on the current command database through a connection of its own.
inline void ExecOnDb(const QString &ASql) {
    {
        QSqlDatabase conn =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exec"));
        conn.setDatabaseName(DmDatabase()->DbFile());
        QVERIFY(conn.open());
        QSqlQuery q(conn);
        QVERIFY2(q.exec(ASql), qPrintable(q.lastError().text()));
        conn.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("exec"));
}

/// A transceiver whose transport records the texts it would send; it keeps the current device
/// as the network transceiver does. Its timer runs too slowly to matter: tests tick by hand.
class TRecordingTrx : public TTrx {
public:
    static constexpr quint32 Hour = 3600 * 1000;
    TRecordingTrx() { SetQueueParams(Hour, 3); }
    struct TSent {
        TDevice *Dev;
        QString Text;
    };
    void DoSendStr(TDevice *ADev, const QString &AsStr) override { Sent.append({ADev, AsStr}); }
    TDevice *GetCurrentDev() override { return FCurrent; }
    void SetCurrentDev(TDevice *ADev) override { FCurrent = ADev; }

    TDevice *AddDevice(const QString &AIp, const QString &AMac, bool AbSelected = false) {
        TBinding b;
        b.IP = QStringLiteral("127.0.0.1");
        b.Port = 48899;
        b.PeerIP = AIp;
        b.PeerPort = 48899;
        TDevice *dev = Devices().AddEx(AIp, AMac, QStringLiteral("M"), QStringLiteral("1.0"), b);
        if (dev)
            dev->DbChecked = AbSelected;
        return dev;
    }
    /// Texts sent to one device, in order.
    QStringList SentTo(const TDevice *ADev) const {
        QStringList texts;
        for (const TSent &s : Sent)
            if (s.Dev == ADev)
                texts << s.Text;
        return texts;
    }
    QVector<TSent> Sent;

private:
    TDevice *FCurrent = nullptr;
};

/// Command words of the orders in a device's send queue, head first.
inline QStringList QueuedWords(TDevice *ADev) {
    QStringList words;
    for (TOrder *o : ADev->Queue()) {
        if (o->OrderClass == ocQueryOrder)
            words << static_cast<TQueryOrder *>(o)->sCmdWord();
        else if (o->OrderClass == ocSaveOrder)
            words << QStringLiteral("save:") + o->sToSendText();
    }
    return words;
}
