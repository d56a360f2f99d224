// SplitText as the batch file, the search reply's address test and others use it. The first
// byte is the delimiter; the rest is the text (UTF-8).

#include "FuzzCommon.h"

#include "uAddress.h"
#include "uTextUtil.h"

namespace {

bool IsBlank(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    if (ASize == 0)
        return 0;
    const QChar delim = QLatin1Char(char(AData[0]));
    const QString text = QString::fromUtf8(fuzz::Bytes(AData + 1, ASize - 1));

    const QStringList items = SplitText(text, delim);
    for (const QString &item : items) {
        FUZZ_CHECK(!item.contains(delim) || IsBlank(delim));
        for (QChar c : item)
            FUZZ_CHECK(!IsBlank(c));
    }
    // Splitting is stable: the items joined by the delimiter split into the same items (when the
    // delimiter is no blank itself, which would make empty items vanish). A single empty item
    // joins to the empty text, which holds none: a delimiter followed only by blanks adds no
    // last item, one at the very end does.
    if (!IsBlank(delim) && !items.isEmpty() && items != QStringList{QString()})
        FUZZ_CHECK(SplitText(items.join(delim), delim) == items);
    // An address the test accepts has exactly four parts that read as bytes.
    if (IsIPv4Text(text)) {
        const QStringList parts = SplitText(text, QLatin1Char('.'));
        FUZZ_CHECK(parts.size() == 4);
    }
    IsMacText(text);
    return 0;
}
