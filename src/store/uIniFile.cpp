#include "uIniFile.h"

// The packaged header keeps its template bodies behind SI_IMPLEMENTATION; this is the only unit
// that includes it, so it instantiates them here instead of linking the shared library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EIniWriteError::EIniWriteError(const QString &AFileName, const QString &AReason)
    : std::runtime_error(
          QStringLiteral("Cannot write file \"%1\": %2").arg(AFileName, AReason).toStdString()),
      FFileName(AFileName) {}

struct TIniFile::TImpl {
    CSimpleIniA Ini;
    TImpl() {
        Ini.SetUnicode(true);
        Ini.SetMultiKey(false);
        Ini.SetMultiLine(false);
        Ini.SetSpaces(false);
        Ini.SetQuotes(false);
    }
};

namespace {

QByteArray U8(const QString &A) {
    return A.toUtf8();
}

const QByteArray cBomUtf8("\xEF\xBB\xBF");
const QByteArray cBomUtf16LE("\xFF\xFE");
const QByteArray cBomUtf16BE("\xFE\xFF");

QString ErrnoText(int AErrno) {
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

/// What a file that is not a regular file is, for the reason text.
QString KindOf(mode_t AMode) {
    if (S_ISFIFO(AMode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(AMode) || S_ISBLK(AMode))
        return QStringLiteral("a device");
    if (S_ISDIR(AMode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(AMode))
        return QStringLiteral("a socket");
    return QStringLiteral("something else");
}

QStringList NamesInOrder(CSimpleIniA::TNamesDepend &ANames) {
    ANames.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList r;
    for (const auto &e : ANames)
        r << QString::fromUtf8(e.pItem);
    return r;
}

/// The INI text as the parser is given it.
/// - Byte-order marks inside the text (files joined together, an editor's left-over) go: a line
///   "\uFEFF[Search]" would not open its section, and a key whose name began with one would be
///   listed under the name without it, so a save merged it with that key.
/// - A line that opens a section but does not close it ("[AT" without "]") becomes a comment. The
///   parser skips such a line but files the keys after it under a section name that runs on into
///   them, and saving that name changed the file at every save. As a comment the line is kept as
///   written, and the keys after it stay in the section before it.
QByteArray ParserText(const QByteArray &AData) {
    QByteArray data = AData;
    data.replace(cBomUtf8, QByteArray());
    QByteArray r;
    r.reserve(data.size() + 16);
    qsizetype i = 0;
    while (i < data.size()) {
        qsizetype end = i;
        while (end < data.size() && data.at(end) != '\r' && data.at(end) != '\n')
            ++end;
        qsizetype first = i;
        while (first < end && (data.at(first) == ' ' || data.at(first) == '\t'))
            ++first;
        const QByteArrayView line(data.constData() + first, end - first);
        if (line.startsWith('[') && !line.contains(']')) {
            r.append(data.constData() + i, first - i);
            r.append(';');
            i = first;
        }
        // The line and its line ends as they stand.
        while (end < data.size() && (data.at(end) == '\r' || data.at(end) == '\n'))
            ++end;
        r.append(data.constData() + i, end - i);
        i = end;
    }
    return r;
}

} // namespace

TIniFile::TIniFile(const QString &AFileName) : FFileName(AFileName), F(std::make_unique<TImpl>()) {
    if (!AFileName.isEmpty())
        Read();
}

TIniFile::~TIniFile() = default;

namespace {

enum TFileRead { frRead, frMissing, frUnusable };

/// The bytes of AFileName when it is a regular file of at most AiMax bytes; the reason in
/// AsReason when it is unusable.
TFileRead ReadFileBytes(const QString &AFileName, qint64 AiMax, QByteArray &AData,
                        QString &AsReason) {
    // Non-blocking, so that a FIFO cannot hold the program before its type is known.
    const int fd = ::open(QFile::encodeName(AFileName).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return frMissing;
        AsReason = ErrnoText(errno);
        return frUnusable;
    }
    QString reason;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = QStringLiteral("it is %1, not a regular file").arg(KindOf(st.st_mode));
    } else if (st.st_size > AiMax) {
        reason = QStringLiteral("it is larger than 1 MiB");
    } else {
        // Read to the end, not to the size the file had: it may change meanwhile.
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = ErrnoText(errno);
                break;
            }
            if (n == 0)
                break;
            AData.append(buf, qsizetype(n));
            if (AData.size() > AiMax) {
                reason = QStringLiteral("it is larger than 1 MiB");
                break;
            }
        }
    }
    ::close(fd);
    AsReason = reason;
    return reason.isEmpty() ? frRead : frUnusable;
}

const char *const cNotText = "it is not text in UTF-8, or in UTF-16 with a byte-order mark";

} // namespace

