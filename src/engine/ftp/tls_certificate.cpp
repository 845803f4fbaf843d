#include "ftp/tls_certificate.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

QString nameText(const X509_NAME *name)
{
    if (!name)
        return QString();
    BIO *bio = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    const QString text = QString::fromUtf8(data, size);
    BIO_free(bio);
    return text;
}

QDateTime timeOf(const ASN1_TIME *time)
{
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return QDateTime();
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString colonHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

} // namespace

TMFtpCertificate PeerCertificate(ssl_st *ssl)
{
    TMFtpCertificate info;
    if (!ssl)
        return info;
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (!cert) {
        info.Problem = QStringLiteral("the server sent no certificate");
        return info;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) == 1)
        info.Fingerprint = colonHex(QByteArray(reinterpret_cast<const char *>(digest), int(length)));
    info.Subject = nameText(X509_get_subject_name(cert));
    info.Issuer = nameText(X509_get_issuer_name(cert));
    info.NotBefore = timeOf(X509_get0_notBefore(cert));
    info.NotAfter = timeOf(X509_get0_notAfter(cert));
    X509_free(cert);
    const long result = SSL_get_verify_result(ssl);
    info.Verified = result == X509_V_OK;
    if (!info.Verified)
        info.Problem = QString::fromLatin1(X509_verify_cert_error_string(result));
    return info;
}

QString NormalizeFingerprint(const QString &text)
{
    QString hex;
    for (const QChar c : text) {
        if (c == u':' || c == u' ' || c == u'-')
            continue;
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return QString();
        hex += c;
    }
    if (hex.size() != 64)
        return QString();
    return colonHex(QByteArray::fromHex(hex.toLatin1()));
}

ssl_ctx_st *NewClientTlsContext()
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    // TLS 1.2 only. Every data connection must resume the control
    // connection's session (vsftpd and proftpd refuse it otherwise), and a
    // TLS 1.2 session can be resumed again and again; TLS 1.3 tickets are
    // good for one resumption each on servers with a session cache, and
    // some servers issue no new ones on data connections, so a session
    // would run out of them after two or three transfers.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    return context;
}
