/*
 * Builds a self-signed P-256 certificate with OpenSSL and passes it and its key to Qt as PEM text.
 * The constructor fills in the fields and signs last, because the signature covers them. The
 * OpenSSL objects live until the destructor, while the Qt getters write a new copy on each call. A
 * failed require() throws with the name of the step.
 */
#include "testsupport/TestCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace kestrik::test {

namespace {

void require(bool ok, const char *what)
{
    if (!ok) {
        throw std::runtime_error(std::string("making the test certificate failed: ") + what);
    }
}

void addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Subject and issuer are the same certificate. The "hash" key identifier is computed from the
    // public key found through this context, so the key must be set before.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, value);
    // X509_add_ext stores a copy, so this one is freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

template<class Write>
QByteArray pem(Write write)
{
    BIO *bio = BIO_new(BIO_s_mem());
    require(bio != nullptr && write(bio) == 1, "PEM");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copies the bytes, since `data` points into memory that BIO_free releases.
    QByteArray out(data, qsizetype(size));
    BIO_free(bio);
    return out;
}

} // namespace

TestCertificate::TestCertificate()
{
    m_key = EVP_EC_gen("P-256");
    require(m_key != nullptr, "key");
    m_certificate = X509_new();
    require(m_certificate != nullptr, "certificate");
    // Versions count from zero: 2 means v3, which extensions need.
    X509_set_version(m_certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m_certificate), 1);
    // Valid from an hour ago, which allows for a clock slightly behind, until 172800 seconds (two
    // days) ahead.
    X509_gmtime_adj(X509_getm_notBefore(m_certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(m_certificate), 2 * 24 * 3600);
    X509_set_pubkey(m_certificate, m_key);
    X509_NAME *name = X509_get_subject_name(m_certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(m_certificate, name);
    addExtension(m_certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(m_certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(m_certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(m_certificate, NID_subject_key_identifier, "hash");
    require(X509_sign(m_certificate, m_key, EVP_sha256()) > 0, "signature");
}

TestCertificate::~TestCertificate()
{
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

QSslCertificate TestCertificate::certificate() const
{
    return QSslCertificate(pem([this](BIO *bio) { return PEM_write_bio_X509(bio, m_certificate); }));
}

QSslKey TestCertificate::key() const
{
    return QSslKey(pem([this](BIO *bio) {
                       return PEM_write_bio_PrivateKey(bio, m_key, nullptr, nullptr, 0, nullptr, nullptr);
                   }),
                   QSsl::Ec);
}

} // namespace kestrik::test
