/*
 * Packs a folder into a zip bundle with a manifest, lists a bundle, and checks a face-paint source
 * folder. Packing and linting both start from the sorted path list of SourceFiles, so they see the
 * same files. Packing reads everything into memory and merges the existing manifest before it
 * writes. Linting writes its findings to a stream and counts the errors. RunBundleCommand parses
 * the arguments and turns each result into an exit status.
 */
#include "tools/bundle_packer.hpp"

#include "engine/content/bundle_manifest.hpp"
#include "engine/content/content_bundle.hpp"
#include "engine/content/content_bundle_manager.hpp"
#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"
#include "facepaint/bundle_layout.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>

namespace {

using engine::Log;

// Nothing means that the file could not be opened; an empty file gives an empty vector, so callers
// must test the optional and not the size.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the state is tested only afterwards. A failed open
  // ends up in the same test, because writing to an unopened stream leaves it failed.
  file.close();
  if (!file) Log::Error("bundle: cannot write " + path.string());
  return static_cast<bool>(file);
}

// `text` as it may be printed on a terminal: control characters (C0, DEL, and C1 spelled in
// UTF-8) and the backslash written as escapes, so that a name cannot forge a line or steer
// the terminal.
std::string Printable(std::string_view text) {
  std::string printable;
  // Writes one byte as a backslash, an x and two hex digits: 0x1B becomes \x1b.
  const auto escape = [&](unsigned char c) {
    static constexpr char digits[] = "0123456789abcdef";
    printable += "\\x";
    printable += digits[c >> 4];
    printable += digits[c & 0xF];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // At the last byte there is no next one and 0 stands in for it, so a lone 0xC2 at the end is
    // copied as it is.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // Doubling the backslash keeps the output unambiguous: a name that really holds a backslash
    // and an n prints differently from one that holds a line break.
    if (c == '\\') {
      printable += "\\\\";
    } else if (c == '\n') {
      printable += "\\n";
    } else if (c == '\t') {
      printable += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F are the byte pairs C2 80 to C2 9F in UTF-8. Both bytes are escaped and
      // the second is skipped, so C2 9B prints as \xc2\x9b.
      escape(c);
      escape(next);
      ++i;
    } else {
      printable += static_cast<char>(c);
    }
  }
  return printable;
}

