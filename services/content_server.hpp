// The content service: serves a packed content folder (as `fanar bundle pack` lays it out:
// ROOT/Android/Android, the manifest, beside ROOT/Android/<bundle>) over HTTPS on 127.0.0.1
// with a certificate of the local CA. It is the face-paint camera's default content address
// when the module runs by itself, the peer of the download tests, and the
// `fanar content-server` command.
//
// A request path is only ever a name inside the root: it must be made of plain segments (no
// "..", ".", empty or hidden ones, no backslashes or NUL), and the file it names is opened
// beneath the root, links followed only while they stay under it, and must be a regular file
// whose name (the one the open reached) is plain too. Anything else is 404. Responses carry
// an ETag (the file's SHA-256, which is also the bundle's version hash), answer If-None-Match
// with 304 and a single byte range with 206 (416 when the file has none of it). Connections are read under the bounded server's deadlines
// and byte caps. Requests are served on the server's threads; Start, Stop and the accessors
// may be called from any thread.
#pragma once

#include "services/bounded_https_server.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <sys/stat.h>

namespace engine {
class PreferenceStore;
}

/// Whether a request path is only a name inside the root: "/" and plain segments (no "..",
/// ".", empty or hidden ones), without backslashes or NUL. Any thread.
bool IsPlainRequestPath(std::string_view path);

/// Whether an If-None-Match value holds for a file whose tag is `etag` (quoted): "*" on its
/// own, or a listed tag equal to it by weak comparison (a "W/" on either side is ignored).
/// A malformed list holds for nothing. Any thread.
bool IfNoneMatchHolds(std::string_view header, std::string_view etag);

/// What a Range value asks of a file of `length` bytes: one range of it (bytes first..last),
/// none it has (Unsatisfiable: a start at or past the end, or the last 0 bytes), or the whole
/// file: for another unit, a malformed value, or several ranges, which may be answered with
/// the whole file and are. Any thread.
struct ByteRange {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind;
  std::uint64_t first;
  std::uint64_t last;
};
ByteRange AnswerRange(std::string_view header, std::uint64_t length);

struct ContentServerOptions {
  /// The folder served; it must exist.
  std::filesystem::path root;
  /// Where the local CA and the server certificate are kept (made on first start).
  std::filesystem::path tlsFolder;
  /// TCP port on 127.0.0.1; 0 takes a free one.
  int port = 0;
  /// Bytes per second sent of each response body, to try the module on a slow network; 0 sends
  /// as fast as the connection takes them.
  std::size_t bytesPerSecond = 0;
  /// Deadlines, byte caps and worker threads of its connections.
  BoundedHttpsLimits limits;
  /// One line per request and the start line, from the server's threads; null for standard error.
  std::function<void(const std::string&)> log;
};

class ContentServer {
public:
  /// Loads or makes the certificate and starts listening; null with `error` set to one line
  /// when the root is not a folder, the certificate cannot be had or the port is taken.
  static std::unique_ptr<ContentServer> Start(ContentServerOptions options, std::string& error);
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  /// Stops accepting, lets running requests end and joins the server's threads.
  void Stop();
  int Port() const { return port; }
  /// "https://127.0.0.1:PORT/": a content address as the module takes it (trailing "/").
  std::string BaseUrl() const;
  /// The CA that signed the server's certificate: what a client's CA bundle must hold.
  const std::filesystem::path& CaBundle() const { return caBundle; }
  /// Body bytes sent so far for the request path `path` (e.g. "/Android/facepaintbundle").
  std::uint64_t BytesServed(const std::string& path) const;

private:
  struct Digest {
    std::uintmax_t size;
    std::int64_t modified;  // nanoseconds
    std::string sha256;
  };
  explicit ContentServer(ContentServerOptions options);
  void Route();
  void Log(const std::string& line) const;
  struct OpenedFile {
    int descriptor = -1;
    std::string path;  // the plain name, under the root, that the open reached
    struct stat status {};
  };
  /// The regular file beneath the root that `requestPath` names, open; descriptor -1 when
  /// it names none.
  OpenedFile Open(const std::string& requestPath) const;
  /// The SHA-256 of `file`, computed again only when its size or time changed; empty on failure.
  std::string DigestOf(const OpenedFile& file);
  void Count(const std::string& path, std::size_t bytes);

  ContentServerOptions options;
  std::filesystem::path canonicalRoot;
  int rootDescriptor = -1;
  std::filesystem::path caBundle;
  std::unique_ptr<BoundedHttpsServer> server;
  int port = 0;
  std::thread listener;
  mutable std::mutex mutex;  // guards digests and served
  std::map<std::string, Digest> digests;  // by the name under the root
  std::map<std::string, std::uint64_t> served;
};

/// `fanar content-server`: serves `options` until SIGINT or SIGTERM. Returns the exit status:
/// 0 once stopped, 1 when the service cannot start.
int ServeContent(ContentServerOptions options);

/// Starts the service that a module run by itself takes its face-paint content from: `root`
/// (the sample packed at build time) on a free port, with the local CA in
/// `dataFolder`/content/tls. `caBundle`, the CA file that the module's web requests trust
/// (empty for the system's), becomes one that also holds the service's CA
/// (`dataFolder`/content/trusted-ca.pem, unless it was empty). Its only client is the module in
/// the same process, so one event-loop thread and two workers serve it, started (and the
/// certificate loaded) with the first connection. Null with `error` set to one
/// line when it cannot start.
std::unique_ptr<ContentServer> StartEmbeddedContent(const std::filesystem::path& dataFolder,
                                                    const std::filesystem::path& root, std::string& caBundle,
                                                    std::string& error);

/// What the stand-in host does with the embedded service's `address` (headless at start, the
/// host screen when the face-paint experience is chosen): writes it into "facepaint_url" when
/// the host has stored no address, or when the stored one is the address offered by an
/// earlier run (a port of its own that has gone), remembered in `dataFolder`/content/offered-address.
/// An address the host stored itself, the empty one included, is left as it is. Returns
/// whether it wrote. Main thread (the preference store's).
bool OfferContentAddress(engine::PreferenceStore& prefs, const std::filesystem::path& dataFolder, const std::string& address);
