#pragma once
// Text tests and edits used by the reply parser, and the bounded, printable forms in which
// texts from outside are shown. Exact and case-sensitive unless an argument says otherwise.

#include <QString>
#include <QStringList>

bool TextContains(const QString &AsText, const QString &AsSub);
QString RemoveText(const QString &AsText, const QString &AsSub);
QString RemoveTexts(const QString &AsText, const QStringList &ASubs);
bool CutPrefix(QString &AsText, const QString &AsPrefix, bool AbCut, bool AbIgnoreCase);
bool CutSuffix(QString &AsText, const QString &AsSuffix, bool AbCut, bool AbIgnoreCase);
/// Splits at ADelim and at runs of characters with codes 1..32; no quoting.
QStringList SplitText(const QString &AsText, QChar ADelim);
/// AsText with every control character (C0, DEL and C1) written as an escape: "\n", "\r",
/// "\t", else "\xHH". What a module or a peer sends can then neither add lines nor drive a
/// terminal, and shows as one row in a list. A backslash stays as it is, so values show as they
/// are.
QString PrintableText(const QString &AsText);
/// AsText when it has at most AiMax characters, else its first AiMax - 1 followed by "…", so a
/// cut never passes for the whole text (for fields shown in a list; logs use BoundedText).
QString ElidedText(const QString &AsText, qsizetype AiMax);

/// The most characters kept of a text that came from outside (an exception's message).
constexpr int cMaxOutsideText = 500;
/// AsText, or its first AiMax characters followed by " [... N more characters]".
QString BoundedText(const QString &AsText, qsizetype AiMax = cMaxOutsideText);
/// The text of the exception being handled (inside a catch block), bounded.
QString CurrentExceptionText();
