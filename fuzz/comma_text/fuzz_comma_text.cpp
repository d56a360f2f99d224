// Parameter values as comma text (a query reply's values, a value typed into the grid): split,
// joined back and split again.

#include "FuzzCommon.h"

#include "uParam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QString text = QString::fromUtf8(fuzz::Bytes(AData, ASize));
    const QStringList values = SplitCommaText(text);
    FUZZ_CHECK(values.isEmpty() == text.isEmpty());
    // Without quotes, a split is a plain cut at commas.
    if (!text.isEmpty() && !text.contains(QLatin1Char('"')))
        FUZZ_CHECK(values == text.split(QLatin1Char(',')));
    // Joining quotes what needs it, so the values come back unchanged.
    const QString joined = JoinCommaText(values);
    if (!values.isEmpty())
        FUZZ_CHECK(SplitCommaText(joined) == values);

    // The parameter list stores the values one per parameter and writes them out the same way.
    TOdrParams params;
    for (qsizetype i = 0; i < values.size(); ++i)
        params.Add();
    params.SetsParamsQueried(text);
    for (int i = 0; i < params.Count(); ++i)
        FUZZ_CHECK(params.Items(i)->sParamQueried == values.at(i));
    if (params.Count() > 0)
        FUZZ_CHECK(params.sParamsQueried() == joined);
    return 0;
}
