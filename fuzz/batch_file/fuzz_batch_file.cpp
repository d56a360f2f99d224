// A batch file's bytes: decoded under the encoding rule, read into the runner's rows, saved and
// read again.

#include "FuzzCommon.h"

#include "uBatchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray bytes = fuzz::Bytes(AData, ASize);
    const QString text = DecodeBatchBytes(bytes);
    // Without a byte-order mark every line end survives decoding, whatever the other bytes are.
    const bool bom = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
                     bytes.startsWith("\xFE\xFF");
    if (!bom) {
        FUZZ_CHECK(text.count(QLatin1Char('\n')) == bytes.count('\n'));
        FUZZ_CHECK(text.count(QLatin1Char('\r')) == bytes.count('\r'));
    }

    const TrBatchLoad load = ParseBatchText(text);
    FUZZ_CHECK(load.Rows.size() == cBatchRowCount);
    if (!load.Ok())
        return 0;

    // What was read is saved as the runner saves it and reads back the same.
    QByteArray saved;
    for (const TrBatchRow &row : load.Rows)
        saved += BatchRowFields(row).join('|') + "\r\n";
    const TrBatchLoad again = ParseBatchText(DecodeBatchBytes(saved));
    FUZZ_CHECK(again.Ok());
    FUZZ_CHECK(again.Rows == load.Rows);

    QList<TCommands> jobs;
    QString error;
    if (BatchJobs(load.Rows, jobs, error)) {
        for (const TCommands &job : jobs) {
            const QString sent = BatchSendText(job.Command, job.Hex, job.Enter);
            FUZZ_CHECK(!job.Enter || sent.endsWith(QLatin1String("\r\n")));
        }
    } else {
        FUZZ_CHECK(jobs.isEmpty() && !error.isEmpty());
    }
    return 0;
}
