// Calls scheduled on components by name: once after a delay, or repeating. Due calls run in
// the order of their due time, then of their scheduling; a call scheduled while the due ones
// run waits for the next frame. Owned by the Engine; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {

class Component;

class Scheduler {
public:
  /// `every` > 0 makes the call repeat; 0 calls it once.
  void Schedule(const Component* owner, std::string name, double due, double every, std::function<void()> action);
  void Cancel(const Component* owner, std::string_view name);
  void CancelAll(const Component* owner);
  bool IsPending(const Component* owner, std::string_view name) const;
  /// Runs every call due at `now` (within a nanosecond) that was scheduled before this run.
  void RunDue(double now);
  std::size_t Count() const { return queue.size(); }

private:
  struct Key {
    double due;
    std::uint64_t sequence;
    bool operator<(const Key& other) const {
      return due != other.due ? due < other.due : sequence < other.sequence;
    }
  };
  struct Entry {
    const Component* owner;
    std::string name;
    double every;
    std::shared_ptr<std::function<void()>> action;
  };
  void Insert(Key key, Entry entry);
  void Erase(std::map<Key, Entry>::iterator entry);

  std::map<Key, Entry> queue;
  // Each owner's pending calls by name, so cancelling by name does not walk the others.
  std::unordered_map<const Component*, std::multimap<std::string, Key, std::less<>>> byOwner;
  std::uint64_t nextSequence = 0;
};

}  // namespace engine
