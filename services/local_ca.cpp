/*
 * Makes a local certificate authority and one server certificate with OpenSSL and keeps them as
 * three PEM files. EnsureLocalCertificate returns a complete set untouched; otherwise it makes two
 * keys, has Issue sign the CA with its own key and the server certificate with the CA's, and
 * writes the files in a fixed order. The presence of all three files is what marks a set as
 * finished. The CA's key stays in memory and is freed on return.
 */
#include "services/local_ca.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

namespace {

// One deleter for four types: the pointer's type picks the release call. unique_ptr skips it for
// null, which matters for fclose, as that does not accept null.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(BIGNUM* number) const { BN_free(number); }
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;

// 315,360,000 seconds, which fits a 32-bit long. Leap days are not counted, so the end falls a few
// days short of ten calendar years.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

// Reports the earliest error in this thread's OpenSSL queue and drops the rest, so that a later
// failure does not show a stale one. With an empty queue the text stays "unknown error".
std::string OpenSslError(const std::string& what) {
  char detail[256] = "unknown error";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, detail, sizeof detail);
  ERR_clear_error();
  return what + ": " + detail;
}

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // The values "hash" and "keyid:always" are worked out from these two certificates: the first
  // from the subject's public key, the second from the issuer's subject key identifier. Both must
  // be in place before the extension is made.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not adding worked.
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `subjectKey` named `commonName`, signed by `issuerKey` (the issuer being
// `issuer`, or the certificate itself when that is null).
Certificate Issue(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority) {
  Certificate certificate(X509_new());
  std::unique_ptr<BIGNUM, Free> serial(BN_new());
  // Versions count from zero, so 2 means X.509 v3, the one that allows extensions. Validity starts
  // an hour back, so a client whose clock runs slightly behind still accepts the certificate. The
  // first call to fail ends the chain.
  if (!certificate || !serial || !BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) ||
      !X509_set_version(certificate.get(), 2) || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValiditySeconds) ||
      !X509_set_pubkey(certificate.get(), subjectKey) ||
      !X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0)) {
    return nullptr;
  }
  // For the self-signed CA this is the certificate itself, whose subject name must therefore be
  // set already.
  X509* signer = issuer ? issuer : certificate.get();
  if (!X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer))) return nullptr;
  // The CA may sign certificates and nothing else here may: the server certificate carries
  // CA:FALSE. Clients match the host against the subject alternative names, so both the IP address
  // and localhost must be listed; the common name alone does not do.
  const bool extended =
      authority ? AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                      AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                      AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash")
                : AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                      AddExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature") &&
                      AddExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth") &&
                      AddExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
                      AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers every field and extension set above; a later
  // change would invalidate it.
  if (!extended || !X509_sign(certificate.get(), issuerKey, EVP_sha256())) return nullptr;
  return certificate;
}

// Opens `path` for writing, created with `mode` (the key files are the owner's only).
std::unique_ptr<std::FILE, Free> Create(const std::filesystem::path& path, mode_t mode) {
  // The mode given here applies only to a newly created file, but it means that a new key file is
  // at no moment readable by others.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (descriptor < 0) return nullptr;
  ::fchmod(descriptor, mode);  // a file left from an earlier set keeps its old mode otherwise
  return std::unique_ptr<std::FILE, Free>(::fdopen(descriptor, "w"));
}

}  // namespace

std::optional<TlsFiles> EnsureLocalCertificate(const std::filesystem::path& folder, std::string& error) {
  TlsFiles files{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  std::error_code failure;
  // Only presence counts, not content or expiry. If one file is gone, say server.key, the whole
  // set is made again under a new CA, and clients that hold a copy of the old ca.pem need the new
  // one. A failed lookup counts as absent instead of throwing.
  if (std::filesystem::exists(files.caCertificate, failure) && std::filesystem::exists(files.certificate, failure) &&
      std::filesystem::exists(files.privateKey, failure)) {
    return files;
  }
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    error = "cannot create " + folder.string() + ": " + failure.message();
    return std::nullopt;
  }

  Key authorityKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  if (!authorityKey || !serverKey) {
    error = OpenSslError("cannot make a key");
    return std::nullopt;
  }
  Certificate authority = Issue(authorityKey.get(), "fanar local CA", nullptr, authorityKey.get(), true);
  Certificate server = authority ? Issue(serverKey.get(), "localhost", authority.get(), authorityKey.get(), false) : nullptr;
  // Covers both certificates, since a null authority leaves the server null too.
  if (!server) {
    error = OpenSslError("cannot issue the local certificates");
    return std::nullopt;
  }

  // The key goes first and the CA last: a run cut short leaves ca.pem missing, so the next
  // start makes everything again instead of reusing half a set.
  auto keyFile = Create(files.privateKey, 0600);
  auto certificateFile = Create(files.certificate, 0644);
  // No cipher is given, so the key is stored unencrypted and the file mode is its protection. The
  // flushes bring write errors such as a full disk to light here; the fclose in the deleter drops
  // its result.
  if (!keyFile || !PEM_write_PrivateKey(keyFile.get(), serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      std::fflush(keyFile.get()) != 0 || !certificateFile || !PEM_write_X509(certificateFile.get(), server.get()) ||
      std::fflush(certificateFile.get()) != 0) {
    error = "cannot write the server certificate in " + folder.string();
    return std::nullopt;
  }
  auto authorityFile = Create(files.caCertificate, 0644);
  if (!authorityFile || !PEM_write_X509(authorityFile.get(), authority.get()) || std::fflush(authorityFile.get()) != 0) {
    // A partly written ca.pem would count as present at the next start and complete the set, so it
    // is removed.
    std::filesystem::remove(files.caCertificate, failure);
    error = "cannot write " + files.caCertificate.string();
    return std::nullopt;
  }
  return files;
}
