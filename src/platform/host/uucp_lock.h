// UUCP lock files as minicom, picocom and the other serial-line programs take
// them: /var/lock/LCK..NAME holding the owner's pid in ASCII (MOLVANE_LOCKDIR
// names another directory). A lock whose process is gone is stale and removed.
#pragma once

#include <string>

namespace pc::host {

class UucpLock {
  public:
    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock of the device at `path`. False only when another live
    // process holds it (`error` names it); a directory that cannot be written
    // leaves the line to its flock alone and counts as taken.
    bool take(const std::string& path, std::string& error);
    void release();

  private:
    std::string file_;  // the lock file this process made ("" : none)
};

}  // namespace pc::host
