// The device registry: registration from search replies, lookups, selection and grid captions.

#include "uDevice.h"

#include <QTest>

namespace {

// Three upper-case MACs that differ only in the last digit, so the look-ups and captions below can
// name them by position.
const QString cMac1 = QStringLiteral("ACCF23000001");
const QString cMac2 = QStringLiteral("ACCF23000002");
const QString cMac3 = QStringLiteral("ACCF23000003");

TBinding Binding(const QString &APeerIP, quint16 APeerPort, int AIndex = 0) {
    return TBinding{QStringLiteral("127.0.0.1"), 40000, APeerIP, APeerPort, AIndex};
}

TDevice *AddDev(TDevices &ADevs, const QString &AsMac, quint16 APeerPort = 48899) {
    return ADevs.AddEx(QStringLiteral("127.0.0.2"), AsMac, QStringLiteral("M"),
                       QStringLiteral("1.0"), Binding(QStringLiteral("127.0.0.2"), APeerPort));
}

// A selection caption is this head, a count part and the tail; devsRowCaption builds its expected
// text the same way.
const QString cDevsCaptionHead = QStringLiteral("Devices Selected number : ");
const QString cDevsCaptionTail =
    QStringLiteral(",Operation effect all selected devices.please reboot after operate");

} // namespace

class TstDevice : public QObject {
    Q_OBJECT

private slots:
    void addEx_data();
    void addEx();
    void newDeviceState();
    void bindingIsCopied();
    void macLookupIsExact();
    void peerLookup();
    void peerLookupFollowsRebinding();
    void indexOf();
    void selection();
    void rowNames();
    void devRowCaption();
    void devsRowCaption_data();
    void devsRowCaption();
    void clearEmptiesRegistry();
};

void TstDevice::addEx_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("storedMac");
    QTest::addColumn<QString>("storedName");
    // AddEx finds the MAC in either text argument, stores it in DsMac and puts the other text in
    // DsName; when both look like MACs, the given order is kept. A lower-case MAC is stored as
    // received, while a MAC with colons, a missing MAC, an IP part above 255 or an IP of three
    // parts is rejected.
    QTest::newRow("regular") << "10.0.0.7" << cMac1 << "QAV-M1" << true << cMac1 << "QAV-M1";
    QTest::newRow("MAC and name swapped") << "10.0.0.7"
                                          << "QAV-M1" << cMac1 << true << cMac1 << "QAV-M1";
    QTest::newRow("both MACs keeps order")
        << "10.0.0.7" << cMac1 << cMac2 << true << cMac1 << cMac2;
    QTest::newRow("lower-case MAC as received") << "10.0.0.7"
                                                << "accf23000001"
                                                << "QAV-M1" << true << "accf23000001"
                                                << "QAV-M1";
    QTest::newRow("no MAC at all") << "10.0.0.7"
                                   << "QAV-M1"
                                   << "1.0" << false << ""
                                   << "";
    QTest::newRow("bad IP") << "10.0.0.256" << cMac1 << "QAV-M1" << false << ""
                            << "";
    QTest::newRow("IP of three parts") << "10.0.7" << cMac1 << "QAV-M1" << false << ""
                                       << "";
    QTest::newRow("bad IP with swapped MAC") << "10.0.0"
                                             << "QAV-M1" << cMac1 << false << ""
                                             << "";
    QTest::newRow("MAC with colons") << "10.0.0.7"
                                     << "AC:CF:23:00:00:01"
                                     << "QAV-M1" << false << ""
                                     << "";
}

void TstDevice::addEx() {
    QFETCH(QString, ip);
    QFETCH(QString, mac);
    QFETCH(QString, name);
    QFETCH(bool, added);
    QFETCH(QString, storedMac);
    QFETCH(QString, storedName);
    TDevices devs;
    TDevice *dev = devs.AddEx(ip, mac, name, QStringLiteral("2.1"), TBinding{});
    // A rejected reply returns nullptr and registers nothing, so Count stays 0.
    QCOMPARE(dev != nullptr, added);
    QCOMPARE(devs.Count(), added ? 1 : 0);
    if (!added)
        return;
    // An accepted device points back to its registry and keeps the texts as given, apart from the
    // MAC and name choice.
    QCOMPARE(dev->Owner(), &devs);
    QCOMPARE(dev->DsIp, ip);
    QCOMPARE(dev->DsMac, storedMac);
    QCOMPARE(dev->DsName, storedName);
    QCOMPARE(dev->DsVer, QStringLiteral("2.1"));
}

// A blank device starts unselected, without orders or queued orders, with empty texts and binding,
// NotifyId -1 and PingReply already true.
void TstDevice::newDeviceState() {
    TDevices devs;
    TDevice *dev = devs.AddBlank();
    QCOMPARE(devs.Count(), 1);
    QCOMPARE(dev->Owner(), &devs);
    QVERIFY(!dev->DbChecked);
    QCOMPARE(dev->Orders().Count(), 0);
    QVERIFY(dev->Queue().empty());
    QVERIFY(dev->DsIp.isEmpty() && dev->DsMac.isEmpty() && dev->DsName.isEmpty() &&
            dev->DsVer.isEmpty());
    QCOMPARE(dev->NotifyId, -1);
    QVERIFY(dev->PingReply.load());
    QVERIFY(dev->BindIP().isEmpty() && dev->BindPeerIP().isEmpty());
    QCOMPARE(dev->BindPort(), quint16(0));
    QCOMPARE(dev->BindPeerPort(), quint16(0));
    QCOMPARE(dev->BindIndex(), 0);
}

