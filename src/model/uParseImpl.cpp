#include "uParseImpl.h"

#include "uDevice.h"
#include "uGlobals.h"
#include "uTextUtil.h"

#include <algorithm>

namespace {

const QChar cQuote = QLatin1Char('"');
const QChar cComma = QLatin1Char(',');
const QString cCrLf = QStringLiteral("\r\n");

/// Blanks and control characters separate search reply items.
bool IsSeparatorCode(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

int SkipSeparators(const QString &AsText, int AIndex) {
    while (AIndex < AsText.size() && IsSeparatorCode(AsText.at(AIndex)))
        ++AIndex;
    return AIndex;
}

/// Replies are compared without their line ends. Every reply passes here several times: a
/// text without line ends is shared, not copied.
QString Stripped(const QString &AsText) {
    const auto lineEnd = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    if (std::none_of(AsText.cbegin(), AsText.cend(), lineEnd))
        return AsText;
    QString r = AsText;
    r.removeIf(lineEnd);
    return r;
}

QList<TOrder *> WaitingModeOrders(TDevice *ADev, const QString &AsText) {
    auto &queue = ADev->Queue();
    if (queue.empty())
        return {};
    TOrder *head = queue.front();
    if (!head || head->OrderStatus != osWaitResult)
        return {};

    const QString sent = Stripped(head->sToSendText());
    const QString received = Stripped(AsText);
    if (received == sent)
        return {}; // nothing but the module's echo of the command
    const QString reply = sent.isEmpty() ? received : RemoveTexts(received, {sent});
    // Any text from the device used to complete the waiting order; a stray line end, a search
    // reply or the echo of another command then took the place of the real reply, which in
    // turn completed the next command.
    if (!TMultiOrderParse::IsReplyShaped(reply))
        return {};
    head->sNewRcv = reply;
    return {head};
}

QList<TOrder *> EchoModeOrders(TDevice *ADev, const QString &AsText) {
    QList<TOrder *> result;
    TOrders &orders = ADev->Orders();
    for (const QString &line : TMultiOrderParse::SplitLines(AsText)) {
        if (line.isEmpty() || line == QStringLiteral("\r") || line == QStringLiteral("\n"))
            continue;
        // A reply line belongs to the order whose command the line before it echoed.
        const QString prior = Stripped(orders.sPriorRcv);
        if (!prior.isEmpty()) {
            for (int i = 0; i < orders.Count(); ++i) {
                TOrder *order = orders.Items(i);
                if (Stripped(order->sToSendText()) == prior) {
                    order->sNewRcv = line;
                    result << order;
                    break;
                }
            }
        }
        orders.sPriorRcv = line;
    }
    return result;
}

} // namespace

TDevice *TMultiOrderParse::AddNewDev(TDevices *ADevs, const QString &AsText,
                                     const TBinding &ABinding) {
    if (!ADevs)
        return nullptr;
    const QStringList items = ReadSearchItems(AsText);
    if (items.size() != 4)
        return nullptr;
    // A name or version of thousands of characters would be laid out again on every repaint
    // of the device list; the address and the MAC are checked by their form.
    auto field = [&items](int AIndex) { return ElidedText(items.at(AIndex), MaxFieldLength); };
    return ADevs->AddEx(items.at(0), field(1), field(2), field(3), ABinding);
}

QList<TOrder *> TMultiOrderParse::GetArrOrder(TDevice *ADev, const QString &AsText) {
    if (!ADev)
        return {};
    return gWaitModuleRespond ? WaitingModeOrders(ADev, AsText) : EchoModeOrders(ADev, AsText);
}

TOrderStatus TMultiOrderParse::GetQueryOrder(TQueryOrder *AOrder, TOdrParams &AParams,
                                             const QString &AsText) {
    QString values = AsText;
    TOrderStatus status = osFailure;
    if (CutPrefix(values, QStringLiteral("+OK="), true, true)) {
        values = Stripped(values);
        // The reply names no command: its number of values is what tells the reply of another
        // command apart. A command the database does not describe takes what comes.
        if (AParams.Count() == 0 || ReplyValueCount(values) == AParams.Count()) {
            AParams.SetsParamsQueried(values);
            status = osSuccess;
        }
    }
    if (AOrder)
        AOrder->OrderStatus = status;
    return status;
}

TOrderStatus TMultiOrderParse::GetSaveOrder(TSaveOrder *AOrder, const QString &AsText) {
    // "+OK" and nothing else: "+OK=values" answers a query, so it is not this order's reply.
    const TOrderStatus status =
        Stripped(AsText).trimmed().compare(QLatin1String("+OK"), Qt::CaseInsensitive) == 0
            ? osSuccess
            : osFailure;
    if (AOrder)
        AOrder->OrderStatus = status;
    return status;
}

TOrderStatus TMultiOrderParse::GetRawOrder(TRawOrder *AOrder, const QString &AsText) {
    const QString t = Stripped(AsText).trimmed();
    const TOrderStatus status = t.startsWith(QLatin1String("+ERR"), Qt::CaseInsensitive) ||
                                        t.startsWith(QLatin1String("ERR"), Qt::CaseInsensitive)
                                    ? osFailure
                                    : osSuccess;
    if (AOrder)
        AOrder->OrderStatus = status;
    return status;
}

bool TMultiOrderParse::IsReplyShaped(const QString &AsReply) {
    const QString t = Stripped(AsReply).trimmed();
    return t.startsWith(QLatin1String("+OK"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("+ERR"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("ERR"), Qt::CaseInsensitive);
}

int TMultiOrderParse::ReplyValueCount(const QString &AsValues) {
    // "+OK=" alone is one empty value, as a command with one parameter answers an empty one.
    return AsValues.isEmpty() ? 1 : int(SplitCommaText(AsValues).size());
}

QStringList TMultiOrderParse::ReadSearchItems(const QString &AsText) {
    // A NUL ends the reply: some modules pad their datagrams with zero bytes.
    const qsizetype nul = AsText.indexOf(QChar(0));
    const QString text = nul < 0 ? AsText : AsText.left(nul);
    const int n = int(text.size());

    QStringList items;
    int i = SkipSeparators(text, 0);
    while (i < n) {
        QString item;
        if (text.at(i) == cQuote) {
            ++i;
            while (i < n) {
                const QChar c = text.at(i);
                if (c == cQuote) {
                    if (i + 1 < n && text.at(i + 1) == cQuote) {
                        item += cQuote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += c;
                ++i;
            }
        } else {
            const int start = i;
            while (i < n && text.at(i) != cComma && text.at(i).unicode() > 32)
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;

        i = SkipSeparators(text, i);
        if (i < n && text.at(i) == cComma) {
            if (i + 1 == n)
                items << QString(); // a comma at the very end adds one empty item
            i = SkipSeparators(text, i + 1);
        }
    }
    return items;
}

QStringList TMultiOrderParse::SplitLines(const QString &AsText) {
    QStringList pieces;
    if (AsText.isEmpty())
        return pieces;
    qsizetype from = 0;
    qsizetype at;
    while ((at = AsText.indexOf(cCrLf, from)) >= 0) {
        pieces << AsText.mid(from, at - from);
        from = at + cCrLf.size();
    }
    pieces << AsText.mid(from);
    return pieces;
}
