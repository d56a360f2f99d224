#pragma once
// What both modes of qavcfg-cli share: exit statuses, output lines, usage errors, the options
// of the send queue and running get / set / dump on a found module.

#include "CliOrders.h"
#include "uWireText.h"
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdio>

class ISend;
class QCommandLineParser;
class TDevice;

inline constexpr int cExitOk = 0;
inline constexpr int cExitFailed = 1;
inline constexpr int cExitUsage = 2;

/// Help texts of the two modes, for usage errors.
inline constexpr const char *cNetworkHelp = "--help";
inline constexpr const char *cSerialHelp = "--serial DEVICE --help";

/// Writes ALine, its control characters escaped (PrintableText), and a line end, flushed at once
/// so scripts see output in order.
void PrintTo(FILE *AStream, const QString &ALine);
/// Writes AsText as it is (help texts, JSON) and a line end, flushed at once.
void PrintRawTo(FILE *AStream, const QString &AsText);
/// "qavcfg-cli: WHAT (see HELP)" on standard error; returns the usage exit status.
int UsageError(const QString &AsWhat, const char *AsHelp);
/// "qavcfg-cli: WHAT" on standard error; returns the failure exit status.
int Failure(const QString &AsWhat);
/// "WHAT FAILED REPLY", or "WHAT FAILED" when the module said nothing more.
QString FailedLine(const QString &AsWhat, const QString &AsReply);

/// Standard error carries the failures of the results; the core's progress notes (such as the
/// copy of the shipped command set into a fresh home) go there only with --verbose.
void ShowProgressNotes(bool AbVerbose);

/// Adds --version to AParser and parses AArgs into it. False when the program is done: a usage
/// error was reported or the help or the version was printed; AiExit holds the exit status then.
bool ParseCliArgs(QCommandLineParser &AParser, const QStringList &AArgs, const char *AsHelp,
                  int &AiExit);

/// The send queue and output settings both modes take.
struct TrCliRunOptions {
    int iIntervalMs = 1000;
    int iReSendNum = 3;
    bool bJson = false;
    bool bVerbose = false;
    /// The serial device, which names the module on it in the audit trail.
    QString sSerialDevice;
};

/// The module as the audit trail and apply name it: the address it answers from, or the
/// serial device.
QString CliModuleAddress(const TDevice *ADev, const TrCliRunOptions &AOpt);

/// Upper-case words of the command database's commands that carry a password (read once).
const QSet<QString> &CliSecretCommands();

struct TrAuditEntry;
/// Appends AEntry to the audit trail (passwords masked); a trail that cannot be written is
/// named on standard error (the write to the module stands).
void AppendCliAudit(const TrAuditEntry &AEntry);

/// Appends a write to ADev to the audit trail; one that cannot be written is named on standard
/// error (the write to the module stands).
void AuditCliWrite(const QString &AsSource, const TDevice *ADev, const TrCliRunOptions &AOpt,
                   const QString &AsCmd, const QString &AsOld, const QString &AsNew, bool AbOk,
                   const QString &AsWhy);

/// Chooses the home folder (--home) and loads Cfg.ini. A file that cannot be read is named in
/// a warning on standard error (its defaults are used). The values the mode takes from the file
/// (serial: AbSerial) are checked unless an option replaces them; a value that cannot be used
/// is named with the file, its section and key. Returns cExitOk, else the usage exit status.
int LoadCliSettings(const QCommandLineParser &AParser, bool AbSerial);

/// --bind: the local IPv4 addresses to search from (empty when not given). False with the
/// usage error in AsError.
bool ReadBindOption(const QCommandLineParser &AParser, QStringList &AAddrs, QString &AsError);

/// --interval and --resend over the values from Cfg.ini. False with the usage error in AsError.
bool ReadQueueOptions(const QCommandLineParser &AParser, TrCliRunOptions &AOpt, QString &AsError);

/// CMD or CMD=VALUES arguments (set: AbSet) as requests. False with the reason in AsError; also
/// when an argument holds characters above AMaxCode, which the line cannot carry (they would go
/// out as "?"): those characters are named.
bool ParseCliRequests(const QStringList &AArgs, bool AbSet, char32_t AMaxCode,
                      QList<TrCliRequest> &AReqs, QString &AsError);

/// get / set / dump on ADev through ATrx: builds its orders from the command database, runs the
/// requests (dump: every command) and prints the results. Returns the exit status.
int RunCliCommand(ISend *ATrx, TDevice *ADev, const QString &AsCommand, QList<TrCliRequest> AReqs,
                  const TrCliRunOptions &AOpt);
