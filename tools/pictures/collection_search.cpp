/*
 * Makes the collection's search, which runs wholly in the visitor's browser over files written
 * beforehand. The page's script loads search/packs.js first, which sets the index of packs, tile
 * characters and places, and then the shards of grids one after another, dropping each once it is
 * searched. A match in a shard is a position in a string of cells; the script turns it into a grid
 * number, and the index turns that into packs and levels. The shards must therefore hold the grids
 * in the same order as the places list, SEARCH_SHARD_GRIDS to a shard, with only the last one
 * shorter. File names and number formats are built both here and in the script, and have to be
 * changed together.
 */
#include "tools/pictures/collection_search.h"

#include <cstdio>

#include "console/utf8.h"
#include "level/record.h"
#include "tools/text/level_cells.h"

namespace {

// The standard alphabet in the order of its values, 0 to 63, which the browser's atob expects.
constexpr const char *BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of three bytes becomes four characters, and a short last group is filled up with '='.
// The single byte 0xB2 gives the group 0xB20000, whose top two six-bit values are 44 and 32, so
// the text is "sg==".
std::string Base64(const std::string &bytes)
{
    std::string text;
    // Rounded up to whole groups: 1472 bytes, one grid, need 491 groups or 1964 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        // The cast comes before the shift because a plain char may be signed: a code above 127
        // would turn negative and set bits outside its place.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
        if (at + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[at + 2]);
        text += BASE64[group >> 18 & 63];
        text += BASE64[group >> 12 & 63];
        text += at + 1 < bytes.size() ? BASE64[group >> 6 & 63] : '=';
        text += at + 2 < bytes.size() ? BASE64[group & 63] : '=';
    }
    return text;
}

// The page's script: the form's words read from the address, the index
// read by script elements, the grids scanned row by row.
constexpr const char *SEARCH_SCRIPT = R"(<script>
(function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  var mode = params.get('by') || 'cells';
  var query = params.get('q') || '';
  var form = document.getElementById('search');
  form.by.value = mode;
  form.q.value = query;
  var status = document.getElementById('status');
  var results = document.getElementById('results');
  var SHOWN = 120;

  function load(src) {
    return new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = function () { reject(new Error('cannot read ' + src)); };
      document.head.appendChild(script);
    });
  }
  // A shard's cells as a string of one character a code (0 to 255), so
  // that the browser's own string search finds a pattern.
  var shards = {};
  window.duzazidaGrids = function (shard, text) { shards[shard] = atob(text); };

  // The codes of a pattern written as find reads it.
  function parseCells(text, index) {
    var codes = [], chars = Array.from(text);
    for (var i = 0; i < chars.length; ++i) {
      var c = chars[i];
      if (c === '\\') {
        if (chars[i + 1] === '\\') { codes.push(92); ++i; continue; }
        var hex = (chars[i + 1] || '') + (chars[i + 2] || '') + (chars[i + 3] || '');
        if (/^x[0-9a-fA-F]{2}$/.test(hex)) { codes.push(parseInt(hex.slice(1), 16)); i += 3; continue; }
        throw new Error('a backslash begins an escape, \\\\ or \\xHH');
      }
      var code = c.codePointAt(0);
      if (code >= 0x20 && code <= 0x7e) { codes.push(code); continue; }
      if (!(c in index.codeOf)) throw new Error('"' + c + '" stands for no tile code; write it as \\xHH');
      codes.push(index.codeOf[c]);
    }
    if (!codes.length) throw new Error('the pattern is empty');
    return codes;
  }
  function parseCodes(text) {
    var codes = text.split(/[\s,]+/).filter(Boolean).map(function (part) {
      if (!/^\d+$/.test(part) || Number(part) > 255) throw new Error('a code is a number from 0 to 255, not "' + part + '"');
      return Number(part);
    });
    if (!codes.length) throw new Error('no code given');
    return codes;
  }
  // The grids of a shard that hold the codes along a row: every place
  // the string search finds, unless it runs on into the next row.
  function gridsHolding(cells, codes) {
    var pattern = String.fromCharCode.apply(null, codes), found = [];
    for (var at = cells.indexOf(pattern); at >= 0; at = cells.indexOf(pattern, at + 1)) {
      if (at % 64 + codes.length > 64) continue;
      var grid = Math.floor(at / 1472);
      if (found[found.length - 1] !== grid) found.push(grid);
      at = grid * 1472 + 1471; // on to the next grid
    }
    return found;
  }
  function pad(number, width) { return String(number).padStart(width, '0'); }
  function levelLink(pack, number) {
    var page = Math.ceil(number / index.levelsPerPage);
    return pack.folder + '/' + (page === 1 ? 'index.html' : 'page-' + pad(page, 3) + '.html') + '#level-' + number;
  }
  function thumbnail(pack, number) {
    var page = Math.ceil(number / index.levelsPerPage);
    return pack.folder + '/page-' + pad(page, 3) + '/level-' + pad(number, 5) + '.png';
  }
  function entry(pack, number, caption) {
    var figure = document.createElement('figure');
    var link = document.createElement('a');
    link.href = levelLink(pack, number);
    var img = document.createElement('img');
    img.src = thumbnail(pack, number);
    img.width = 288; img.height = 184; img.loading = 'lazy';
    img.alt = pack.name + ', level ' + number;
    link.appendChild(img);
    figure.appendChild(link);
    var text = document.createElement('figcaption');
    var name = document.createElement('a');
    name.href = link.href;
    name.textContent = pack.name;
    text.appendChild(name);
    text.appendChild(document.createTextNode(caption));
    figure.appendChild(text);
    results.appendChild(figure);
  }
  var index;
  function show(found, what) {
    status.textContent = found.length === 0 ? 'No ' + what + ' found.' :
      found.length + ' ' + what + ' found' + (found.length > SHOWN ? '; the first ' + SHOWN + ' shown.' : '.');
    found.slice(0, SHOWN).forEach(function (place) {
      entry(index.packs[place[0]], place[1], place.length > 2 ? place[2] : ', level ' + place[1]);
    });
  }

  async function search() {
    if (!query) return;
    status.textContent = 'Searching…';
    await load('search/packs.js');
    index = window.duzazidaIndex;
    if (mode === 'name') {
      var words = query.toLowerCase();
      var packs = [];
      index.packs.forEach(function (pack, number) {
        if (pack.name.toLowerCase().indexOf(words) >= 0)
          packs.push([number, 1, ', ' + pack.levels + (pack.levels === 1 ? ' level' : ' levels')]);
      });
      show(packs, packs.length === 1 ? 'pack' : 'packs');
      return;
    }
    var codes = mode === 'codes' ? parseCodes(query) : parseCells(query, index);
    var found = [];
    for (var shard = 0; shard * index.shardGrids < index.places.length; ++shard) {
      await load('search/grids-' + pad(shard + 1, 4) + '.js');
      var first = shard * index.shardGrids;
      gridsHolding(shards[shard], codes).forEach(function (grid) {
        var where = index.places[first + grid];
        for (var i = 0; i < where.length; i += 2) found.push([where[i], where[i + 1]]);
      });
      delete shards[shard];
    }
    found.sort(function (a, b) { return a[0] - b[0] || a[1] - b[1]; });
    show(found, found.length === 1 ? 'level' : 'levels');
  }
  search().catch(function (error) { status.textContent = error.message; });
})();
</script>
)";

} // namespace

