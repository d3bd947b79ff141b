/*
 * Builds a throw-away P-256 key and a self-signed certificate in memory, then writes both as PEM
 * files and returns their paths. The certificate's fields and extensions are filled in before
 * signing, because the signature covers them. A failed key, certificate, extension, signing or
 * file step ends in std::runtime_error, and the smart pointers release the OpenSSL objects.
 */
#include "tests/support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace kwillo::test {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};

// The callback must return 1 for success, as OpenSSL's PEM writers do. The file is closed before
// the exception is thrown.
void write_pem(const std::string& path, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f && write(f) == 1;
  if (f) std::fclose(f);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace

TestCertificate write_test_certificate(const QString& dir) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, CertFree> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot create a test key");
  X509* x = cert.get();
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  unsigned int serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The mask clears the top bit, so the serial is not negative even where long has 32 bits:
  // 0xFFFFFFFF becomes 0x7FFFFFFF.
  ASN1_INTEGER_set(X509_get_serialNumber(x), long(serial & 0x7FFFFFFF));
  // Starting an hour in the past tolerates a small clock difference.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("cannot build a certificate extension");
    // X509_add_ext stores a copy, so ext must still be freed here.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(x, key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");

  const QDir folder(dir);
  TestCertificate out{folder.filePath(QStringLiteral("cert.pem")).toStdString(),
                      folder.filePath(QStringLiteral("key.pem")).toStdString()};
  write_pem(out.cert_file, [x](FILE* f) { return PEM_write_X509(f, x); });
  // No cipher is given, so the key is written without a passphrase.
  write_pem(out.key_file, [&key](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

}  // namespace kwillo::test