void TIniFile::Read() {
    QByteArray data;
    QString reason;
    switch (ReadFileBytes(FFileName, MaxFileSize, data, reason)) {
    case frMissing:
        return;
    case frUnusable:
        Refuse(stUnusable, reason);
        return;
    case frRead:
        Decode(data);
        return;
    }
}

bool TIniFile::DecodeText(const QByteArray &AData, QString &AText, TEncoding &AEncoding) {
    TEncoding encoding = enUtf8;
    QStringConverter::Encoding converter = QStringConverter::Utf8;
    qsizetype bom = 0;
    if (AData.startsWith(cBomUtf8)) {
        encoding = enUtf8Bom;
        bom = cBomUtf8.size();
    } else if (AData.startsWith(cBomUtf16LE)) {
        encoding = enUtf16LE;
        converter = QStringConverter::Utf16LE;
        bom = cBomUtf16LE.size();
    } else if (AData.startsWith(cBomUtf16BE)) {
        encoding = enUtf16BE;
        converter = QStringConverter::Utf16BE;
        bom = cBomUtf16BE.size();
    }
    // Stateless: a sequence cut off at the end is an error too, not a pending state.
    QStringDecoder decoder(converter, QStringDecoder::Flag::Stateless);
    AText = decoder(QByteArrayView(AData).sliced(bom));
    AEncoding = encoding;
    return !decoder.hasError() && !AText.contains(QChar(0));
}

void TIniFile::Decode(const QByteArray &AData) {
    QString text;
    TEncoding encoding = enUtf8;
    if (!DecodeText(AData, text, encoding)) {
        Refuse(stBadContent, QLatin1String(cNotText));
        return;
    }
    FState = stRead;
    FEncoding = encoding;
    LoadData(text.toUtf8());
}

bool TIniFile::ReadText(const QString &AFileName, QString &AText, QString &AsWhy) {
    QByteArray data;
    switch (ReadFileBytes(AFileName, MaxFileSize, data, AsWhy)) {
    case frMissing:
        AsWhy = QStringLiteral("it does not exist");
        return false;
    case frUnusable:
        return false;
    case frRead:
        break;
    }
    TEncoding encoding = enUtf8;
    if (DecodeText(data, AText, encoding))
        return true;
    AsWhy = QLatin1String(cNotText);
    return false;
}

void TIniFile::Refuse(TState AState, const QString &AsReason) {
    FState = AState;
    FReason = AsReason;
}

QString TIniFile::Problem() const {
    switch (FState) {
    case stUnusable:
        return QStringLiteral("Cannot read \"%1\": %2; the defaults are used and the file is "
                              "left as it is")
            .arg(FFileName, FReason);
    case stBadContent:
        return QStringLiteral("Cannot read \"%1\": %2; the defaults are used, and the file is "
                              "kept as a .bad copy beside it when it is saved")
            .arg(FFileName, FReason);
    default:
        return QString();
    }
}

void TIniFile::LoadData(const QByteArray &AData) {
    F->Ini.Reset();
    // A parse failure leaves whatever was understood; callers fall back to their defaults.
    const QByteArray data = ParserText(AData);
    F->Ini.LoadData(data.constData(), size_t(data.size()));
}

QByteArray TIniFile::ToData() const {
    std::string s;
    F->Ini.Save(s, false);
    return QByteArray::fromStdString(s);
}

QByteArray TIniFile::Encoded(const QByteArray &AUtf8) const {
    switch (FEncoding) {
    case enUtf8:
        return AUtf8;
    case enUtf8Bom:
        return cBomUtf8 + AUtf8;
    case enUtf16LE:
        return cBomUtf16LE +
               QByteArray(QStringEncoder(QStringConverter::Utf16LE)(QString::fromUtf8(AUtf8)));
    case enUtf16BE:
        return cBomUtf16BE +
               QByteArray(QStringEncoder(QStringConverter::Utf16BE)(QString::fromUtf8(AUtf8)));
    }
    return AUtf8;
}