void TstDevice::bindingIsCopied() {
    TDevices devs;
    TBinding binding{QStringLiteral("127.0.0.1"), 40001, QStringLiteral("127.0.0.9"), 48899, 2};
    TDevice *dev = devs.AddEx(QStringLiteral("127.0.0.9"), cMac1, QStringLiteral("M"),
                              QStringLiteral("1"), binding);
    QVERIFY(dev);
    // Later traffic on the binding changes its peer; the device keeps the reply's path.
    binding.PeerIP = QStringLiteral("127.0.0.3");
    binding.PeerPort = 5000;
    // Changing the caller's binding after AddEx leaves the device's values unchanged: it keeps
    // those of the reply it was registered from.
    QCOMPARE(dev->BindIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(dev->BindPort(), quint16(40001));
    QCOMPARE(dev->BindPeerIP(), QStringLiteral("127.0.0.9"));
    QCOMPARE(dev->BindPeerPort(), quint16(48899));
    QCOMPARE(dev->BindIndex(), 2);
}

// MAC look-up compares exact text: case matters, an empty MAC finds nothing, and of two devices
// with the same MAC the first registered is returned.
void TstDevice::macLookupIsExact() {
    TDevices devs;
    QCOMPARE(devs.GetDevByMac(cMac1), nullptr);
    TDevice *lower = AddDev(devs, QStringLiteral("accf23000001"));
    TDevice *first = AddDev(devs, cMac2);
    AddDev(devs, cMac2); // a module that answered twice is registered twice
    QCOMPARE(devs.Count(), 3);
    QCOMPARE(devs.GetDevByMac(QStringLiteral("accf23000001")), lower);
    // cMac1 differs from the stored lower-case MAC only in case, so it finds nothing.
    QCOMPARE(devs.GetDevByMac(cMac1), nullptr);
    QCOMPARE(devs.GetDevByMac(cMac2), first);
    QCOMPARE(devs.GetDevByMac(QString()), nullptr);
}

// Peer look-up matches peer IP and peer port only; the local IP, local port and index of the query
// binding play no part.
void TstDevice::peerLookup() {
    TDevices devs;
    TDevice *a = AddDev(devs, cMac1, 48899);
    TDevice *b = AddDev(devs, cMac2, 48900);
    AddDev(devs, cMac3, 48899); // same peer as a: the first registered wins

    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48899)), a);
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48900)), b);
    // Another local binding with the same sender is still the same device.
    QCOMPARE(devs.GetDevByPeer(
                 TBinding{QStringLiteral("127.0.0.5"), 1, QStringLiteral("127.0.0.2"), 48899, 4}),
             a);
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48901)), nullptr);
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.3"), 48899)), nullptr);
    // Address texts are compared as text.
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.02"), 48899)), nullptr);
}

void TstDevice::peerLookupFollowsRebinding() {
    // The look-ups are indexed; the answers must stay those of a scan in registry order when a
    // device other than the last one changes its peer, and after the registry was emptied.
    TDevices devs;
    TDevice *a = AddDev(devs, cMac1, 48899);
    TDevice *b = AddDev(devs, cMac2, 48900);
    TDevice *c = AddDev(devs, cMac3, 48899); // shares a's peer
    // a moves to port 48901, so c, registered later, is now the first device behind 48899.
    a->SetDBinding(Binding(QStringLiteral("127.0.0.2"), 48901));
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48899)), c);
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48901)), a);
    // With c behind 48900 too, b still wins there as the earlier device, and no device is left
    // behind 48899.
    c->SetDBinding(Binding(QStringLiteral("127.0.0.2"), 48900)); // now behind b
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48900)), b);
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48899)), nullptr);
    // A device without a peer (the serial one) is found by its empty peer, too.
    TDevice *blank = devs.AddBlank();
    // The query's peer is an empty IP with port 0, matching the blank device's empty binding.
    QCOMPARE(devs.GetDevByPeer(Binding(QString(), 0)), blank);

    devs.Clear();
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48901)), nullptr);
    // After Clear the old pointer is no longer in the registry, and the next device added starts
    // again at index 0.
    QCOMPARE(devs.IndexOf(a), -1);
    TDevice *d = AddDev(devs, cMac1, 48901);
    QCOMPARE(devs.GetDevByPeer(Binding(QStringLiteral("127.0.0.2"), 48901)), d);
    QCOMPARE(devs.IndexOf(d), 0);
}

