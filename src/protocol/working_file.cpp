#include "protocol/working_file.h"

#include <strings.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "dos_client/dos_client.h"
#include "protocol/transfer_state.h"

namespace {

constexpr char kRecordMagic[] = "MOLVANE working file\r\n";

enum class RecordState : uint8_t {
    none,     // no record beside the working file
    foreign,  // a file of that name that we did not write: left alone
    belongs,  // ours, and it names this target, size and time stamp
    other,    // ours, for another file (or unreadable): start over
};

RecordState read_record(WorkingFile& w, const WorkingFileOwner& owner) {
    if (w.record[0] == '\0') return RecordState::foreign;
    std::FILE* f = dos_fopen(w.record, "rb");
    if (!f) return RecordState::none;
    char text[256];
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // An empty record is what a full disk leaves of ours: it vouches for nothing.
    if (n == 0) {
        w.record_ours = true;
        return RecordState::other;
    }
    size_t magic = std::strlen(kRecordMagic);
    if (n < magic || std::memcmp(text, kRecordMagic, magic) != 0) return RecordState::foreign;
    w.record_ours = true;

    char name[kPathSize];
    unsigned long size = 0, stamp = 0;
    if (std::sscanf(text + magic, "%127[^\r\n]\r\n%lu %lu", name, &size, &stamp) != 3) return RecordState::other;
    const char* target_name = file_name(owner.target);
    if (strcasecmp(name, target_name) != 0 || size != owner.size || stamp != owner.time_stamp)
        return RecordState::other;
    return RecordState::belongs;
}

bool write_record(WorkingFile& w, const WorkingFileOwner& owner) {
    std::FILE* f = dos_fopen(w.record, "wb");
    if (!f) return false;
    bool good = std::fprintf(f, "%s%s\r\n%" PRIu32 " %" PRIu32 "\r\n", kRecordMagic, file_name(owner.target),
                             owner.size, owner.time_stamp) > 0;
    good = std::fflush(f) == 0 && good;
    good = fsync(fileno(f)) == 0 && good;
    good = std::fclose(f) == 0 && good;
    // Half a record must not stay behind to be taken for a foreign one.
    if (!good) dos_delete_file(w.record);
    w.record_ours = good;
    return good;
}

// The length of an existing file, or -1 when there is none to read.
long existing_length(const char* path) {
    std::FILE* f = dos_fopen(path, "rb");
    if (!f) return -1;
    long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    return length;
}

}  // namespace

bool name_working_file(WorkingFile& w, const char* target) {
    if (!sibling_path(target, ".BAD", w.path, sizeof w.path) ||
        !sibling_path(target, ".BAI", w.record, sizeof w.record))
        return false;
    // A target named NAME.BAI is itself where the record would go: it goes without one.
    if (strcasecmp(w.record, target) == 0) w.record[0] = '\0';
    return true;
}

bool open_working_file(WorkingFile& w, const WorkingFileOwner& owner, bool recovery, uint32_t& offset) {
    w.record_ours = false;
    long length = existing_length(w.path);
    RecordState record = read_record(w, owner);
    // Only data our own record vouches for is resumed: a working file without
    // one may hold anything, and would end up as the start of a "good" file.
    bool resume = recovery && length >= 0 && record == RecordState::belongs && uint64_t(length) <= owner.size;

    w.file = dos_fopen(w.path, resume ? "r+b" : "wb");
    if (!w.file) return false;
    w.buffered = std::setvbuf(w.file, file_buffer, _IOFBF, kFileBufferSize) == 0;
    offset = resume ? uint32_t(length) : 0;

    // The data is there (or emptied) first, then the record that vouches for it.
    if (record == RecordState::none || record == RecordState::other) {
        if (!write_record(w, owner)) {
            close_working_file(w);
            return false;
        }
    }
    return true;
}

bool seek_working_file(WorkingFile& w, uint32_t offset) {
    return w.file && std::fseek(w.file, long(offset), SEEK_SET) == 0;
}

bool write_working_file(WorkingFile& w, const uint8_t* data, uint16_t n) {
    if (!w.file) return false;
    return std::fwrite(data, 1, n, w.file) == n && !std::ferror(w.file);
}

bool finish_working_file(WorkingFile& w) {
    if (!w.file) return false;
    bool good = std::fflush(w.file) == 0 && !std::ferror(w.file);
    good = fsync(fileno(w.file)) == 0 && good;
    good = std::fclose(w.file) == 0 && good;
    w.file = nullptr;
    return good;
}

void close_working_file(WorkingFile& w) {
    if (!w.file) return;
    std::fclose(w.file);
    w.file = nullptr;
}

void delete_working_file(WorkingFile& w) {
    close_working_file(w);
    dos_delete_file(w.path);
    forget_working_record(w);
}

void forget_working_record(WorkingFile& w) {
    if (w.record_ours) dos_delete_file(w.record);
    w.record_ours = false;
}