// Shards count from 0 but their files from 1, so shard 0 is "search/grids-0001.js". The page's
// script builds the same name with pad(shard + 1, 4). Past 9999 both simply grow longer, so they
// still agree.
std::string SearchShardName(long long shard)
{
    char name[40];
    std::snprintf(name, sizeof name, "search/grids-%04lld.js", shard + 1);
    return name;
}

// The count of grids must be the length of the places list in the index. The script loads shards
// under the same condition as the loop below, so a different count would leave it asking for a
// file that was never listed, or listing one it never reads.
std::vector<std::string> SearchFileNames(long long grids)
{
    std::vector<std::string> names = {SEARCH_PAGE, "search/packs.js"};
    // A last shard that is only partly filled still gets its file, a count that fills the shards
    // exactly adds no empty one, and no grids means no shard files.
    for (long long shard = 0; shard * SEARCH_SHARD_GRIDS < grids; ++shard) names.push_back(SearchShardName(shard));
    return names;
}

// The form sends its fields to this same page by GET, and the script takes them from the address
// on loading, so a search can be bookmarked or linked. The script finds the form, the status line
// and the results by their ids, and the option values are the modes it tests for, so neither can
// be renamed here alone.
std::string SearchPage()
{
    // The script comes after the elements in the body because it looks them up as soon as it runs.
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Search the collection</title>\n<style>\n"
                       "body { background: #000; color: #aaa; font: 15px/1.4 sans-serif; margin: 1em; }\n"
                       "a { color: #5ff; }\nh1 { color: #ff5; font-size: 1.4em; margin: 0; }\n"
                       "form { display: flex; flex-wrap: wrap; gap: .5em; margin: .8em 0; align-items: center; }\n"
                       "form input[type=search] { flex: 1 1 12em; font: inherit; min-width: 0; }\n"
                       "form select, form button { font: inherit; }\n"
                       "main { display: flex; flex-wrap: wrap; gap: 1em; }\n"
                       "figure { margin: 0; width: 288px; max-width: 100%; }\n"
                       "figure img { display: block; border: 1px solid #555; max-width: 100%; height: auto; }\n"
                       "figcaption { margin-top: .3em; overflow-wrap: anywhere; }\n"
                       "@media (pointer: coarse), (any-pointer: coarse) {\n"
                       "  form input, form select, form button { min-height: 44px; }\n"
                       "  header a { display: inline-flex; align-items: center; min-height: 44px; }\n}\n"
                       "</style>\n</head>\n<body>\n<header>\n<h1>Search the collection</h1>\n"
                       "<nav><a href=\"index.html\">all packs of the collection</a></nav>\n"
                       "<form id=\"search\" method=\"get\" action=\"search.html\">\n"
                       "<label for=\"by\">Find</label> <select id=\"by\" name=\"by\">\n"
                       "<option value=\"cells\">levels holding these cells along a row</option>\n"
                       "<option value=\"codes\">levels holding these codes along a row</option>\n"
                       "<option value=\"name\">packs by name</option>\n</select>\n"
                       "<input id=\"q\" name=\"q\" type=\"search\" required aria-label=\"what to find\" "
                       "placeholder=\"▓, a word, \\xB2, or 178,32\">\n"
                       "<button type=\"submit\">Search</button>\n</form>\n"
                       "<p>Cells are written as <code>duzazida-level dump</code> writes them, one character each "
                       "(<code>\\xHH</code> for any code); codes as numbers, 0 to 255, in the order they stand.</p>\n"
                       "<p id=\"status\" role=\"status\"></p>\n</header>\n<main id=\"results\"></main>\n") +
           SEARCH_SCRIPT + "</body>\n</html>\n";
}

