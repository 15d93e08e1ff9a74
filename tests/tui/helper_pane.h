// A tmux pane on a private socket in which a terminal program runs with
// molvane as its file-transfer helper.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/shell.h"

namespace mvtest {

class Pane {
  public:
    explicit Pane(const std::string& name) : socket_("molvane-" + name + "-" + std::to_string(getpid())) {}
    ~Pane() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const {
        return run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    void start(const std::string& dir, const std::string& command) const {
        tmux("new-session -d -x 80 -y 45 -s p -c " + quote(dir) + " " + quote(command) + " \\; set -g escape-time 0");
    }
    std::string text() const { return tmux("capture-pane -p -t p"); }
    std::string format(const std::string& f) const {
        std::string v = tmux("display-message -p -t p " + quote(f));
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    void keys(const std::string& k) const { tmux("send-keys -t p " + k); }
    void literal(const std::string& text) const { tmux("send-keys -t p -l " + quote(text)); }
    // Polls the pane: a bounded wait for other processes, not a timing check.
    bool wait_for(const std::function<bool()>& done, int timeout_ms = 60000) const {
        for (int waited = 0; !done(); waited += 50) {
            if (waited >= timeout_ms) return false;
            poll(nullptr, 0, 50);
        }
        return true;
    }
    bool wait_text(const std::string& part, int timeout_ms = 60000) const {
        return wait_for([&] { return text().find(part) != std::string::npos; }, timeout_ms);
    }

    // The program in the pane has put its terminal in raw mode, so keys now
    // reach it (before that the line discipline would echo them).
    bool raw() const {
        return run("stty -F " + quote(format("#{pane_tty}")) + " 2>/dev/null").find("-icanon") != std::string::npos;
    }
    bool wait_raw(int timeout_ms = 60000) const {
        return wait_for([&] { return raw(); }, timeout_ms);
    }

  private:
    std::string socket_;
};

// The lines of `text` up to and including the first that holds `last`.
inline std::string lines_through(const std::string& text, const std::string& last) {
    size_t at = text.find(last);
    return at == std::string::npos ? std::string() : text.substr(0, text.find('\n', at));
}

}  // namespace mvtest
