#pragma once
// One group of hooks that a higher layer registers whole for a lower one to call. Registrations
// stay alive for the process, so a reader may keep using the group it loaded while another thread
// registers a new one; until the first, the group's defaults answer.
#include <atomic>
#include <deque>
#include <mutex>

namespace midp {

template <typename Group>
class HookSlot {
 public:
  void store(Group const& hooks) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_registered.push_back(hooks);
    m_current.store(&m_registered.back(), std::memory_order_release);
  }
  Group const& load() const { return *m_current.load(std::memory_order_acquire); }

 private:
  Group const m_defaults{};
  std::atomic<Group const*> m_current{&m_defaults};
  std::mutex m_mu;
  std::deque<Group> m_registered;
};

// The process's one slot of a group, made on first use (also while statics are set up).
template <typename Group>
HookSlot<Group>& hookSlot() {
  static HookSlot<Group> s;
  return s;
}

}  // namespace midp
