#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

#include <memory>

using X509 = struct x509_st;
using EVP_PKEY = struct evp_pkey_st;

namespace kestrik::test {

// A self-signed certificate for 127.0.0.1 and localhost with its private key, made afresh
// each time a test needs one, so no key is kept anywhere. Trusted only where a test
// hands it to a session as its certificate authority.
class TestCertificate
{
public:
    TestCertificate();
    ~TestCertificate();

    TestCertificate(const TestCertificate &) = delete;
    TestCertificate &operator=(const TestCertificate &) = delete;

    [[nodiscard]] QSslCertificate certificate() const;
    [[nodiscard]] QSslKey key() const;

    // For OpenSSL-based servers; owned by this object.
    [[nodiscard]] X509 *x509() const noexcept { return m_certificate; }
    [[nodiscard]] EVP_PKEY *privateKey() const noexcept { return m_key; }

private:
    X509 *m_certificate = nullptr;
    EVP_PKEY *m_key = nullptr;
};

} // namespace kestrik::test
