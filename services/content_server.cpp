#include "services/content_server.hpp"

#include "engine/prefs/preference_store.hpp"
#include "services/local_ca.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>

namespace {

// A path as one log line: percent-decoding can produce control characters.
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// Whether `path` is "/" followed by plain name segments: nothing that could climb out of the
// root or name something the packer never writes.
bool IsPlainPath(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
    return false;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment(path.data() + start, slash - start);
    if (segment.empty() || segment.front() == '.') return false;  // "", ".", "..", hidden files
    start = slash + 1;
  }
  return true;
}

// The SHA-256 of the open file `descriptor` as 64 hexadecimal digits; empty on a read error.
std::string HashFile(int descriptor) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  char buffer[64 * 1024];
  bool ok = true;
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  if (!ok) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

// Whether an If-None-Match header names `etag` (a quoted tag, a weak one, or "*").
bool MatchesEtag(const std::string& header, const std::string& etag) {
  if (header.find('*') != std::string::npos) return true;
  for (std::size_t start = 0; start < header.size();) {
    std::size_t comma = std::min(header.find(',', start), header.size());
    std::string tag = header.substr(start, comma - start);
    tag.erase(0, tag.find_first_not_of(" \t"));
    tag.erase(tag.find_last_not_of(" \t") + 1);
    if (tag.starts_with("W/")) tag.erase(0, 2);
    if (tag == etag) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

ContentServer::ContentServer(ContentServerOptions options) : options(std::move(options)) {}

ContentServer::~ContentServer() { Stop(); }

std::unique_ptr<ContentServer> ContentServer::Start(ContentServerOptions options, std::string& error) {
  std::unique_ptr<ContentServer> self(new ContentServer(std::move(options)));
  std::error_code failure;
  self->canonicalRoot = std::filesystem::canonical(self->options.root, failure);
  if (failure || !std::filesystem::is_directory(self->canonicalRoot, failure)) {
    error = "content server: " + self->options.root.string() + " is not a folder";
    return nullptr;
  }
  const auto files = EnsureLocalCertificate(self->options.tlsFolder, error);
  if (!files) return nullptr;
  self->caBundle = files->caCertificate;
  self->server = std::make_unique<BoundedHttpsServer>(files->certificate, files->privateKey, self->options.limits);
  if (!self->server->is_valid()) {
    error = "content server: cannot load the certificate " + files->certificate.string() + " with its key";
    return nullptr;
  }
  self->Route();
  self->port = self->server->ServeOnLoopback(self->options.port, self->listener, error);
  if (self->port <= 0) {
    error = "content server: " + error;
    return nullptr;
  }
  self->Log("content server: serving " + self->canonicalRoot.string() + " on " + self->BaseUrl());
  return self;
}

void ContentServer::Stop() {
  if (!listener.joinable()) return;
  server->stop();
  listener.join();
  Log("content server: stopped");
}

std::string ContentServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }

std::uint64_t ContentServer::BytesServed(const std::string& path) const {
  std::lock_guard lock(mutex);
  const auto found = served.find(path);
  return found == served.end() ? 0 : found->second;
}

void ContentServer::Count(const std::string& path, std::size_t bytes) {
  std::lock_guard lock(mutex);
  served[path] += bytes;
}

void ContentServer::Log(const std::string& line) const {
  if (options.log)
    options.log(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::filesystem::path ContentServer::Resolve(const std::string& requestPath) const {
  if (!IsPlainPath(requestPath)) return {};
  std::error_code error;
  // Links are followed, and what they reach must still lie under the root.
  const std::filesystem::path file = std::filesystem::canonical(canonicalRoot / requestPath.substr(1), error);
  if (error || !std::filesystem::is_regular_file(file, error)) return {};
  const auto [rootEnd, fileAt] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), file.begin(), file.end());
  return rootEnd == canonicalRoot.end() ? file : std::filesystem::path();
}

std::string ContentServer::DigestOf(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return {};
  {
    std::lock_guard lock(mutex);
    const auto known = digests.find(file);
    if (known != digests.end() && known->second.size == size && known->second.modified == modified) return known->second.sha256;
  }
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::string sha256 = HashFile(descriptor);
  ::close(descriptor);
  if (sha256.empty()) return {};
  std::lock_guard lock(mutex);
  digests[file] = {size, modified, sha256};
  return sha256;
}

void ContentServer::Route() {
  server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    Log("content server: " + request.method + " " + Printable(request.path) + " " + std::to_string(response.status));
  });
  server->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    const std::filesystem::path file = Resolve(request.path);
    const int descriptor = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      if (descriptor >= 0) ::close(descriptor);
      response.status = 404;
      response.set_content("not found\n", "text/plain");
      return;
    }
    // Quoted in place: g++ 12 at -O2 flags `"\"" + text` with a false -Wrestrict.
    std::string etag = DigestOf(file);
    etag.insert(etag.begin(), '"');
    etag.push_back('"');
    response.set_header("ETag", etag);
    response.set_header("Cache-Control", "no-cache");
    if (request.has_header("If-None-Match") && MatchesEtag(request.get_header_value("If-None-Match"), etag)) {
      ::close(descriptor);
      response.status = 304;
      return;
    }
    const std::size_t length = static_cast<std::size_t>(status.st_size);
    const std::string path = request.path;
    const std::size_t rate = options.bytesPerSecond;
    // The provider is asked for the whole file, or for each requested range; what it writes
    // is what the peer took, and is counted as served.
    // Pages and pictures a browser opens (the game's links) say what they are; the rest is data.
    const std::string extension = file.extension().string();
    const char* type = extension == ".html" ? "text/html; charset=utf-8"
                       : extension == ".png" ? "image/png"
                                             : "application/octet-stream";
    response.set_content_provider(
        length, type,
        [this, descriptor, path, rate](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          const std::size_t step = rate > 0 ? std::clamp<std::size_t>(rate / 10, 1, sizeof buffer) : sizeof buffer;
          const ssize_t got = ::pread(descriptor, buffer, std::min(wanted, step), static_cast<off_t>(offset));
          if (got <= 0 || !server->is_running() || !sink.write(buffer, static_cast<std::size_t>(got))) return false;
          Count(path, static_cast<std::size_t>(got));
          if (rate > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return true;
        },
        [descriptor](bool) { ::close(descriptor); });
  });
}