// IndexOf gives the position in registration order; nullptr and a device of another registry give
// -1.
void TstDevice::indexOf() {
    TDevices devs;
    TDevice *a = AddDev(devs, cMac1);
    TDevice *b = devs.AddBlank();
    QCOMPARE(devs.IndexOf(a), 0);
    QCOMPARE(devs.IndexOf(b), 1);
    QCOMPARE(devs.IndexOf(nullptr), -1);
    TDevices other;
    QCOMPARE(devs.IndexOf(other.AddBlank()), -1);
}

// Selection follows DbChecked at the time of each call: GetSelectedItem(i) is the i-th checked
// device in registration order, and any index outside 0..SelectedCount()-1 gives nullptr.
void TstDevice::selection() {
    TDevices devs;
    QCOMPARE(devs.SelectedCount(), 0);
    QCOMPARE(devs.GetSelectedItem(0), nullptr);

    TDevice *a = AddDev(devs, cMac1);
    AddDev(devs, cMac2);
    TDevice *c = AddDev(devs, cMac3);
    a->DbChecked = true;
    c->DbChecked = true;
    QCOMPARE(devs.SelectedCount(), 2);
    QCOMPARE(devs.GetSelectedItem(0), a);
    QCOMPARE(devs.GetSelectedItem(1), c);
    QCOMPARE(devs.GetSelectedItem(devs.SelectedCount()), nullptr);
    QCOMPARE(devs.GetSelectedItem(-1), nullptr);

    // Unchecking a moves c to selected index 0 without any call on the registry.
    a->DbChecked = false;
    QCOMPARE(devs.SelectedCount(), 1);
    QCOMPARE(devs.GetSelectedItem(0), c);
    QCOMPARE(devs.GetSelectedItem(1), nullptr);
}

void TstDevice::rowNames() {
    // Both row names are fixed texts; the argument, even empty or nullptr, does not change them.
    QCOMPARE(TDevice::GetDevRowName(cMac1), QStringLiteral("cxGrid_Dev_Dev"));
    QCOMPARE(TDevice::GetDevRowName(QString()), QStringLiteral("cxGrid_Dev_Dev"));
    TDevices devs;
    QCOMPARE(TDevices::GetDevsRowName(&devs), QStringLiteral("cxGrid_Devs_SelectedCount"));
    QCOMPARE(TDevices::GetDevsRowName(nullptr), QStringLiteral("cxGrid_Devs_SelectedCount"));
}

void TstDevice::devRowCaption() {
    // The MAC appears between "[ " and " ]"; without a MAC the bracket part is left out.
    QCOMPARE(TDevice::GetDevRowCaption(cMac1),
             QStringLiteral("Params request from the device[ ACCF23000001 ] : "));
    QCOMPARE(TDevice::GetDevRowCaption(QString()),
             QStringLiteral("Params request from the device : "));
}

void TstDevice::devsRowCaption_data() {
    QTest::addColumn<QList<bool>>("checked");
    QTest::addColumn<QString>("countPart");
    // The count is followed by one blank; a single selected device adds " [ MAC ]", which gives
    // two blanks in a row, and two or more show only the first and last selected MACs joined by "
    // .. ". For example {true, false, true} selects ACCF23000001 and ACCF23000003, and with all
    // three checked ACCF23000002 is still not shown.
    QTest::newRow("none registered") << QList<bool>{} << "0 ";
    QTest::newRow("none selected") << QList<bool>{false, false} << "0 ";
    QTest::newRow("one selected") << QList<bool>{false, true, false} << "1  [ ACCF23000002 ]";
    QTest::newRow("two selected") << QList<bool>{true, false, true}
                                  << "2  [ ACCF23000001 .. ACCF23000003 ]";
    QTest::newRow("three selected")
        << QList<bool>{true, true, true} << "3  [ ACCF23000001 .. ACCF23000003 ]";
}

void TstDevice::devsRowCaption() {
    QFETCH(QList<bool>, checked);
    QFETCH(QString, countPart);
    TDevices devs;
    const QStringList macs{cMac1, cMac2, cMac3};
    // One device per flag, with the MACs in list order, so the row position picks the MAC.
    for (int i = 0; i < checked.size(); ++i)
        AddDev(devs, macs.at(i))->DbChecked = checked.at(i);
    QCOMPARE(TDevices::GetDevsRowCaption(&devs), cDevsCaptionHead + countPart + cDevsCaptionTail);
}

void TstDevice::clearEmptiesRegistry() {
    TDevices devs;
    TDevice *dev = AddDev(devs, cMac1);
    TQueryOrder *order = dev->Orders().AddQuery(QStringLiteral("E"));
    // Clear runs on a device whose queue holds one of its own orders; afterwards neither the
    // device nor its MAC can be found.
    dev->Queue().push_back(order);
    devs.Clear();
    QCOMPARE(devs.Count(), 0);
    QCOMPARE(devs.GetDevByMac(cMac1), nullptr);
    // A nullptr registry counts as no selected devices, giving the count part "0 ".
    QCOMPARE(TDevices::GetDevsRowCaption(nullptr), cDevsCaptionHead + "0 " + cDevsCaptionTail);
}

QTEST_GUILESS_MAIN(TstDevice)
#include "tst_device.moc"
