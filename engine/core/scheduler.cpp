/*
 * Keeps pending calls in a map ordered by due time and then sequence number, with an index from
 * owner and name to the same keys. The two must change together, or cancelling would miss calls or
 * leave stale keys behind. A run looks for the earliest due call afresh after each one, since any
 * call may schedule or cancel others.
 */
#include "engine/core/scheduler.hpp"

#include "engine/core/guard.hpp"


namespace engine {
namespace {
// Simulated time is a sum of float steps: a call due "at 1.0 s" must not slip a frame
// because the clock reads 0.9999999.
constexpr double kDueTolerance = 1e-6;
}  // namespace

void Scheduler::Schedule(const Component* owner, std::string name, double due, double every,
                         std::function<void()> action) {
  Insert(Key{due, nextSequence++},
         Entry{owner, std::move(name), every, std::make_shared<std::function<void()>>(std::move(action))});
}

void Scheduler::Insert(Key key, Entry entry) {
  // Comes first because the next line moves the entry, and its name with it.
  byOwner[entry.owner].emplace(entry.name, key);
  queue.emplace(key, std::move(entry));
}

void Scheduler::Erase(std::map<Key, Entry>::iterator entry) {
  auto owner = byOwner.find(entry->second.owner);
  auto [first, last] = owner->second.equal_range(entry->second.name);
  for (auto it = first; it != last; ++it) {
    // One owner may have several calls of the same name; the sequence number tells them apart.
    if (it->second.sequence == entry->first.sequence) {
      owner->second.erase(it);
      break;
    }
  }
  if (owner->second.empty()) byOwner.erase(owner);
  queue.erase(entry);
}

void Scheduler::Cancel(const Component* owner, std::string_view name) {
  auto found = byOwner.find(owner);
  if (found == byOwner.end()) return;
  auto [first, last] = found->second.equal_range(name);
  for (auto it = first; it != last; ++it) queue.erase(it->second);
  found->second.erase(first, last);
  if (found->second.empty()) byOwner.erase(found);
}

void Scheduler::CancelAll(const Component* owner) {
  auto found = byOwner.find(owner);
  if (found == byOwner.end()) return;
  for (const auto& [name, key] : found->second) queue.erase(key);
  byOwner.erase(found);
}

bool Scheduler::IsPending(const Component* owner, std::string_view name) const {
  auto found = byOwner.find(owner);
  return found != byOwner.end() && found->second.find(name) != found->second.end();
}

void Scheduler::RunDue(double now) {
  // Calls queued during the run get this number or a higher one and are stepped over, even when
  // already due. A repetition therefore runs at most once per run, however late the frame is.
  const std::uint64_t scheduledBefore = nextSequence;
  auto next = [&] {
    for (auto it = queue.begin(); it != queue.end() && it->first.due <= now + kDueTolerance; ++it)
      if (it->first.sequence < scheduledBefore) return it;
    return queue.end();
  };
  for (auto it = next(); it != queue.end(); it = next()) {
    // Shares ownership of the function, because its queue entry is erased before the call.
    auto action = it->second.action;
    const Component* owner = it->second.owner;
    const std::string name = it->second.name;
    if (it->second.every > 0) {
      // Re-queued before the call, so that the call may cancel its own repetition.
      Entry repeated = it->second;
      // Counted from the due time and not from now, so late frames do not add up: a call due at
      // 1.0 every 0.5 is next due at 1.5, even if it ran at 1.1.
      const Key key{it->first.due + repeated.every, nextSequence++};
      Erase(it);
      Insert(key, std::move(repeated));
    } else {
      Erase(it);
    }
    Guarded(*owner, name.c_str(), *action);
  }
}

}  // namespace engine
