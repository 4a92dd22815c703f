// The files going out a part a frame, on the race connection.
#include "net/OutgoingParts.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "net/RaceMessages.h"
#include "net/Transport.h"

namespace port::net {

namespace {

struct Going {
  OutgoingFile file;
  size_t sent = 0;
  int64_t next = 0;
};

std::deque<Going> s_going;

}  // namespace

void sendInParts(OutgoingFile file) {
  for (auto it = s_going.begin(); it != s_going.end(); ++it)
    if (it->file.kind == file.kind) {
      s_going.erase(it);
      break;
    }
  s_going.push_back(Going{std::move(file)});
}

void partsFrame(int64_t now) {
  if (s_going.empty()) return;
  Going& g = s_going.front();
  const uint32_t connection = raceConnection();
  if (connection == 0 || now < g.next || sendBacklog(connection) >= kSendAheadBytes) return;
  const size_t n = std::min(g.file.partBytes, g.file.bytes.size() - g.sent);
  if (g.file.bytes.empty() || g.file.sendPart(g.file.bytes, g.sent, n)) {
    g.sent += n;
    g.next = now + g.file.intervalMs;
    if (g.sent < g.file.bytes.size()) return;
    Going finished = std::move(g);
    s_going.pop_front();
    if (finished.file.done) finished.file.done(true, finished.sent);
    return;
  }
  Going failed = std::move(g);
  s_going.pop_front();
  if (failed.file.done) failed.file.done(false, failed.sent);
}

void dropParts() { s_going.clear(); }

size_t partsPending() { return s_going.size(); }

}  // namespace port::net
