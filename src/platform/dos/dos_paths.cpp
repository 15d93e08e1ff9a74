// DOS paths onto host paths: drive letters, both separators, 8.3 aliases, any case.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_names.h"

namespace pc::dos {

namespace {

// A longer part is refused in parse_path, before any host call sees it.
constexpr size_t kComponentMax = 255;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Characters no DOS name may hold (wildcards are checked separately).
bool is_forbidden(unsigned char c) { return c < 0x20 || std::strchr(":\"<>|", c) != nullptr; }

bool is_dot_name(const std::string& s) { return s == "." || s == ".."; }

}  // namespace

// An empty directory stands for the current one, so the name is returned bare; prefixing a slash
// would turn a relative path into an absolute one.
std::string join(const std::string& host_dir, const std::string& name) {
    if (host_dir.empty()) return name;
    if (host_dir.back() == '/') return host_dir + name;
    return host_dir + "/" + name;
}

// Works on the text alone and never touches the host. For example, c:\games\*.sav gives drive C,
// absolute, and the parts "games" and "*.sav", accepted only with wildcards_last set.
uint16_t parse_path(std::string_view text, bool wildcards_last, DosPath& out) {
    out = DosPath{};
    if (text.size() >= 2 && text[1] == ':') {
        char d = char(upper_ascii(text.substr(0, 1))[0]);
        if (d < 'A' || d > 'Z') return kDosErrPathNotFound;
        out.drive = d;
        text.remove_prefix(2);
    } else if (text.empty()) {
        // Only a wholly empty text fails here; a bare "C:" passes with no parts, and map_text
        // turns it into the current directory.
        return kDosErrPathNotFound;
    }
    out.absolute = !text.empty() && is_separator(text[0]);
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        if (i > start) out.parts.emplace_back(text.substr(start, i - start));
    }
    for (size_t k = 0; k < out.parts.size(); ++k) {
        const std::string& part = out.parts[k];
        bool last = k + 1 == out.parts.size();
        // The error depends on the position: a bad last part is a missing file, a bad earlier one
        // a missing path.
        uint16_t bad = last ? kDosErrFileNotFound : kDosErrPathNotFound;
        if (part.size() > kComponentMax) return bad;
        for (unsigned char c : part)
            if (is_forbidden(c)) return bad;
        if (has_wildcards(part) && !(last && wildcards_last)) return bad;
    }
    return 0;
}

// Tries the exact host spelling first, which needs no directory listing, then the 8.3 aliases,
// then the host names in any case. host_name is set only on success.
bool resolve_name(const std::string& host_dir, const std::string& name, std::string& host_name) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as an existing
    // name.
    if (is_dot_name(name) || lstat(join(host_dir, name).c_str(), &st) == 0) {
        host_name = name;
        return true;
    }
    std::vector<NamedEntry> entries;
    if (!list_directory(host_dir, entries)) return false;
    std::string wanted = upper_ascii(name);
    for (const auto& e : entries)
        if (e.alias == wanted) {
            host_name = e.host;
            return true;
        }
    for (const auto& e : entries)
        if (strcasecmp(e.host.c_str(), name.c_str()) == 0) {
            host_name = e.host;
            return true;
        }
    return false;
}

// Resolves the first count parts, each inside the directory found so far; map_text passes one less
// than the total because the last part may not exist yet. After an error host_dir may hold a
// partial path.
uint16_t resolve_directory(const DosPath& p, size_t count, std::string& host_dir) {
    host_dir = p.absolute ? "/" : "";
    for (size_t k = 0; k < count && k < p.parts.size(); ++k) {
        std::string name;
        if (!resolve_name(host_dir, p.parts[k], name)) return kDosErrPathNotFound;
        host_dir = join(host_dir, name);
        struct stat st {};
        // stat follows links here, so a link to a directory can be walked through.
        if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosErrPathNotFound;
    }
    return 0;
}

static uint16_t map_text(std::string_view text, PathUse use, std::string& host) {
    host.clear();
    DosPath p;
    if (uint16_t err = parse_path(text, false, p)) return err;
    if (p.parts.empty()) {
        host = p.absolute ? "/" : ".";
        return 0;
    }
    std::string dir;
    if (uint16_t err = resolve_directory(p, p.parts.size() - 1, dir)) return err;
    std::string name;
    if (resolve_name(dir, p.parts.back(), name)) {
        host = join(dir, name);
        return 0;
    }
    if (use == PathUse::existing) return kDosErrFileNotFound;
    // A name with no match keeps the case it was typed in, while its directory has the host's
    // spelling: \new\a.dat becomes /New/a.dat when New is the entry found.
    host = join(dir, p.parts.back());
    return 0;
}

uint16_t map_machine_path(uint16_t seg, uint16_t off, PathUse use, std::string& host) {
    std::string text;
    if (!get_asciiz(seg, off, kDosPathMax, text)) return kDosErrPathNotFound;
    return map_text(text, use, host);
}

uint16_t map_path(const char* dos_path, PathUse use, std::string& host) {
    host.clear();
    if (!dos_path) return kDosErrPathNotFound;
    size_t n = strnlen(dos_path, PATH_MAX);
    // Reaching the limit means no terminator was found within PATH_MAX bytes.
    if (n == PATH_MAX) return kDosErrPathNotFound;
    return map_text(std::string_view(dos_path, n), use, host);
}

// An empty result means failure, as a successful mapping yields at least ".".
std::string host_path(const char* dos_path) {
    std::string host;
    if (map_path(dos_path, PathUse::create, host) != 0) return {};
    return host;
}

FILE* open_stream(const char* dos_path, const char* mode) {
    std::string host;
    // PathUse::create lets a missing file through even for reading, so that open() below decides
    // and sets errno.
    if (!mode || map_path(dos_path, PathUse::create, host) != 0) {
        errno = ENOENT;
        return nullptr;
    }
    struct stat st {};
    if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;  // DOS opens no directory as a file
        return nullptr;
    }
    char host_mode[8] = {};
    size_t n = 0;
    // Drops the text flag 't' and keeps at most seven characters; the zeroed buffer ends the
    // string.
    for (const char* m = mode; *m && n + 1 < sizeof host_mode; ++m)
        if (*m != 't') host_mode[n++] = *m;
    bool update = std::strchr(host_mode, '+') != nullptr;
    int flags = 0;
    switch (host_mode[0]) {
    // fdopen neither creates nor truncates, so these flags must do all that the mode letter
    // promises.
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    // DOS has no links: a file that is written is never reached through one,
    // so a link planted under a name being written cannot lead outside.
    if (flags != O_RDONLY) flags |= O_NOFOLLOW;
    int fd = open(host.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, host_mode);
    // The stream owns the descriptor only once fdopen succeeds; until then it must be closed here.
    if (!f) close(fd);
    return f;
}

}  // namespace pc::dos
