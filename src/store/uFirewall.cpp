/*
 * Decides whether a host firewall is active by asking the installed front-ends, ufw and firewalld,
 * for their state. IsFirewallOn gathers both answers through Ask and leaves the decision to
 * FirewallOnFromAnswers, which reads only the text.
 */
#include "uFirewall.h"
#include "uConsoleRun.h"
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

/// The front-ends live in sbin, which a normal user's PATH often lacks.
QString FindTool(const QString &AsName) {
    QString path = QStandardPaths::findExecutable(AsName);
    // When PATH lacks the tool, only the two sbin folders are searched.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(AsName, {"/usr/sbin", "/sbin"});
    return path;
}

QString Ask(const QString &AsTool, const QStringList &AArgs, int ATimeoutMs) {
    const QString path = FindTool(AsTool);
    // A tool that is not found gives the empty answer, which counts as not active.
    return path.isEmpty() ? QString() : RunConsole(path, AArgs, ATimeoutMs);
}

} // namespace

bool FirewallOnFromAnswers(const QString &AsUfw, const QString &AsFirewalld) {
    static const QRegularExpression ufwActive(QStringLiteral("^\\s*Status:\\s*active\\s*$"),
                                              QRegularExpression::MultilineOption);
    if (ufwActive.match(AsUfw).hasMatch())
        return true;
    return AsFirewalld.trimmed() == QLatin1String("running");
}

bool IsFirewallOn(int ATimeoutMs) {
    return FirewallOnFromAnswers(
        Ask(QStringLiteral("ufw"), {QStringLiteral("status")}, ATimeoutMs),
        Ask(QStringLiteral("firewall-cmd"), {QStringLiteral("--state")}, ATimeoutMs));
}
