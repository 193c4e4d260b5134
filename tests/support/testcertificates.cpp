/*
 * Uses OpenSSL to build throwaway P-256 certificate authorities and the server certificates they
 * sign, writing each one as PEM files under a given folder. makeCertificate fills in one X.509
 * certificate (names, validity, extensions) and signs it with the issuer's key. write and
 * writeCertificate put a certificate and its key on disk. A TestAuthority owns its key and
 * certificate, and an intermediate also keeps the PEM of itself and the intermediates above it, so
 * that issue can append them to a leaf. ServiceCertificates makes the trusted and unknown roots,
 * an intermediate under trusted, and one leaf for each case a test serves.
 */
#include "testcertificates.h"

#include <QFile>
#include <QMap>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

KeyPointer newKey()
{
    // Each call makes a fresh key on the P-256 curve, and the returned pointer frees it with
    // EVP_PKEY_free.
    return {EVP_EC_gen("P-256"), EVP_PKEY_free};
}

// Adds one extension given in OpenSSL's configuration syntax, such as "critical,CA:TRUE". The
// context names the issuer, or the certificate itself when there is none, so that "hash" and
// "keyid" are computed from the right certificates. When the extension cannot be built, nothing is
// added.
void addExtension(X509* certificate, X509* issuer, int nid, const QString& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension =
        X509V3_EXT_conf_nid(nullptr, &context, nid, value.toLatin1().constData());
    if (extension) {
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

// Returns a new certificate that the caller frees with X509_free. With a null issuer the
// certificate names itself as issuer and gets no authority key identifier; issuerKey must then be
// the subject's own key, so that it signs itself.
X509* makeCertificate(const QString& commonName, EVP_PKEY* subjectKey, X509* issuer,
                      EVP_PKEY* issuerKey, const QStringList& altNames, int fromDays, int toDays,
                      bool authority)
{
    // One counter serves every certificate made in the process, so each certificate gets the next
    // number: 1001, 1002 and so on.
    static long serial = 1000;
    X509* certificate = X509_new();
    // The version field holds 2, which marks an X.509 v3 certificate; the extensions below need
    // v3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    // Both ends of validity are counted in days from now. fromDays -1 and toDays 30 give a window
    // from a day ago to 30 days ahead. -30 and -1 give a window that ended yesterday, which is the
    // `expired` case.
    X509_gmtime_adj(X509_getm_notBefore(certificate), long(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), long(toDays) * 86400);
    X509_set_pubkey(certificate, subjectKey);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("upgrader tests"), -1, -1, 0);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : subject);
    // An authority gets the critical CA flag and may sign certificates and revocation lists. A
    // leaf is marked as no CA and is limited to server authentication, and it carries the
    // alternative names only when some are given.
    if (authority) {
        addExtension(certificate, issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, issuer, NID_basic_constraints, "CA:FALSE");
        addExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
        if (!altNames.isEmpty())
            addExtension(certificate, issuer, NID_subject_alt_name, altNames.join(','));
    }
    addExtension(certificate, issuer, NID_subject_key_identifier, "hash");
    if (issuer)
        addExtension(certificate, issuer, NID_authority_key_identifier, "keyid");
    // Signed with SHA-256 by issuerKey. For a root or a self-signed leaf, that is the subject's
    // own key.
    X509_sign(certificate, issuerKey, EVP_sha256());
    return certificate;
}

// Reads the certificate as PEM text through a memory BIO. The QByteArray copies the bytes before
// BIO_free releases the buffer they live in.
QByteArray pem(X509* certificate)
{
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    const QByteArray text(data, int(size));
    BIO_free(out);
    return text;
}

// `certificate` in PEM, then `following` (more certificates in PEM) in one file.
void writeCertificate(const QString& path, X509* certificate, const QByteArray& following = {})
{
    QFile out(path);
    const QByteArray text = pem(certificate) + following;
    // Said here, or the test would fail later at a handshake with no hint why.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(out.errorString()));
}

// Writes <dir>/<stem>.pem, with `following` appended, and <dir>/<stem>-key.pem holding the private
// key with no cipher. Returns both paths.
TestAuthority::Issued write(const QString& dir, const QString& stem, X509* certificate,
                            EVP_PKEY* certificateKey, const QByteArray& following = {})
{
    TestAuthority::Issued issued{dir + "/" + stem + ".pem", dir + "/" + stem + "-key.pem"};
    writeCertificate(issued.certificate, certificate, following);
    BIO* out = BIO_new_file(QFile::encodeName(issued.key).constData(), "w");
    PEM_write_bio_PrivateKey(out, certificateKey, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(out);
    return issued;
}

} // namespace

TestAuthority::TestAuthority(const QString& dir, const QString& name) :
    TestAuthority(dir, name, nullptr)
{}

