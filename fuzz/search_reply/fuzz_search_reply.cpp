// A search reply datagram, as the UDP endpoint hands it to the search parser.

#include "FuzzCommon.h"

#include "uAddress.h"
#include "uDevice.h"
#include "uParam.h"
#include "uParseImpl.h"
#include "uUdpSvr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QString text = AsciiBytesToStr(fuzz::Bytes(AData, ASize));

    const QStringList items = TMultiOrderParse::ReadSearchItems(text);
    for (const QString &item : items)
        FUZZ_CHECK(!item.contains(QChar(0)));
    // What the reader took apart, written as comma text, reads back the same.
    if (!items.isEmpty())
        FUZZ_CHECK(TMultiOrderParse::ReadSearchItems(JoinCommaText(items)) == items);

    TDevices devs;
    TMultiOrderParse parser;
    const TBinding binding{QStringLiteral("127.0.0.1"), 48899, QStringLiteral("127.0.0.2"), 48899,
                           0};
    TDevice *dev = parser.AddNewDev(&devs, text, binding);
    if (!dev) {
        FUZZ_CHECK(devs.Count() == 0);
        return 0;
    }
    // Only a reply of four items with a valid address and MAC registers a device.
    FUZZ_CHECK(items.size() == 4);
    FUZZ_CHECK(devs.Count() == 1 && devs.Items(0) == dev);
    FUZZ_CHECK(IsIPv4Text(dev->DsIp));
    FUZZ_CHECK(IsMacText(dev->DsMac));
    FUZZ_CHECK(dev->DsIp == items.at(0) && dev->DsVer == items.at(3));
    FUZZ_CHECK(dev->BindPeerIP() == binding.PeerIP && dev->BindPeerPort() == binding.PeerPort);
    FUZZ_CHECK(devs.GetDevByPeer(binding) == dev);
    return 0;
}
