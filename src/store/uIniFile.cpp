#include "uIniFile.h"

// The packaged header keeps its template bodies behind SI_IMPLEMENTATION; this is the only unit
// that includes it, so it instantiates them here instead of linking the shared library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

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

QStringList NamesInOrder(CSimpleIniA::TNamesDepend &ANames) {
    ANames.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList r;
    for (const auto &e : ANames)
        r << QString::fromUtf8(e.pItem);
    return r;
}

} // namespace

TIniFile::TIniFile(const QString &AFileName) : FFileName(AFileName), F(std::make_unique<TImpl>()) {
    QFile f(AFileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        FReadable = false;
        return;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        FReadable = false;
        return;
    }
    LoadData(data);
}

TIniFile::~TIniFile() = default;

void TIniFile::LoadData(const QByteArray &AData) {
    F->Ini.Reset();
    // A parse failure leaves whatever was understood; callers fall back to their defaults.
    F->Ini.LoadData(AData.constData(), size_t(AData.size()));
}

QByteArray TIniFile::ToData() const {
    std::string s;
    F->Ini.Save(s, false);
    return QByteArray::fromStdString(s);
}

void TIniFile::UpdateFile() const {
    if (!FReadable)
        throw EIniWriteError(FFileName,
                             QStringLiteral("the existing file could not be read, so it is kept"));
    const QByteArray data = ToData();
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EIniWriteError(FFileName, f.errorString());
    if (f.write(data) != data.size()) {
        const QString reason = f.errorString();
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

void TIniSettings::LoadFromFile(const QString &FileName) {
    const TIniFile ini(FileName);
    LoadSettings(&ini);
}

void TIniSettings::SaveToFile(const QString &FileName) const {
    TIniFile ini(FileName);
    SaveSettings(&ini);
    ini.UpdateFile();
}
