/*
 * Lists the keys of section Search with the checks that Problems applies to them.
 */
#include "uIniSearch.h"

TIniSearch gIniSearch;

QString DefaultSearchWord() {
    return QStringLiteral("QAV-SEARCH");
}

const QList<TIniSearch::TField> &TIniSearch::Fields() {
    // An empty Word or a Port outside 1..65535 still loads as written; only Problems or ProblemOf
    // reports it.
    static const QList<TField> fields{
        TField::Text("Word", &TIniSearch::SearchWord).NotEmpty(),
        TField::Number("Port", &TIniSearch::SearchPort, {1, 65535}),
        TField::Text("Target", &TIniSearch::SearchTarget),
    };
    return fields;
}