// Writes one JavaScript object in which position carries the meaning: a place names its pack by
// index in packs, and entry n of places belongs to grid n counted across all shards. Reordering
// either list without the other sends results to the wrong levels. The vectors in gridPlaces are
// only borrowed, and their pointers must not be null.
std::string SearchPacksScript(const std::vector<CollectionPack> &packs,
                              const std::vector<const std::vector<LevelPlace> *> &gridPlaces)
{
    // The script finds a level's page by dividing by levelsPerPage and rounding up: level 201
    // gives page 2, "page-002.html". The number must therefore be the one the packs' pages are cut
    // by.
    std::string text = "// The index of the collection's search page, written by duzazida-level atlas.\n"
                       "window.duzazidaIndex = {\nlevelsPerPage: 200,\nshardGrids: " +
                       std::to_string(SEARCH_SHARD_GRIDS) + ",\ncodeOf: {";
    // The characters of the text form beyond ASCII, and the codes they stand for.
    for (int code = 0; code < 256; ++code)
        for (bool last : {false, true}) {
            // A code can have two characters, depending on the flag, and both are entered so that
            // a pattern may use either.
            char32_t character = GlyphCharacter(static_cast<std::uint8_t>(code), last);
            // Printable ASCII needs no entry, since the script takes such a character as its own
            // code before it looks here. The second test leaves out the flagged form when it is
            // the same as the plain one.
            if ((character >= 0x20 && character <= 0x7E) || (last && character == GlyphCharacter(static_cast<std::uint8_t>(code), false)))
                continue;
            std::string glyph;
            AppendUtf8(&glyph, character);
            // The comma after the last entry is allowed in a JavaScript object.
            text += ScriptText(glyph) + ":" + std::to_string(code) + ",";
        }
    // A no-break space is read as code 255. Standing last, this entry wins over an earlier one
    // with the same key, as the later of two equal keys does in JavaScript.
    text += "\"\\u00a0\":255},\npacks: [\n";
    // The order must be that of the pack indices in LevelPlace, which count from 0.
    for (const CollectionPack &pack : packs)
        text += "{name: " + ScriptText(pack.name) + ", folder: \"" + pack.folder + "\", levels: " +
                std::to_string(pack.levels) + "},\n";
    text += "],\nplaces: [\n";
    // A grid's places are one flat list that the script reads in steps of two. Level 1 of pack 0
    // and level 5 of pack 2 become "[0,1,2,5,]"; the closing comma adds no element to a JavaScript
    // array.
    for (const std::vector<LevelPlace> *places : gridPlaces) {
        text += "[";
        for (const LevelPlace &place : *places) text += std::to_string(place.pack) + "," + std::to_string(place.number) + ",";
        text += "],\n";
    }
    return text + "],\n};\n";
}

// The cells must be whole grids end to end, 23 rows of 64 bytes or 1472 each, because the script
// works out everything from the position: 1500 is grid 1, row 0, column 28. It drops a match that
// runs past a row's end, so three codes may start at column 61 but not at 62.
std::string SearchShardScript(long long shard, const std::string &cells)
{
    // The number in the call counts from 0, unlike the one in the file's name, and is the key
    // under which the script picks up the decoded cells. Base64 has no quotes, backslashes or line
    // ends, so the text can go between quotes without ScriptText.
    return "duzazidaGrids(" + std::to_string(shard) + ", \"" + Base64(cells) + "\");\n";
}
