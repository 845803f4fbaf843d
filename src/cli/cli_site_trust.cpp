// "trust": makes a certificate that does not verify the one a site accepts,
// after the user has compared its fingerprint with the server's own.

#include "cli_common.h"
#include "cli_site_common.h"

#include "ftp/tls_certificate.h"
#include "lang/string_table.h"
#include "platform/ini_file.h"
#include "settings/site_info.h"

namespace {

int RunTrust(const QStringList &args)
{
    const QString cmd = QStringLiteral("trust");
    const TCliArgs opts(args, {}, {});
    if (!opts.Ok())
        return CliUsageError(cmd, opts.Error());
    if (opts.Positional().size() != 2)
        return CliUsageError(cmd, QStringLiteral("expects a site name and a SHA-256 fingerprint"));
    const QString name = opts.Positional()[0];
    const QString missing = MissingSiteMessage(name);
    if (!missing.isEmpty())
        return CliError(missing);
    const QString fingerprint = NormalizeFingerprint(opts.Positional()[1]);
    if (fingerprint.isEmpty())
        return CliUsageError(cmd, QStringLiteral("a SHA-256 fingerprint is 32 bytes in hex, e.g. AB:CD:..."));
    TSiteInfo site;
    site.Load(name);
    // Only this key changes: the rest of the file stays as it is.
    TIniFile ini(site.IniFileName());
    ini.WriteString(QStringLiteral("options"), QStringLiteral("trustedcert"), fingerprint);
    if (!ini.SaveAlways())
        return CliError(CannotWrite(site.IniFileName()));
    CliOut(StrFormat(STR_CERTTRUSTED, {fingerprint, name}));
    return ExitOk;
}

const TCliRegistration trustCommand({
    QStringLiteral("trust"), QStringLiteral("NAME FINGERPRINT"),
    QStringLiteral("Trust a server certificate that does not verify, by its SHA-256 fingerprint."),
    QStringLiteral("The fingerprint is the one a refused connection printed (\"AB:CD:...\"; colons\n"
                   "optional). Compare it with the server's own before trusting it. From then on\n"
                   "the site accepts that certificate and no other (the site's \"trustedcert\" key)."),
    16, RunTrust});

} // namespace
