#include "uParseImpl.h"

#include "uDevice.h"
#include "uGlobals.h"
#include "uPublic.h"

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

/// Replies are compared without their line ends.
QString Stripped(const QString &AsText) {
    return RemoveTexts(AsText, {QStringLiteral("\r"), QStringLiteral("\n")});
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
    head->sNewRcv = sent.isEmpty() ? received : RemoveTexts(received, {sent});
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
    return ADevs->AddEx(items.at(0), items.at(1), items.at(2), items.at(3), ABinding);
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
        AParams.SetsParamsQueried(Stripped(values));
        status = osSuccess;
    }
    if (AOrder)
        AOrder->OrderStatus = status;
    return status;
}

TOrderStatus TMultiOrderParse::GetSaveOrder(TSaveOrder *AOrder, const QString &AsText) {
    QString reply = AsText;
    const TOrderStatus status =
        CutPrefix(reply, QStringLiteral("+OK"), false, true) ? osSuccess : osFailure;
    if (AOrder)
        AOrder->OrderStatus = status;
    return status;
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
