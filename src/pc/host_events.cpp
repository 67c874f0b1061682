/*
 * Keeps the observers in a single list that is created on first use, and tells each one about an
 * event in the order they were added. Adding does not check for duplicates, so an observer added
 * twice is told twice; removing it takes out every entry.
 */
#include "pc/host_events.h"

#include <algorithm>
#include <vector>

namespace glimo::host {
namespace {
std::vector<HostObserver*>& Observers() {
  static std::vector<HostObserver*> observers;
  return observers;
}

template <typename Call>
void Notify(Call call) {
  // A copy, so an observer may remove itself while it is told.
  const std::vector<HostObserver*> observers = Observers();
  for (HostObserver* observer : observers) call(observer);
}
}  // namespace

void AddObserver(HostObserver* observer) {
  Observers().push_back(observer);
}

void RemoveObserver(HostObserver* observer) {
  auto& observers = Observers();
  observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void NotifyKeyAwaited() {
  Notify([](HostObserver* o) { o->KeyAwaited(); });
}
void NotifyBell() {
  Notify([](HostObserver* o) { o->Bell(); });
}
void NotifyScreenTouched() {
  // Walks the live list directly, without the copy that the other notifications make.
  for (HostObserver* observer : Observers()) observer->ScreenTouched();
}
void NotifyBusy() {
  for (HostObserver* observer : Observers()) observer->Busy();
}
void NotifyProgramEnding(int exitCode) {
  Notify([exitCode](HostObserver* o) { o->ProgramEnding(exitCode); });
}

}  // namespace glimo::host
