// Accounts: the device-code sign-in, the account, sign-out, friends and avatar pictures.
#include "service/Crypto.h"
#include "service/Service.h"

#include <ctime>
#include <fstream>

namespace service {

std::string Service::avatarUrl(int64_t userId, std::string const& sha) {
  if (sha.empty()) return {};
  return publicUrl_ + "/avatars/" + userIdText(userId) + "?v=" + sha.substr(0, 12);
}

json::object Service::accountJson(int64_t userId) {
  auto st = db_.prepare("SELECT name, avatar FROM users WHERE id=?1");
  st.bind(1, userId);
  if (!st.step()) return {};
  return json::object{{"id", userIdText(userId)}, {"userName", st.text(0)}, {"avatar", avatarUrl(userId, st.text(1))}};
}

static std::string formatUserCode(std::string const& code) { return code.substr(0, 4) + "-" + code.substr(4); }

Reply Service::account(Call& call) {
  auto const& p = call.parts;
  std::string what = p.size() >= 2 ? p[1] : "";
  Reply error;

  if (what == "device" && p.size() == 2) {
    if (call.method != "POST") return errorReply(405, "Method not allowed");
    auto body = objectBody(call, error, true);
    if (!body) return error;
    // Sign-in starts per address: a burst beyond the limit waits for the minute to pass.
    if (!withinRate(deviceStarts_, call.remote, config_.deviceStartsPerMinute, 60))
      return errorReply(429, "Too many sign-in attempts from this address; try again in a minute");
    int64_t const t = now();

    std::string deviceName;
    if (auto it = body->find("deviceName"); it != body->end() && it->value().is_string())
      deviceName = std::string(it->value().as_string()).substr(0, 200);
    if (deviceName.empty()) deviceName = "Unnamed device";
    std::string deviceCode = randomHex(20);
    Transaction tx(db_);
    db_.prepare("DELETE FROM device_codes WHERE expires_at < ?1").bind(1, t - 86400).run();
    std::string userCode;
    for (int attempt = 0; attempt < 20; ++attempt) {
      userCode = randomUserCode();
      auto taken = db_.prepare("SELECT 1 FROM device_codes WHERE user_code=?1");
      taken.bind(1, userCode);
      if (!taken.step()) break;
    }
    auto st = db_.prepare("INSERT INTO device_codes(device_hash, user_code, device_name, expires_at) VALUES(?1,?2,?3,?4)");
    st.bind(1, tokenHash(deviceCode)).bind(2, userCode).bind(3, deviceName).bind(4, t + config_.deviceExpiresSeconds).run();
    tx.commit();
    std::string shown = formatUserCode(userCode);
    return jsonReply(200, json::object{{"deviceCode", deviceCode},
                                       {"userCode", shown},
                                       {"verificationUrl", publicUrl_ + "/device"},
                                       {"verificationUrlComplete", publicUrl_ + "/device?code=" + shown},
                                       {"expiresIn", config_.deviceExpiresSeconds},
                                       {"interval", config_.deviceIntervalSeconds}});
  }
  if (what == "device" && p.size() == 3 && p[2] == "token") {
    if (call.method != "POST") return errorReply(405, "Method not allowed");
    auto body = objectBody(call, error, true);
    if (!body) return error;
    auto it = body->find("deviceCode");
    if (it == body->end() || !it->value().is_string() || it->value().as_string().empty())
      return errorReply(400, "deviceCode is missing");
    Transaction tx(db_);
    auto st = db_.prepare("SELECT id, state, expires_at, user_id, device_name FROM device_codes WHERE device_hash=?1");
    st.bind(1, tokenHash(std::string(it->value().as_string())));
    if (!st.step()) return jsonReply(200, json::object{{"status", "expired"}, {"message", "The code has expired"}});
    int64_t id = st.integer(0);
    std::string state = st.text(1);
    int64_t expires = st.integer(2);
    int64_t userId = st.integer(3);
    std::string deviceName = st.text(4);
    if (state == "denied") return jsonReply(200, json::object{{"status", "denied"}, {"message", "The sign-in was refused"}});
    if (state == "approved" && userId && now() < expires) {
      // Handed over once; the code is spent after that.
      std::string token = issueToken(userId, deviceName);
      db_.prepare("UPDATE device_codes SET state='delivered' WHERE id=?1").bind(1, id).run();
      json::object account = accountJson(userId);
      tx.commit();
      return jsonReply(200, json::object{{"status", "approved"}, {"token", token}, {"account", std::move(account)}});
    }
    if (state == "pending" && now() < expires) return jsonReply(200, json::object{{"status", "pending"}});
    return jsonReply(200, json::object{{"status", "expired"}, {"message", "The code has expired"}});
  }

  if (!authenticate(call)) return errorReply(401, "Sign in first");
  if (what == "me" && p.size() == 2) {
    if (call.method != "GET") return errorReply(405, "Method not allowed");
    return jsonReply(200, accountJson(call.userId));
  }
  if (what == "sign-out" && p.size() == 2) {
    if (call.method != "POST") return errorReply(405, "Method not allowed");
    auto h = call.req[http::field::authorization];
    Transaction tx(db_);
    db_.prepare("UPDATE tokens SET revoked=1 WHERE hash=?1").bind(1, tokenHash(h.substr(7))).run();
    tx.commit();
    return jsonReply(200, json::object{});
  }
  if (what == "friends" && p.size() == 2) {
    if (call.method != "GET") return errorReply(405, "Method not allowed");
    auto st = db_.prepare("SELECT u.id, u.name FROM friends f JOIN users u ON u.id=f.friend_id WHERE f.user_id=?1 ORDER BY u.name");
    st.bind(1, call.userId);
    json::array out;
    while (st.step()) out.push_back(json::object{{"id", userIdText(st.integer(0))}, {"userName", st.text(1)}});
    return jsonReply(200, out);
  }
  if (what == "avatar" && p.size() == 2) {
    if (call.method == "DELETE") {
      std::string old;
      {
        Transaction tx(db_);
        auto st = db_.prepare("SELECT avatar FROM users WHERE id=?1");
        st.bind(1, call.userId);
        if (st.step()) old = st.text(0);
        db_.prepare("UPDATE users SET avatar='' WHERE id=?1").bind(1, call.userId).run();
        tx.commit();
      }
      dropBlobIfUnused(old);
      return jsonReply(200, accountJson(call.userId));
    }
    if (call.method != "PUT") return errorReply(405, "Method not allowed");
    std::string head = bodyHead(call, 9);
    bool png = head.size() > 8 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    bool jpeg = head.size() > 3 && head.compare(0, 3, "\xff\xd8\xff") == 0;
    if (!png && !jpeg) return errorReply(415, "An avatar is a PNG or JPEG picture");
    if (static_cast<int64_t>(call.bodySize()) > kMaxAvatarBytes) return errorReply(413, "An avatar is at most 2 MiB");
    std::string sha = storeBody(call);
    std::string old;
    {
      Transaction tx(db_);
      auto st = db_.prepare("SELECT avatar FROM users WHERE id=?1");
      st.bind(1, call.userId);
      if (st.step()) old = st.text(0);
      db_.prepare("UPDATE users SET avatar=?1 WHERE id=?2").bind(1, sha).bind(2, call.userId).run();
      tx.commit();
    }
    if (old != sha) dropBlobIfUnused(old);
    return jsonReply(200, accountJson(call.userId));
  }
  return errorReply(404, "Not found");
}

Reply Service::avatars(Call& call) {
  auto const& p = call.parts;
  if (p.size() != 2) return errorReply(404, "Not found");
  if (call.method != "GET") return errorReply(405, "Method not allowed");
  auto id = userIdOf(nullptr);
  json::value idv(p[1]);
  id = userIdOf(&idv);
  if (!id) return errorReply(400, "Bad user id");
  auto st = db_.prepare("SELECT avatar FROM users WHERE id=?1");
  st.bind(1, *id);
  if (!st.step() || st.text(0).empty()) return errorReply(404, "No picture");
  std::string sha = st.text(0);
  // Sent from disk while it is read; the first bytes tell the kind.
  std::string head;
  {
    std::ifstream in(blobPath(sha), std::ios::binary);
    head.resize(9);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  }
  bool png = head.size() > 8 && head.compare(0, 4, "\x89PNG") == 0;
  auto file = fileReply(blobPath(sha), png ? "image/png" : "image/jpeg");
  if (!file) return errorReply(404, "No picture");
  Reply r = std::move(*file);
  r.res.set(http::field::cache_control, "public, max-age=86400");
  r.res.set(http::field::etag, "\"" + sha + "\"");
  return r;
}

}  // namespace service
