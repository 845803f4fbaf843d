/*
 * Makes test certificates with OpenSSL. The constructor creates a self-signed authority and writes
 * it as authority.pem in a temporary directory. make creates leaf certificates, either signed by
 * that authority or self-signed, writes the certificate and key as separate PEM files, and returns
 * their paths with the SHA-256 fingerprint. Authority owns the authority's key and certificate and
 * hands out serials from 2, because the authority itself takes 1. Trusted keeps one instance for
 * the process and points SSL_CERT_FILE at its authority.
 */
#include "support/test_certificate.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace {

// The caller owns the returned key and frees it with EVP_PKEY_free.
EVP_PKEY *newKey()
{
    return EVP_RSA_gen(2048);
}

// Builds the extension from OpenSSL configuration text, with issuer and subject in the context so
// that values such as "hash" can be derived. Text that fails to parse adds nothing, and
// X509_add_ext takes its own copy, so the extension is freed here.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

X509 *newCertificate(EVP_PKEY *key, const QString &cn, long serial, int fromDays, int toDays)
{
    X509 *cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Offsets are in days, converted to seconds: fromDays -1 gives a notBefore of now minus 86400
    // seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert), long(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), long(toDays) * 86400);
    // The issuer name is left for the callers to set.
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    const QByteArray text = cn.toUtf8();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("siteward test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(text.constData()), -1, -1, 0);
    return cert;
}

bool writePem(const QString &path, X509 *cert, EVP_PKEY *key)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!f)
        return false;
    // ok turns false if either write fails, and the file is closed in every case.
    bool ok = true;
    if (cert)
        ok = PEM_write_X509(f, cert) == 1;
    if (key)
        ok = ok && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    // Owner read-write, group and others read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return ok;
}

QString fingerprintOf(X509 *cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert, EVP_sha256(), digest, &length);
    // 32 digest bytes become 64 uppercase hex digits joined by colons.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex(':').toUpper());
}

} // namespace

struct TestCertificates::Authority
{
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    // Serial 1 is taken by the authority's own certificate.
    long serial = 2;
    ~Authority()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TestCertificates::TestCertificates()
    : m_dir(QStringLiteral("/tmp/siteward-certs-XXXXXX"))
    , m_authority(std::make_unique<Authority>())
{
    // Group and others may list and enter the directory, so other processes can read the files.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::ExeOther);
    m_authority->key = newKey();
    m_authority->cert = newCertificate(m_authority->key, QStringLiteral("siteward test authority"), 1, -1, 365);
    // Self-signed: the issuer is its own subject.
    X509_set_issuer_name(m_authority->cert, X509_get_subject_name(m_authority->cert));
    addExtension(m_authority->cert, m_authority->cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(m_authority->cert, m_authority->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(m_authority->cert, m_authority->cert, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field set before it.
    X509_sign(m_authority->cert, m_authority->key, EVP_sha256());
    writePem(authorityFile(), m_authority->cert, nullptr);
}

TestCertificates::~TestCertificates() = default;

QString TestCertificates::authorityFile() const
{
    return m_dir.path() + QStringLiteral("/authority.pem");
}

void TestCertificates::trustAuthorityForClient() const
{
    ::setenv("SSL_CERT_FILE", QFile::encodeName(authorityFile()).constData(), 1);
}

TestCertificates::Pair TestCertificates::make(const QString &fileBase, const QString &name, Kind kind,
                                              int fromDays, int toDays)
{
    EVP_PKEY *key = newKey();
    // Each certificate gets the next serial from the authority, self-signed ones included.
    X509 *cert = newCertificate(key, name, m_authority->serial++, fromDays, toDays);
    X509 *issuer = kind == Kind::SelfSigned ? cert : m_authority->cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    const bool ip = !QHostAddress(name).isNull();
    const QByteArray san = (ip ? QByteArray("IP:") : QByteArray("DNS:")) + name.toUtf8();
    addExtension(cert, issuer, NID_subject_alt_name, san.constData());
    addExtension(cert, issuer, NID_basic_constraints, "CA:FALSE");
    X509_sign(cert, kind == Kind::SelfSigned ? key : m_authority->key, EVP_sha256());
    Pair pair;
    pair.certFile = m_dir.path() + QLatin1Char('/') + fileBase + QStringLiteral(".crt");
    pair.keyFile = m_dir.path() + QLatin1Char('/') + fileBase + QStringLiteral(".key");
    writePem(pair.certFile, cert, nullptr);
    writePem(pair.keyFile, nullptr, key);
    pair.fingerprint = fingerprintOf(cert);
    // Only paths and the fingerprint leave this method; the certificate and key are freed.
    X509_free(cert);
    EVP_PKEY_free(key);
    return pair;
}

TestCertificates &TestCertificates::Trusted()
{
    // The local static is initialised once, even across threads, and is never deleted.
    static TestCertificates *trusted = [] {
        auto *certs = new TestCertificates; // lives as long as the process
        certs->trustAuthorityForClient();
        return certs;
    }();
    return *trusted;
}