// Regular files under `source` as sorted "/"-separated relative paths; symbolic links are
// neither followed nor packed, so a bundle holds only what lies inside the folder. Nothing,
// with `why` set to one line, when the folder cannot be read (a path too long included).
std::optional<std::vector<std::string>> SourceFiles(const std::filesystem::path& source, std::string& why) {
  // The error_code overloads report trouble as a value where the plain ones would throw.
  std::error_code error;
  if (!std::filesystem::is_directory(source, error)) {
    why = source.string() + " is not a folder";
    return std::nullopt;
  }
  std::vector<std::string> paths;
  // is_regular_file looks through a link at its target, so a link to a file would pass; that is
  // why is_symlink is asked as well.
  for (auto it = std::filesystem::recursive_directory_iterator(source, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file(error) && !it->is_symlink(error))
      paths.push_back(it->path().lexically_relative(source).generic_string());
  // A failed increment also ends the walk, so the error has to be looked at here to tell a broken
  // walk from a finished one.
  if (error) {
    why = "cannot read " + source.string() + ": " + error.message();
    return std::nullopt;
  }
  // The order in which a directory is walked is unspecified; sorting makes the bundle's bytes
  // independent of it.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The lambda takes an unsigned char because tolower is undefined for negative values, which bytes
// above 0x7F can be as plain char.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// Nothing is written until the name is accepted, each source file is read, the zip is built and
// any manifest already there is understood. A failure before that point leaves at most a new,
// empty platform folder behind.
bool PackBundle(const std::filesystem::path& source, const std::filesystem::path& out, const std::string& bundleName) {
  // The check wants a name together with a hash, and the real hash is not known yet. The filler
  // has the 64 characters of a SHA-256 in hex, so the answer concerns the name.
  if (!engine::BundleCache::IsValidKey(bundleName, std::string(64, '0'))) {
    Log::Error("bundle: \"" + bundleName + "\" is not a usable bundle name (letters, digits, '.', '_', '-')");
    return false;
  }
  std::string why;
  const std::optional<std::vector<std::string>> paths = SourceFiles(source, why);
  if (!paths) {
    Log::Error("bundle: " + why);
    return false;
  }
  std::vector<engine::ZipEntry> entries;
  for (const std::string& path : *paths) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadFile(source / path);
    if (!bytes) {
      Log::Error("bundle: cannot read " + (source / path).string());
      return false;
    }
    entries.push_back({path, std::move(*bytes)});
  }
  const std::vector<std::uint8_t> bundle = engine::BuildZip(entries);
  const std::string platform = engine::ContentBundleManager::PlatformFolderName();
  const std::filesystem::path folder = out / platform;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Even a zip without entries has an end record, so an empty result counts as a failed build. The
  // system's message is added only when creating the folder was what failed.
  if (bundle.empty() || error) {
    Log::Error("bundle: cannot pack into " + folder.string() + (error ? ": " + error.message() : ""));
    return false;
  }

  std::map<std::string, engine::BundleManifest::Entry> listed;
  if (std::filesystem::exists(folder / platform, error)) {
    std::unique_ptr<engine::ContentBundle> previous = engine::ContentBundle::Open(folder / platform, platform);
    std::optional<engine::BundleManifest> manifest = previous ? engine::BundleManifest::Read(*previous) : std::nullopt;
    // Refusing here keeps the list of other bundles from being lost: overwriting a manifest that
    // could not be read would drop them.
    if (!manifest) {
      Log::Error("bundle: " + (folder / platform).string() + " is there but is not a manifest of ours; not replaced");
      return false;
    }
    listed = manifest->Entries();
  }
  // Assigning replaces the entry of a bundle packed before under this name and leaves the others
  // alone. The hash covers the finished zip, so a change in any packed file changes it.
  listed[bundleName] = {engine::Sha256Hex(bundle), bundle.size()};
  // The bundle goes first: when writing it fails, the manifest is left as it was and does not
  // announce a hash that was never written.
  return WriteFile(folder / bundleName, bundle) && WriteFile(folder / platform, engine::BundleManifest::Encode(listed));
}

// The names go out before the manifest is read, so a refused manifest still leaves a full listing.
int ListBundle(const std::filesystem::path& file, std::ostream& out) {
  std::unique_ptr<engine::ContentBundle> bundle = engine::ContentBundle::Open(file, file.string());
  if (!bundle) return 2;
  for (const std::string& name : bundle->AllAssetNames()) out << Printable(name) << "\n";
  // An ordinary bundle has no manifest entry and is done at this point.
  if (!bundle->Contains(engine::BundleManifest::entryName)) return 0;
  const std::optional<engine::BundleManifest> manifest = engine::BundleManifest::Read(*bundle);
  if (!manifest) return 1;
  for (const auto& [name, entry] : manifest->Entries())
    out << "bundle " << Printable(name) << " " << entry.hash << " " << entry.size << " bytes\n";
  return 0;
}

// Goes through the sorted paths once for pictures and icons, then asks for the fixed names the
// interface needs. Findings do not stop the run, so one call reports them all; only an unreadable
// folder ends it early.
int LintBundleSource(const std::filesystem::path& source, std::ostream& out) {
  std::string why;
  const std::optional<std::vector<std::string>> paths = SourceFiles(source, why);
  if (!paths) {
    Log::Error("bundle: " + Printable(why));
    return 1;
  }
  std::map<std::string, std::string> byLower;  // the case-blind look-up the module makes
  // emplace keeps the first of several paths that differ only in letter case. Capitals sort before
  // small letters, so of A.png and a.png it is A.png that later look-ups read.
  for (const std::string& path : *paths) byLower.emplace(Lower(path), path);
  const auto has = [&](const std::string& path) { return byLower.contains(Lower(path)); };
  int errors = 0;
  // Only errors are counted; a warning leaves the returned number alone.
  const auto error = [&](const std::string& what) { out << "error: " << Printable(what) << "\n"; ++errors; };
  const auto warning = [&](const std::string& what) { out << "warning: " << Printable(what) << "\n"; };

  // The module's picture limits: each picture's header first, then the bundle's total.
  const engine::PictureLimits limits;
  std::uint64_t decodedBytes = 0;
  std::set<std::string> checkedPictures;
  const auto checkPicture = [&](const std::string& path) {
    // A picture is decoded and added to the total once per case-blind name, so A.png and a.png
    // count as one.
    if (!checkedPictures.insert(Lower(path)).second) return;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFile(source / byLower.at(Lower(path)));
    if (!bytes) {
      error(path + " cannot be read");
      return;
    }
    const std::optional<engine::PictureHeader> header = engine::ReadPictureHeader(*bytes);
    // The size is judged from the header alone, so an oversized picture is reported without
    // spending the memory its pixels would take.
    if (header && (header->width > limits.maximumSide || header->height > limits.maximumSide)) {
      error(path + ": picture of " + std::to_string(header->width) + " x " + std::to_string(header->height) +
            " pixels is larger than " + std::to_string(limits.maximumSide) + " pixels a side (the module leaves it out)");
      return;
    }
    // A good header can stand before damaged pixel data, so the picture is decoded in full and the
    // result dropped.
    if (!header || !engine::Texture::Decode(*bytes, path)) {
      error(path + " is not a readable picture");
      return;
    }
    decodedBytes += header->DecodedBytes();
  };

  int icons = 0;
  bool skinned = false;
  for (const std::string& path : *paths) {
    const std::string lower = Lower(path);
    if (lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg")) checkPicture(path);
    if (FacepaintBundle::IsMaskIcon(path)) {
      // Counted before its position is checked, so a misplaced icon gives its own error without
      // the empty-catalogue warning on top.
      ++icons;
      // assets/images/mask_icons/stars_icon.png has three slashes; a sub-folder below mask_icons
      // would make it four.
      if (std::count(path.begin(), path.end(), '/') != 3) {
        error(path + ": icons must lie directly in assets/images/mask_icons/ (the paint name is the fourth path segment)");
        continue;
      }
      const std::string paint = FacepaintBundle::PaintPath(FacepaintBundle::PaintNameOf(path));
      if (!has(paint)) warning(path + ": no paint " + paint + " (the entry shows without a paint)");
    } else if (FacepaintBundle::IsInterfaceImage(path)) {
      skinned = true;
    }
  }
  if (decodedBytes > limits.maximumDecodedBytes)
    error("the pictures decode to " + std::to_string(decodedBytes) + " bytes, more than the " +
          std::to_string(limits.maximumDecodedBytes) + " a bundle may hold (the module leaves out those past the limit)");
  if (icons == 0) warning("no icons under assets/images/mask_icons/: the catalogue is empty");
  for (const char* file : {"mask_button.png", "mask_button_tap.png", "headline_bar.png", "headline_bar_sponsor.png",
                           "photo_frame.png", "photo_frame_capture.png", "photo_frame_sponsor_top_left.png",
                           "photo_frame_sponsor_bottom_left.png", "photo_frame_sponsor_bottom_right.png",
                           "photo_frame_sponsor_top_right.png", "camera_button.png", "bottom_cam_seg.png",
                           "bottom_cam_seg_logo.png", "share_button.png", "back_button.png"})
    if (!has(std::string("assets/images/ui/") + file)) warning(std::string("no interface image assets/images/ui/") + file);
  if (!skinned) warning("nothing under assets/images/ui/: the interface is not skinned and hashtags.txt is not read");
  for (const char* splash : {"assets/images/splash/mobile_splash.png", "assets/images/splash/tablet_splash.png"})
    if (!has(splash)) error(std::string("no splash ") + splash + ": the camera scene does not open on such screens");
  const std::string hashtags = "assets/resources/file/hashtags.txt";
  // The file is looked up with at(), which throws for an unknown key, so that branch may be
  // reached only once the name is known to be there.
  if (!has(hashtags)) {
    warning("no " + hashtags + ": the share text stays empty");
  } else if (const auto bytes = ReadFile(source / byLower.at(Lower(hashtags)));
             !bytes || !engine::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
    error(hashtags + " is not UTF-8 text");
  }
  out << errors << " error(s)\n";
  return errors;
}

// Each subcommand fills its own variables, but source is shared by pack and lint, which works
// because only one of them runs.
int RunBundleCommand(std::span<char*> args) {
  CLI::App app{"content bundles: pack a folder, list a bundle, lint a face-paint source folder", "fanar bundle"};
  // Exactly one subcommand is needed. That lets the last line of the function take it for granted
  // that lint was asked for when neither pack nor list was.
  app.require_subcommand(1);
  std::filesystem::path source, out, file;
  std::string name = "facepaintbundle";
  CLI::App* pack = app.add_subcommand("pack", "pack SRC into OUT/Android/NAME and the manifest OUT/Android/Android");
  pack->add_option("source", source, "folder of assets")->required();
  pack->add_option("out", out, "folder to write Android/ into")->required();
  pack->add_option("--name", name, "bundle name (default facepaintbundle)");
  CLI::App* list = app.add_subcommand("list", "list a bundle's entries (and a manifest's bundles)");
  list->add_option("file", file, "bundle file")->required();
  CLI::App* lint = app.add_subcommand("lint", "check a face-paint source folder");
  lint->add_option("source", source, "folder of assets")->required();
  std::vector<std::string> words{"fanar bundle"};
  for (char* arg : args) words.emplace_back(arg);
  // CLI11 takes a vector of arguments last first. The words after the program name are reversed
  // and the name is then dropped, so "pack SRC OUT" is handed over as OUT, SRC, pack.
  std::reverse(words.begin() + 1, words.end());
  words.erase(words.begin());
  try {
    app.parse(words);
  } catch (const CLI::ParseError& error) {
    // The library reports a request for help as an exception too, with exit code 0; exit prints
    // the text and returns that code.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::cerr << "fanar bundle: " << error.what() << "\n";
    return 2;
  }
  if (pack->parsed()) return PackBundle(source, out, name) ? 0 : 2;
  if (list->parsed()) return ListBundle(file, std::cout);
  // The count is folded to 1 because an exit status keeps only eight bits: 256 errors would
  // otherwise look like success.
  return LintBundleSource(source, std::cout) > 0 ? 1 : 0;
}
