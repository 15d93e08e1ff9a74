// The receiver's working file NAME.BAD: the checked data of one target, kept
// across attempts so that a later one resumes at its length.
//
// Beside it lies a small record NAME.BAI, written by us, that names the target
// file, size and time stamp the data belongs to, so that REPORT.TXT is never
// resumed from what REPORT.DOC left in the REPORT.BAD they share. Only a
// working file whose record matches is resumed; any other starts over.
#pragma once

#include <cstdint>
#include <cstdio>

#include "protocol/file_names.h"

struct WorkingFile {
    char path[kPathSize] = {};
    char record[kPathSize] = {};
    std::FILE* file = nullptr;
    bool buffered = false;     // file_buffer was given to the file
    bool record_ours = false;  // the record file is one we wrote
};

// What the data of a working file must belong to.
struct WorkingFileOwner {
    const char* target;  // the target path; its file name is what the record keeps
    uint32_t size;
    uint32_t time_stamp;
};

// Sets the working file's and its record's paths beside the target. False
// when they do not fit.
bool name_working_file(WorkingFile& w, const char* target);

// Opens the working file: resumed for update when `recovery` is on and its
// record says it belongs to `owner` and it is no longer than its size (offset := its
// length), otherwise created anew (offset := 0). Gives it file_buffer.
// False when it could not be opened or its record could not be written.
bool open_working_file(WorkingFile& w, const WorkingFileOwner& owner, bool recovery, uint32_t& offset);

// Moves the write position to `offset` (within the data the file holds).
bool seek_working_file(WorkingFile& w, uint32_t offset);
// Appends checked bytes at the write position. False on a failed or short write.
bool write_working_file(WorkingFile& w, const uint8_t* data, uint16_t n);
// Writes out, syncs and closes the file: true only when all of it reached the disk.
bool finish_working_file(WorkingFile& w);
// Closes the file after a failure; it keeps what was written.
void close_working_file(WorkingFile& w);
// Closes the file and deletes it with its record.
void delete_working_file(WorkingFile& w);
// The data went to its target: the record has nothing left to describe.
void forget_working_record(WorkingFile& w);
