/*
 * Makes a P-256 key pair and an X.509 certificate signed with that same key, then writes each as a
 * PEM file. The certificate's fields are filled in first, its extensions added next and the
 * signature made last, because the signature covers all of them. Owned OpenSSL objects sit in
 * unique_ptrs, so an early return frees what was made. The first failed check ends the work with a
 * text for the caller.
 */
#include "sim/pms/certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace pmssim {

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};

bool addExtension(X509* cert, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject. The "hash" value is worked out from the
    // subject's public key, so the key must be set before this runs.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    // X509_add_ext stores a copy, so ext still frees its own.
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool writePem(const std::string& path, bool privateKey, X509* cert, EVP_PKEY* key)
{
    std::unique_ptr<BIO, Free> out(BIO_new_file(path.c_str(), "w"));
    if (!out)
        return false;
    if (privateKey) {
        chmod(path.c_str(), 0600);
        return PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    }
    return PEM_write_bio_X509(out.get(), cert) == 1;
}

} // namespace

std::string makeSelfSigned(const std::string& certPath, const std::string& keyPath, const std::string& names)
{
    std::unique_ptr<EVP_PKEY, Free> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, Free> cert(X509_new());
    if (!key || !cert)
        return "cannot create a key pair";

    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return "no random serial number";
    // With the top bit clear the number stays below 2^63 and fits eight bytes as a non-negative
    // DER integer.
    serial[0] &= 0x7f;
    std::uint64_t number = 0;
    for (unsigned char b : serial)
        number = number << 8 | b;

    // Version numbers count from zero: 2 means v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), number);
    // Starts an hour ago, so a client whose clock is slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 90L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("keydesk pms-sim"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    // Its own root: trusted by naming the file as the CA file.
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign")
        || !addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash")
        || !addExtension(cert.get(), NID_subject_alt_name, names))
        return "bad certificate names: " + names;
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return "cannot sign the certificate";

    if (!writePem(keyPath, true, cert.get(), key.get()))
        return "cannot write " + keyPath;
    if (!writePem(certPath, false, cert.get(), key.get()))
        return "cannot write " + certPath;
    return {};
}

} // namespace pmssim
