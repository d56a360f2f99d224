#pragma once
// One simulated module's AT behaviour, independent of the transport: its identity, its
// parameter values and the replies it gives. The network and serial sides of the simulator
// feed it requests and send back what it answers.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

/// A command the module knows: its word, its current parameter text ("v1,v2,...") and how
/// many parameters it has (0 for an action such as a restart, which answers a plain "+OK").
struct TrSimCommand {
    QString sCmd;
    QString sValues;
    int iParamCount = 0;
};
/// In command-database order.
using TSimCommandSet = QList<TrSimCommand>;

/// Reads every command of the command database with its parameters' defaults joined by commas
/// in parameter order. Empty with a reason in AsError when the file cannot be read.
TSimCommandSet LoadSimCommands(const QString &AsDbFile, QString &AsError);

/// Shows control characters and bytes above 126 readably ("\r", "\n", "\xC4") for logs.
QString SimPrintable(const QByteArray &AData);

struct TrSimBehaviour {
    bool bEcho = false;    ///< repeat the received command line before the reply
    int iDropFirst = 0;    ///< ignore this many AT requests before answering any
    bool bMuteAt = false;  ///< never answer AT commands (still answers the search)
    QStringList IgnoreSet; ///< commands whose set answers +OK but keeps the old value
    /// The address the search reply gives instead of the module's own (a module that lies
    /// about its address); empty: its own.
    QString sClaimIp;
    /// Module AIndex has the MAC iMacBase + AIndex + 1 (see SimMacBase).
    quint64 iMacBase = 0x025141560000ULL;
};

/// The MAC base of this run: --mac-base, else the environment's QAVSIM_MAC_BASE, else a
/// locally administered base with 24 random bits, so that two simulators never share MACs.
/// False with a reason when the given base is no unicast MAC or leaves no room for
/// AiCount modules.
bool SimMacBase(const QString &AsGiven, int AiCount, quint64 &ABase, QString &AsError);

class TSimModule {
public:
    TSimModule(const QString &AsIp, const QString &AsMac, const QString &AsName,
               const QString &AsVer, const TSimCommandSet &ACommands,
               const TrSimBehaviour &ABehaviour = TrSimBehaviour());

    const QString &Ip() const { return FsIp; }
    const QString &Mac() const { return FsMac; }
    const QString &Name() const { return FsName; }
    const QString &Version() const { return FsVer; }
    /// The version the search reply gives from now on (a new firmware's).
    void SetVersion(const QString &AsVer) { FsVer = AsVer; }

    /// "IP,MAC,NAME,VERSION" (IP as claimed, see TrSimBehaviour::sClaimIp)
    QByteArray SearchReply() const;

    /// The reply bytes to one AT request, or empty when the module stays silent (dropped,
    /// muted, or not an AT text):
    ///   "AT+CMD\r\n"        -> "\r\n+OK=values\r\n"
    ///   "AT+CMD=values\r\n" -> "\r\n+OK\r\n" (values stored)
    ///   VER, MAC, RELD, Z   -> the module's own answers
    ///   unknown command     -> "\r\n+ERR=-2\r\n"
    /// With echo on, the request line comes first. "AT+E=ON" / "AT+E=OFF" switch the echo.
    QByteArray Answer(const QByteArray &ARequest);

    /// A CAN status frame (AA 00 code value 55); successive calls walk a few codes with
    /// changing values.
    QByteArray NextCanStatusFrame();

    /// Current parameter text of a command word (upper case); empty when unknown.
    QString Value(const QString &AsCmd) const;
    bool Knows(const QString &AsCmd) const;
    int AtRequestCount() const { return FiAtRequests; }
    /// Called with the command word and the values whenever a set stores them.
    std::function<void(const QString &AsCmd, const QString &AsValues)> OnStored;
    bool Echo() const { return FBehaviour.bEcho; }

private:
    /// Reply to VER, MAC, LINKSTA, RELD (restores the defaults), Z, CFGTF and ENTM.
    QByteArray ModuleAction(const QString &AsWord, bool AbIsSet);

    QString FsIp, FsMac, FsName, FsVer;
    TSimCommandSet FValues;
    TSimCommandSet FDefaults;
    TrSimBehaviour FBehaviour;
    int FiAtRequests = 0;
    int FiCanStep = 0;
};

/// Module number AIndex (0-based) with the simulator's identity scheme: MAC the base + 1,
/// base + 2, ... (025141560001, 025141560002, ... with the base 025141560000), name
/// QAVSIM-01, QAVSIM-02, ..., version V1.0.0.
std::unique_ptr<TSimModule> MakeSimModule(int AIndex, const QString &AsIp,
                                          const TSimCommandSet &ACommands,
                                          const TrSimBehaviour &ABehaviour);
