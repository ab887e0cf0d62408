// The content-bundle tools: pack a folder of assets into a bundle and its manifest, laid out
// as the content server serves them; list a bundle; lint a source folder for what the
// face-paint experience reads. Files only; any thread.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>

/// Packs every regular file under `source` (paths relative to it, "/" separated, sorted byte
/// by byte, which is the bundle's listing order; symbolic links are not followed) into
/// `out`/Android/`bundleName`, and writes the manifest `out`/Android/Android listing its
/// version hash. A manifest already there keeps its other bundles. The same files give the
/// same bytes. On failure logs one line and returns false.
bool PackBundle(const std::filesystem::path& source, const std::filesystem::path& out, const std::string& bundleName);

/// Writes a bundle's entries in listing order (and a manifest's bundles with their hashes)
/// to `out`, control characters in names escaped. Returns the exit status: 0; 1 when the
/// bundle's manifest is refused (one log line, after the entries); 2 with one log line when
/// `file` is not a bundle.
int ListBundle(const std::filesystem::path& file, std::ostream& out);

/// Checks a face-paint source folder: mask icons under assets/images/mask_icons/ with their
/// paints under assets/resources/, the interface skin images, the splashes and
/// assets/resources/file/hashtags.txt. Writes "warning: ..." for what the experience
/// tolerates missing and "error: ..." for what breaks it (unreadable pictures, pictures past
/// the module's picture limits, text that is not UTF-8, icons in sub-folders). Paths are
/// matched as the module matches them, without regard to letter case. Returns the number of errors.
int LintBundleSource(const std::filesystem::path& source, std::ostream& out);

/// `fanar bundle pack SRC OUT [--name NAME] | list FILE | lint SRC`, `args` being what follows
/// "bundle". Returns the exit status: 0, 1 for lint errors or a refused manifest, 2 for bad
/// use or a failure.
int RunBundleCommand(std::span<char*> args);
