/*
 * Builds an in-memory test PKI with OpenSSL. A self-signed CA is made on a fresh P-256 key. A
 * server certificate is then made on its own key, signed by the CA key, and names the given DNS
 * names plus 127.0.0.1. Every OpenSSL step passed to check throws std::runtime_error when it
 * fails. to_pem turns a certificate into PEM text.
 */
#include "world/certificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

KeyPtr make_key() {
    // The KeyPtr owns the new key and frees it with EVP_PKEY_free.
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both set so that "hash" and "keyid:always" can read the subject and
    // issuer keys; for the CA, both are the CA itself.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // X509_add_ext stores its own copy, which is why the local extension is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr make_cert(const std::string& common_name, EVP_PKEY* key, X509* issuer) {
    X509Ptr cert(X509_new(), &X509_free);
    check(cert != nullptr, "certificate");
    // Version value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial positive as a DER integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from one hour in the past until seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // With no issuer, the issuer name is the certificate's own subject, which makes it
    // self-signed.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

}  // namespace

TestCertificates make_test_certificates(const std::vector<std::string>& dns_names) {
    TestCertificates out;
    out.ca_key = make_key();
    out.ca = make_cert("Velmoran test CA", out.ca_key.get(), nullptr);
    // Extensions are added before X509_sign because the signature covers them.
    add_extension(out.ca.get(), out.ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(out.ca.get(), out.ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(out.ca.get(), out.ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(out.ca.get(), out.ca_key.get(), EVP_sha256()) > 0, "sign CA");

    out.server_key = make_key();
    out.server = make_cert("Velmoran test world", out.server_key.get(), out.ca.get());
    std::string san;
    for (const auto& n : dns_names) san += "DNS:" + n + ",";
    san += "IP:127.0.0.1";
    add_extension(out.server.get(), out.ca.get(), NID_subject_alt_name, san);
    add_extension(out.server.get(), out.ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(out.server.get(), out.ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(out.server.get(), out.ca.get(), NID_ext_key_usage, "serverAuth");
    // "keyid:always" needs the CA's subject key identifier, which was added to the CA above.
    add_extension(out.server.get(), out.ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(out.server.get(), out.ca_key.get(), EVP_sha256()) > 0, "sign server");
    return out;
}

std::string to_pem(X509* cert) {
    // BIO_get_mem_data points into the BIO's buffer; the returned string copies it before the BIO
    // is freed.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return {data, static_cast<std::size_t>(len)};
}