int ServeContent(ContentServerOptions options) {
  return ServeUntilStopSignal([&options](std::string& error) -> std::function<void()> {
    std::shared_ptr<ContentServer> server = ContentServer::Start(std::move(options), error);
    if (!server) return nullptr;
    std::fprintf(stderr, "content server: CA %s\n", server->CaBundle().c_str());
    return [server] { server->Stop(); };
  });
}

std::unique_ptr<ContentServer> StartEmbeddedContent(const std::filesystem::path& dataFolder,
                                                    const std::filesystem::path& root, std::string& caBundle,
                                                    std::string& error) {
  ContentServerOptions options;
  options.root = root;
  options.tlsFolder = dataFolder / "content" / "tls";
  options.limits.workers = 8;
  // The module's own log carries its side of every exchange; the service stays quiet.
  options.log = [](const std::string&) {};
  std::unique_ptr<ContentServer> server = ContentServer::Start(std::move(options), error);
  if (!server) return nullptr;
  if (caBundle.empty()) {
    caBundle = server->CaBundle().string();
    return server;
  }
  // The web client trusts one file: the authorities it trusted already, then ours.
  const std::filesystem::path combined = dataFolder / "content" / "trusted-ca.pem";
  std::ifstream current(caBundle, std::ios::binary), ours(server->CaBundle(), std::ios::binary);
  std::ofstream out(combined, std::ios::binary | std::ios::trunc);
  out << current.rdbuf() << "\n" << ours.rdbuf();
  if (!current || !ours || !out.flush()) {
    error = "content server: cannot write " + combined.string();
    return nullptr;
  }
  caBundle = combined.string();
  return server;
}

bool OfferContentAddress(engine::PreferenceStore& prefs, const std::filesystem::path& dataFolder, const std::string& address) {
  const std::filesystem::path remembered = dataFolder / "content" / "offered-address";
  std::string offered;
  std::getline(std::ifstream(remembered), offered);
  if (prefs.HasKey("facepaint_url") && (offered.empty() || prefs.GetString("facepaint_url") != offered)) return false;
  std::error_code error;
  std::filesystem::create_directories(remembered.parent_path(), error);
  std::ofstream(remembered, std::ios::trunc) << address << "\n";
  prefs.SetString("facepaint_url", address);
  return true;
}
