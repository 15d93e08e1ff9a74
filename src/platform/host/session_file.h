// The session: the DOS memory arena in a file shared by the "/tsr" companion
// and every molvane started inside it, so that a later start finds the
// resident copy in memory exactly as on DOS.
//
// The file (0600, in $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp) holds a
// header page, then the arena part of conventional memory at the same
// offsets as in the machine. Each process maps the arena part over its own
// memory; the vector table, the BIOS data and DOS's data below it stay its
// own. Changes of the memory control block chain are locked (flock on the
// file), and the header records the process of every PSP the loader made,
// so that the blocks of a process that is gone are freed at the next start.
//
// The companion, in this order:
//   pc::boot(...);                       // the machine, with its own arena
//   session_create(path, error);         // before the program's image is loaded
//   start_program_image(...);            // the image lands in the shared arena
//   ... child started with MOLVANE_SESSION=path in its environment ...
//   session_end();                       // when the child has exited
// A molvane started inside calls session_attach_from_env() after pc::boot and
// before its image is loaded; without a usable session it keeps its own arena.
#pragma once

#include <string>

namespace pc::host {

constexpr const char* kSessionVariable = "MOLVANE_SESSION";

// Removes stale session files in the session folder (their companions are
// gone), creates this process's session file, moves the arena into it as it
// is (a machine not yet booted gets a fresh arena there) and shares it.
// `path` is the file to name in the child's environment. False with a
// message in `error` (then the arena stays private).
bool session_create(std::string& path, std::string& error);

// Attaches to the session MOLVANE_SESSION names, if its file is there, is
// this user's alone and its companion lives: the blocks of processes that
// are gone are freed and the shared shell becomes the current process. An
// unsafe file is refused with one line on stderr; otherwise nothing is said.
bool session_attach_from_env();
bool session_attach(const std::string& path);

// The companion's end: frees this process's blocks in the shared arena,
// removes the file and keeps a private copy of the arena as it was, so the
// program can finish in its own memory.
void session_end();

// A start that cannot use the session (no room there for its image): its
// blocks there are freed and it goes on with a fresh private arena.
void session_leave();

bool in_session();
const std::string& session_path();

// Where session files live, and the removal of the stale ones there;
// returns how many were removed.
std::string session_folder();
int remove_stale_sessions(const std::string& folder);

}  // namespace pc::host
