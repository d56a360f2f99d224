#pragma once
// qavcfg-cli upgrade MODULE... FILE and upgrade --all FILE: many modules upgraded from one
// server as a campaign (parallel limit, canaries, failure limit, settings saved, versions read
// back), one line per module as it ends, a live view on a terminal, JSON on request.

#include "uFwUpCampaign.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;

/// Modules between their start and the end of their transfer at once unless --parallel says.
inline constexpr int cFleetDefaultParallel = cFwUpDefaultParallel;

/// True when the upgrade command line asks for the campaign: several MODULEs, --all, or an
/// option only the campaign has.
bool IsFleetUpgrade(const QCommandLineParser &AParser, const QStringList &APositional);
/// Runs the campaign (APositional: "upgrade", the MODULEs, FILE); returns the exit status.
int RunFleetUpgrade(const QCommandLineParser &AParser, const QStringList &APositional);
/// "firmware FILE: type flag QV01, image of N bytes": what the check of the file found.
QString FirmwareFileLine(const TrFwFileCheck &ACheck, const QString &AsFile);