// With no issuer, the authority's certificate is signed by its own key. Otherwise the issuer's
// certificate and key sign it. Either way it is valid from a day ago for 365 days.
TestAuthority::TestAuthority(const QString& dir, const QString& name, const TestAuthority* issuer) :
    folder(dir), caName(QStringLiteral("Test Authority ") + name), key(newKey())
{
    cert.reset(makeCertificate(caName, key.get(), issuer ? issuer->cert.get() : nullptr,
                               issuer ? issuer->key.get() : key.get(), {}, -1, 365, true));
    caPath = dir + "/" + name + "-ca.pem";
    writeCertificate(caPath, cert.get());
    // An intermediate's chain is its own PEM followed by its issuer's chain. For root -> A -> B, B
    // holds B then A, and a root holds nothing.
    if (issuer)
        intermediatesPem = pem(cert.get()) + issuer->intermediatesPem;
}

// The intermediate shares this authority's folder, so its CA file lands beside the root's.
TestAuthority TestAuthority::intermediate(const QString& name) const
{
    return TestAuthority(folder, name, this);
}

// Each leaf gets a fresh key and is signed by this authority's key. The certificate is freed on
// return, after both files are written. With WithIntermediates, the chain PEM follows the leaf in
// the certificate file.
TestAuthority::Issued TestAuthority::issue(const QString& stem, const QString& commonName,
                                           const QStringList& altNames, int fromDays, int toDays,
                                           Chain chain) const
{
    KeyPointer leafKey = newKey();
    std::unique_ptr<X509, decltype(&X509_free)> leaf(
        makeCertificate(commonName, leafKey.get(), cert.get(), key.get(), altNames, fromDays,
                        toDays, false),
        X509_free);
    return write(folder, stem, leaf.get(), leafKey.get(),
                 chain == Chain::WithIntermediates ? intermediatesPem : QByteArray());
}

// The leaf signs itself with its own key and is valid from a day ago for 30 days. It has no
// issuer, so it carries no authority key identifier.
TestAuthority::Issued TestAuthority::selfSigned(const QString& dir, const QString& stem,
                                                const QString& commonName,
                                                const QStringList& altNames)
{
    KeyPointer leafKey = newKey();
    std::unique_ptr<X509, decltype(&X509_free)> leaf(
        makeCertificate(commonName, leafKey.get(), nullptr, leafKey.get(), altNames, -1, 30, false),
        X509_free);
    return write(dir, stem, leaf.get(), leafKey.get());
}

// Members are built in their declared order, which this list follows. The roots come before the
// leaves they sign, and trustedIntermediate comes before the two chain leaves. wrongName names
// only other.example, and expired ended a day ago.
ServiceCertificates::ServiceCertificates(const QString& dir) :
    trusted(dir, "trusted"),
    unknown(dir, "unknown"),
    good(trusted.issue("good", "127.0.0.1", {"IP:127.0.0.1", "DNS:localhost"})),
    wrongName(trusted.issue("wrong-name", "other.example", {"DNS:other.example"})),
    expired(trusted.issue("expired", "127.0.0.1", {"IP:127.0.0.1"}, -30, -1)),
    unknownAuthority(unknown.issue("unknown-authority", "127.0.0.1", {"IP:127.0.0.1"})),
    selfSigned(TestAuthority::selfSigned(dir, "self-signed", "127.0.0.1", {"IP:127.0.0.1"})),
    trustedIntermediate(trusted.intermediate("trusted-intermediate")),
    chainComplete(trustedIntermediate.issue("chain-complete", "127.0.0.1", {"IP:127.0.0.1"}, -1, 30,
                                            TestAuthority::Chain::WithIntermediates)),
    chainMissingIntermediate(
        trustedIntermediate.issue("chain-missing-intermediate", "127.0.0.1", {"IP:127.0.0.1"})),
    commonNameOnly(trusted.issue("common-name-only", "127.0.0.1", {"DNS:other.example"}))
{}

// The server's arguments pair a certificate file with its key file.
QStringList ServiceCertificates::serve(const TestAuthority::Issued& issued)
{
    return {"--cert", issued.certificate, "--key", issued.key};
}

QStringList ServiceCertificates::serve(const QString& name) const
{
    const QMap<QString, TestAuthority::Issued> byName{
        {"good", good},
        {"unknown-authority", unknownAuthority},
        {"self-signed", selfSigned},
        {"wrong-name", wrongName},
        {"expired", expired},
        {"chain-complete", chainComplete},
        {"chain-missing-intermediate", chainMissingIntermediate},
        {"common-name-only", commonNameOnly}};
    // An unknown name gives a default Issued with empty paths, so the result is --cert and --key
    // with empty values. "none" gives no arguments at all.
    return name == "none" ? QStringList() : serve(byName.value(name));
}
