#pragma once

// What the engine knows of a server's certificate, and the OpenSSL client
// context of a session.
//
// A certificate is identified by the SHA-256 digest of its DER form,
// written as 32 upper-case hex pairs joined by ":". That text is what the
// user is shown, what `siteward-cli trust` takes and what a site file keeps
// once the user trusts a certificate that does not verify.

#include <QDateTime>
#include <QString>

struct ssl_ctx_st;
struct ssl_st;

struct TMFtpCertificate
{
    QString Fingerprint;   // SHA-256, "AB:CD:..."; empty when the peer sent none
    QString Subject;
    QString Issuer;
    QDateTime NotBefore;   // UTC
    QDateTime NotAfter;    // UTC
    bool Verified = false; // chain to a trusted authority, name and dates all good
    QString Problem;       // why it did not verify (OpenSSL's words)
};

// The peer certificate of a connection whose handshake is done, with the
// outcome of the verification done during it.
TMFtpCertificate PeerCertificate(ssl_st *ssl);

// "ab cd.." / "abcd.." / "AB:CD:.." -> "AB:CD:..."; empty when the text is
// not 32 bytes of hex.
QString NormalizeFingerprint(const QString &text);

// A client context: TLS 1.2 (see the .cpp for why not 1.3), the system's trusted authorities,
// verification recorded but never fatal inside the handshake (the engine
// decides afterwards, so it can ask about a certificate that failed), and
// a client session cache that hands new sessions to newSession.
ssl_ctx_st *NewClientTlsContext();