void TIniFile::KeepBadCopy() const {
    KeepBadCopyOf(FFileName);
}

QString KeepBadCopyOf(const QString &AsFileName) {
    for (int i = 1; i <= 100; ++i) {
        const QString name =
            AsFileName + (i == 1 ? QStringLiteral(".bad") : QStringLiteral(".bad.%1").arg(i));
        // A hard link keeps every byte without taking room on the disk, and never replaces an
        // existing file. Through a symbolic link it is the target whose content is kept.
        if (::linkat(AT_FDCWD, QFile::encodeName(AsFileName).constData(), AT_FDCWD,
                     QFile::encodeName(name).constData(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        // A filesystem without hard links: a copy, which does not replace a file either.
        QFile original(AsFileName);
        if (original.copy(name))
            return name;
        if (QFileInfo::exists(name))
            continue;
        throw EIniWriteError(AsFileName,
                             QStringLiteral("its unreadable content could not be kept as \"%1\" "
                                            "(%2), so it is not replaced")
                                 .arg(name, original.errorString()));
    }
    throw EIniWriteError(AsFileName, QStringLiteral("there are too many .bad copies of it already, "
                                                    "so it is not replaced"));
}

void TIniFile::UpdateFile() const {
    if (FState == stUnusable)
        throw EIniWriteError(
            FFileName,
            QStringLiteral("the existing file could not be read (%1), so it is kept").arg(FReason));
    const QByteArray data = Encoded(ToData());
    if (FState == stBadContent)
        KeepBadCopy();
    QSaveFile f(FFileName);
    // Unbuffered, so that a write error (a full disk) is seen by the write itself and the save
    // file refuses to commit; a buffered write fails only in the final flush, whose error the
    // commit does not look at, and the rename would then put an empty file in place.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EIniWriteError(FFileName, f.errorString());
    if (f.write(data) != data.size()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        throw EIniWriteError(FFileName, reason);
    }
    // The data must be on the disk before the rename makes it the file.
    if (::fsync(f.handle()) != 0) {
        const QString reason = ErrnoText(errno);
        f.cancelWriting();
        throw EIniWriteError(FFileName, reason);
    }
    if (!f.commit())
        throw EIniWriteError(FFileName, f.errorString());
}

bool TIniFile::SectionExists(const QString &ASection) const {
    return F->Ini.GetSection(U8(ASection).constData()) != nullptr;
}

bool TIniFile::ValueExists(const QString &ASection, const QString &AKey) const {
    return F->Ini.GetValue(U8(ASection).constData(), U8(AKey).constData(), nullptr) != nullptr;
}

QStringList TIniFile::Sections() const {
    CSimpleIniA::TNamesDepend names;
    F->Ini.GetAllSections(names);
    return NamesInOrder(names);
}

QStringList TIniFile::Keys(const QString &ASection) const {
    CSimpleIniA::TNamesDepend names;
    F->Ini.GetAllKeys(U8(ASection).constData(), names);
    return NamesInOrder(names);
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey,
                             const QString &ADefault) const {
    const char *v = F->Ini.GetValue(U8(ASection).constData(), U8(AKey).constData(), nullptr);
    return v ? QString::fromUtf8(v) : ADefault;
}

bool TIniFile::ParseInteger(const QString &AsText, int &AValue) {
    const QString s = AsText.trimmed();
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        // Hexadecimal is a 32-bit pattern: 0xFFFFFFFF reads as -1.
        const QStringView digits = QStringView(s).mid(2);
        if (digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
            }))
            return false;
        bool ok = false;
        const uint v = digits.toUInt(&ok, 16);
        if (!ok)
            return false;
        AValue = int(v);
        return true;
    }
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    if (!ok)
        return false;
    AValue = v;
    return true;
}

int TIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const {
    int v = ADefault;
    return ParseInteger(ReadString(ASection, AKey, QString()), v) ? v : ADefault;
}

bool TIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const {
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue) {
    // A raw line break would end the value and turn the rest into a stray line of the file.
    QString v = AValue;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    F->Ini.SetValue(U8(ASection).constData(), U8(AKey).constData(), U8(v).constData());
}

void TIniFile::WriteInteger(const QString &ASection, const QString &AKey, int AValue) {
    WriteString(ASection, AKey, QString::number(AValue));
}

void TIniFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue) {
    WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}
