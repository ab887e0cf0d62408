/*
 * Turns a content bundle into a checked map from bundle name to hash and size, and turns such a
 * map back into bundle bytes. Reading goes in stages: the entry's text is size-limited, its
 * nesting is measured without building a value, and only then is it parsed and each listing
 * checked. The result is all or nothing, so one bad listing rejects the whole manifest. Writing
 * produces the same JSON shape that reading accepts, packed as a one-entry zip.
 */
#include "engine/content/bundle_manifest.hpp"

#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace engine {
namespace {

// Follows a JSON text's nesting without building anything and stops at the first level past
// `limit`, so that a text of nothing but brackets is refused at once.
class DepthCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
  explicit DepthCheck(int limit) : limit(limit) {}
  bool TooDeep() const { return tooDeep; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return Enter(); }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_object() override { return --depth, true; }
  bool end_array() override { return --depth, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
  // Returning false makes the parser stop, so tooDeep keeps its value: no later Enter can
  // overwrite it. With a limit of 8, the eighth nested bracket passes and the ninth ends the
  // parse.
  bool Enter() {
    tooDeep = ++depth > limit;
    return !tooDeep;
  }

  int limit;
  int depth = 0;
  bool tooDeep = false;
};

}  // namespace

bool IsVersionHash(std::string_view text) {
  return text.size() == 64 &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives its high half first, then its low half: 0xAF becomes "af". SHA-256 has 32
  // bytes, hence 64 digits.
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

std::optional<BundleManifest> BundleManifest::Read(ContentBundle& bundle) {
  const auto fail = [&](const std::string& why) {
    Log::Error("bundle manifest " + bundle.Name() + ": " + why);
    return std::nullopt;
  };
  if (!bundle.Contains(entryName)) return fail("no manifest.json: not a bundle manifest of ours");
  const std::optional<std::string> text = bundle.LoadText(entryName, maximumBytes);
  if (!text) return std::nullopt;  // the bundle said why
  DepthCheck depth(maximumDepth);
  // The result is ignored on purpose: this pass judges depth only. Malformed text goes on to the
  // parse below, which yields a discarded value instead of throwing and so fails the is_object
  // test.
  nlohmann::json::sax_parse(*text, &depth);
  if (depth.TooDeep()) return fail("manifest.json nests deeper than " + std::to_string(maximumDepth) + " levels");
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  // The order matters: value() throws on anything but an object, and the const operator[] needs a
  // key that exists, so is_object and contains come first.
  if (!document.is_object() || document.value("format", "") != "fanar-bundle-manifest" ||
      document.value("version", 0) != 1 || !document.contains("bundles") || !document["bundles"].is_object())
    return fail("not a version 1 bundle manifest");
  BundleManifest manifest;
  for (const auto& [name, listed] : document["bundles"].items()) {
    // A missing size reads as null, and a negative or fractional one is not unsigned, so each of
    // these is refused here before get converts it.
    if (!listed.is_object() || !listed.contains("hash") || !listed["hash"].is_string() ||
        !IsVersionHash(listed["hash"].get<std::string>()) || !listed.value("size", nlohmann::json()).is_number_unsigned())
      return fail("bundle \"" + name + "\" has no valid hash and size");
    manifest.entries[name] = {listed["hash"].get<std::string>(), listed["size"].get<std::uint64_t>()};
  }
  return manifest;
}

std::vector<std::uint8_t> BundleManifest::Encode(const std::map<std::string, Entry>& entries) {
  // "bundles" starts as an empty object, so that an empty map is written as {} and not left out,
  // which Read would refuse.
  nlohmann::json document{{"format", "fanar-bundle-manifest"}, {"version", 1}, {"bundles", nlohmann::json::object()}};
  for (const auto& [name, entry] : entries) document["bundles"][name] = {{"hash", entry.hash}, {"size", entry.size}};
  const std::string text = document.dump(2) + "\n";

  return BuildZip({{entryName, std::vector<std::uint8_t>(text.begin(), text.end())}});
}

std::string BundleManifest::GetAssetBundleHash(const std::string& name) const {
  const auto found = entries.find(name);
  return found == entries.end() ? std::string() : found->second.hash;
}

std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries) names.push_back(name);
  return names;
}

}  // namespace engine
