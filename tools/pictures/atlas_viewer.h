// The web viewer that atlas --viewer puts beside an atlas: the page built
// by scripts/web.sh beside the source tree (for a program run from its
// build tree), or the one installed in share/duzazida/web (found beside
// the program, then under the prefix it was configured for).
#pragma once

#include <string>
#include <vector>

// The folder of the page (one that holds an index.html); without one, the
// run ends with the places looked in.
std::string FindWebViewer();

// The page's file that names the pack it belongs to; the atlas writes it
// afresh for each site.
constexpr const char *PACK_SCRIPT = "pack.js";

// The files of the page, as paths relative to its folder, without
// PACK_SCRIPT and the sample levels (samples.lvl, samples.js), which a
// pack's viewer does not offer.
std::vector<std::string> WebViewerFiles(const std::string &site);

// Writes those files into folder, a folder of the output folder being
// written (output_folder.h).
void CopyWebViewer(const std::string &site, const std::vector<std::string> &files, const std::string &folder);

// Text for a value in a URL's query: every byte but letters, digits and
// - . _ ~ written as %HH.
std::string EncodeUrlValue(const std::string &text);
