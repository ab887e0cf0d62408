// A certificate authority of our own for local HTTPS: the reference leaderboard service and
// the test servers present a certificate for 127.0.0.1 and localhost that it signed, and the
// client trusts it through its CA bundle setting. Files only; any thread, one caller per folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct TlsFiles {
  std::filesystem::path caCertificate;  ///< ca.pem: what a client puts in its CA bundle
  std::filesystem::path certificate;    ///< server.pem
  std::filesystem::path privateKey;     ///< server.key, readable by the owner only
};

/// The files in `folder`, made on first use: a new CA and a server certificate for
/// IP 127.0.0.1 and DNS localhost (ECDSA P-256, valid ten years) signed by it. The CA's own
/// key is thrown away once it has signed, so nothing else can ever be issued under it. When
/// all three files are there they are reused as they are. On failure returns nothing and
/// sets `error` to one line.
std::optional<TlsFiles> EnsureLocalCertificate(const std::filesystem::path& folder, std::string& error);
