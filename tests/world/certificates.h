// A throwaway CA and one server certificate signed by it, made in memory at start.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

struct TestCertificates {
    X509Ptr ca{nullptr, &X509_free};
    KeyPtr ca_key{nullptr, &EVP_PKEY_free};
    X509Ptr server{nullptr, &X509_free};
    KeyPtr server_key{nullptr, &EVP_PKEY_free};
};

// The server certificate names every DNS name given, plus 127.0.0.1. Throws on an OpenSSL failure
// (test set-up has nothing sensible to go on with).
TestCertificates make_test_certificates(const std::vector<std::string>& dns_names);
std::string to_pem(X509* cert);
