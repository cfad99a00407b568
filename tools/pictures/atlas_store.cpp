/*
 * Turns the record of a site into text and back: a header line, a settings line, pack and picture
 * lines, and a last line with the digest of all before it. ReadAtlasStore accepts nothing that
 * fails the digest or holds a line of another kind. It has to change together with
 * FormatAtlasStore, and STORE_HEADER with both, so that a store of another form is refused rather
 * than misread.
 */
#include "tools/pictures/atlas_store.h"

#include <cstdio>
#include <sstream>

#include "tools/content_hash.h"

namespace {

constexpr const char *STORE_HEADER = "duzazida-level atlas store 1";

bool IsHex(const std::string &text, std::size_t size)
{
    return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

AtlasStore ReadAtlasStore(const std::string &folder, bool *damaged)
{
    *damaged = false;
    AtlasStore store;
    std::FILE *file = std::fopen((folder + "/" + STORE_FILE).c_str(), "rb");
    // A store that cannot be opened is invalid but not reported as damaged; the early returns
    // after reading do report damage.
    if (file == nullptr) return store;
    std::string text;
    char block[65536];
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, count);
    bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    *damaged = true;
    // The last line: "end DIGEST", the digest of everything before it.
    std::size_t end = text.rfind("end ");
    // The word has to start a line, so that a name ending in the same letters, such as weekend, is
    // not taken for the digest line.
    if (readFailed || end == std::string::npos || (end > 0 && text[end - 1] != '\n')) return store;
    std::string body = text.substr(0, end), last = text.substr(end + 4);
    if (last != DigestHex(HashBytes(body.data(), body.size())) + "\n") return store;
    std::istringstream lines(body);
    std::string line;
    if (!std::getline(lines, line) || line != STORE_HEADER) return store;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, name, first, second;
        long long size = -1;
        words >> kind >> name >> first;
        if (kind == "settings" && IsHex(name, 64)) store.settings = name;
        else if (kind == "pack" && IsHex(first, 64)) store.packs[name] = first;
        else if (kind == "picture" && (words >> second >> size) && IsHex(first, 32) && IsHex(second, 32) && size >= 0)
            store.pictures[name] = {first, second, size};
        else return AtlasStore{};
    }
    *damaged = false;
    // A matching digest is not enough: a store without a settings line counts as damaged.
    store.valid = !store.settings.empty();
    if (!store.valid) *damaged = true;
    return store;
}

std::string FormatAtlasStore(const AtlasStore &store)
{
    // Names are written bare and read back word by word, so folder and picture names must hold no
    // white space.
    std::string text = std::string(STORE_HEADER) + "\nsettings " + store.settings + "\n";
    for (const auto &[folder, digest] : store.packs) text += "pack " + folder + " " + digest + "\n";
    for (const auto &[name, picture] : store.pictures)
        text += "picture " + name + " " + picture.picture + " " + picture.file + " " + std::to_string(picture.size) + "\n";
    return text + "end " + DigestHex(HashBytes(text.data(), text.size())) + "\n";
}
