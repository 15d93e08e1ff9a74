#include "scripted_peer.h"

#include <algorithm>

#include "platform/pc.h"

namespace mvtest {

namespace {
// Fed bytes arrive just after their tick, so the program already reads that tick.
constexpr uint64_t kAfterTickNs = 1000;
}  // namespace

ScriptedPeer::ScriptedPeer(int com, pc::LineFormat format) : com_(com), initial_(format), format_(format) {
    pc::attach_line(com_, this);
}

ScriptedPeer::~ScriptedPeer() {
    if (pc::attached_line(com_) == this) pc::detach_line(com_);
}

uint32_t ScriptedPeer::tick_at(uint64_t ns) {
    // Ticks counted from reset: the largest k with tick_time_ns(k) <= ns.
    uint64_t k = uint64_t(double(ns) * pc::kTickHz / 1e9);
    while (k > 0 && pc::tick_time_ns(k) > ns) --k;
    while (pc::tick_time_ns(k + 1) <= ns) ++k;
    return uint32_t((pc::config().start_tick + k) % pc::kTicksPerDay);
}

uint64_t ScriptedPeer::time_of_tick(uint32_t tick) {
    uint32_t start = pc::config().start_tick;
    uint32_t k = tick >= start ? tick - start : tick + pc::kTicksPerDay - start;
    return pc::tick_time_ns(k);
}

void ScriptedPeer::feed_at_ns(uint64_t ns, const Bytes& bytes) {
    // Keep time order; bytes given for the same moment stay in their order.
    auto pos = std::upper_bound(incoming_.begin(), incoming_.end(), ns,
                                [](uint64_t t, const Incoming& in) { return t < in.ns; });
    std::vector<Incoming> add;
    for (uint8_t b : bytes) add.push_back({ns, b});
    incoming_.insert(pos, add.begin(), add.end());
    kick_ = true;  // the UART should look again, even if it already did at this time
    pc::reschedule();
}

void ScriptedPeer::feed(const Bytes& bytes) { feed_at_ns(pc::now_ns(), bytes); }

void ScriptedPeer::feed_at(uint32_t tick, const Bytes& bytes) { feed_at_ns(time_of_tick(tick) + kAfterTickNs, bytes); }

void ScriptedPeer::when_sent(const Bytes& pattern, const Bytes& reply, uint32_t after_ticks) {
    rules_.push_back({pattern, reply, after_ticks});
}

void ScriptedPeer::at(uint32_t tick, std::function<void(ScriptedPeer&)> f) {
    actions_.push_back({time_of_tick(tick) + kAfterTickNs, std::move(f)});
    pc::reschedule();
}

std::vector<uint8_t> ScriptedPeer::sent() const {
    std::vector<uint8_t> v;
    v.reserve(sent_.size());
    for (const auto& s : sent_) v.push_back(s.byte);
    return v;
}

void ScriptedPeer::clear_sent() {
    sent_.clear();
    rule_from_ = 0;
}

size_t ScriptedPeer::pending() const { return incoming_.size(); }

void ScriptedPeer::run_due(uint64_t now) {
    for (size_t i = 0; i < actions_.size();) {
        if (actions_[i].ns <= now) {
            auto f = std::move(actions_[i].f);
            actions_.erase(actions_.begin() + long(i));
            f(*this);
            i = 0;  // an action may add actions
        } else {
            ++i;
        }
    }
}

pc::ModemIn ScriptedPeer::modem_in(uint64_t now) {
    run_due(now);
    return lines_;
}

int ScriptedPeer::receive(uint64_t now) {
    run_due(now);
    seen(now);
    if (incoming_.empty()) return pc::kRxNone;
    if (incoming_.front().ns > now) return pc::kRxNone;
    uint8_t b = incoming_.front().byte;
    incoming_.pop_front();
    return b;
}

bool ScriptedPeer::send(uint8_t byte, uint64_t now) {
    run_due(now);
    if (refusing_) return false;
    SentByte s{byte, tick_at(now), now};
    sent_.push_back(s);
    if (!rules_.empty()) {
        const Rule& r = rules_.front();
        size_t n = r.pattern.size();
        if (sent_.size() >= rule_from_ + n && std::equal(r.pattern.begin(), r.pattern.end(), sent_.end() - long(n),
                                                         [](uint8_t a, const SentByte& b) { return a == b.byte; })) {
            uint64_t arrive = now + pc::char_time_ns(format_);
            if (r.after_ticks) {
                arrive = std::max(
                    arrive, time_of_tick(uint32_t((tick_at(now) + r.after_ticks) % pc::kTicksPerDay)) + kAfterTickNs);
            }
            Bytes reply = r.reply;
            rules_.pop_front();
            rule_from_ = sent_.size();
            feed_at_ns(arrive, reply);
        }
    }
    if (on_byte_) on_byte_(*this, s);
    return true;
}

uint64_t ScriptedPeer::next_event_ns() {
    uint64_t t = UINT64_MAX;
    for (const auto& a : actions_) t = std::min(t, a.ns);
    if (!incoming_.empty()) {
        uint64_t due = incoming_.front().ns;
        // A byte the UART has already had a chance to take waits until it
        // reads its receive register; only a byte that became due since is an event.
        if (kick_ || due > seen_ns_) t = std::min(t, due);
    }
    return t;
}

void ScriptedPeer::service(uint64_t now) {
    run_due(now);
    seen(now);
}

void ScriptedPeer::seen(uint64_t now) {
    seen_ns_ = std::max(seen_ns_, now);
    kick_ = false;
}

}  // namespace mvtest
