// The pages a player opens in a browser: sign in or register, confirm a device's code, the list
// of signed-in devices with their revoke buttons, and the game's page with the achievements.
#include "service/Crypto.h"
#include "service/Service.h"

#include <algorithm>
#include <ctime>

namespace service {

static std::string page(std::string const& title, std::string const& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
         "<title>" + htmlEscape(title) + "</title><style>body{font-family:sans-serif;max-width:36em;margin:2em auto;padding:0 1em}"
         "input,button{font-size:1em;margin:.2em 0}code{font-size:1.4em}table{border-collapse:collapse}"
         "td{padding:.2em .6em;border-bottom:1px solid #ddd}</style></head><body><h1>" + htmlEscape(title) + "</h1>" +
         body + "</body></html>";
}

static Reply html(unsigned status, std::string const& title, std::string const& body) {
  Reply r = rawReply(status, page(title, body), "text/html; charset=utf-8");
  // No other site may frame these pages, run script in them or send their forms elsewhere.
  r.res.set(http::field::x_frame_options, "DENY");
  r.res.set("Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
            "base-uri 'none'");
  r.res.set("X-Content-Type-Options", "nosniff");
  r.res.set("Referrer-Policy", "same-origin");
  return r;
}

// A place on this site to go back to: a path of its own, never another host (//host, /\host)
// and nothing a header could be split with.
bool sameOriginPath(std::string_view next) {
  if (next.empty() || next[0] != '/' || next.size() > 2000) return false;
  if (next.size() > 1 && (next[1] == '/' || next[1] == '\\')) return false;
  for (char c : next) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\\') return false;
  }
  return true;
}

// A device code as the page shows it: letters, digits and dashes, nothing else carried along.
static std::string shownCode(std::string const& code) {
  if (code.size() > 20) return {};
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return {};
  return code;
}

static Reply redirect(std::string const& to) {
  Reply r = rawReply(303, "", "text/plain");
  r.res.set(http::field::location, to);
  return r;
}

static std::string cookieValue(Call const& call, std::string const& name) {
  auto it = call.req.find(http::field::cookie);
  if (it == call.req.end()) return {};
  std::string_view v = it->value();
  while (!v.empty()) {
    auto semi = v.find(';');
    std::string_view pair = v.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    if (semi == std::string_view::npos) break;
    v = v.substr(semi + 1);
  }
  return {};
}

static std::string normaliseCode(std::string code) {
  std::string out;
  for (char c : code) {
    if (c == '-' || c == ' ') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

static bool validCsrf(std::string const& token) {
  if (token.size() != 43) return false;
  return std::all_of(token.begin(), token.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

static std::string originOf(std::string const& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return url.substr(0, url.find('/', scheme + 3));
}

bool Service::sameOriginRequest(Call const& call) const {
  auto it = call.req.find(http::field::origin);
  if (it == call.req.end()) return true;  // not a browser's cross-site form: those name their origin
  std::string origin(it->value());
  if (origin == originOf(publicUrl_)) return true;
  // The address the browser used, when the service is reached by more than one.
  std::string host(call.req[http::field::host]);
  return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

int64_t Service::loginWait(std::string const& key, int freeTries, int maxWait) {
  auto it = loginTries_.find(key);
  if (it == loginTries_.end()) return 0;
  auto const& t = it->second;
  int64_t since = now() - t.last;
  if (since >= 86400) {
    loginTries_.erase(it);
    return 0;
  }
  if (t.failures < freeTries) return 0;
  // Each wrong password past the free ones doubles the wait, up to the longest.
  int64_t wait = std::min<int64_t>(int64_t{1} << std::min(t.failures - freeTries, 30), maxWait);
  return std::max<int64_t>(0, wait - since);
}

void Service::loginFailed(std::string const& key) {
  if (loginTries_.size() > 100000) {
    for (auto it = loginTries_.begin(); it != loginTries_.end();)
      it = now() - it->second.last >= 86400 ? loginTries_.erase(it) : std::next(it);
  }
  auto& t = loginTries_[key];
  ++t.failures;
  t.last = now();
}

static bool validUserName(std::string const& name) {
  if (name.size() < 3 || name.size() > 24) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

std::string Service::webSessionUser(Call& call, int64_t& userId) {
  userId = 0;
  std::string cookie = cookieValue(call, "session");
  if (cookie.empty()) return {};
  auto st = db_.prepare("SELECT u.id, u.name FROM web_sessions s JOIN users u ON u.id=s.user_id WHERE s.hash=?1 AND s.created_at > ?2");
  st.bind(1, tokenHash(cookie)).bind(2, now() - 30 * 86400);
  if (!st.step()) return {};
  userId = st.integer(0);
  return st.text(1);
}

static std::string loginForm(std::string const& code, bool signup, std::string const& next, std::string const& note,
                             std::string const& csrf) {
  std::string out;
  if (!note.empty()) out += "<p style=\"color:#b00\">" + htmlEscape(note) + "</p>";
  out += "<form method=\"post\" action=\"/login\">"
         "<input type=\"hidden\" name=\"csrf\" value=\"" + htmlEscape(csrf) + "\">"
         "<input type=\"hidden\" name=\"code\" value=\"" + htmlEscape(code) + "\">"
         "<input type=\"hidden\" name=\"next\" value=\"" + htmlEscape(next) + "\">"
         "<p><label>User name<br><input name=\"userName\" autocomplete=\"username\" required></label></p>"
         "<p><label>Password<br><input type=\"password\" name=\"password\" autocomplete=\"" +
         std::string(signup ? "new-password" : "current-password") + "\" required></label></p>";
  if (signup)
    out += "<p><button name=\"action\" value=\"register\">Create the account</button> "
           "<button name=\"action\" value=\"login\">I have an account: sign in</button></p>";
  else
    out += "<p><button name=\"action\" value=\"login\">Sign in</button> "
           "<button name=\"action\" value=\"register\">Create an account with these</button></p>";
  out += "</form>";
  return out;
}

// What every page of the site knows of its visit: the signed-in player, the form sent, the
// sign-in form's token.
struct Service::PageVisit {
  explicit PageVisit(Call& c) : call(c) {}
  Call& call;
  int64_t userId = 0;
  std::string userName;
  bool secure = false;  // served over https
  std::map<std::string, std::string> form;
  std::string signedInAs;  // the line under a page that names the player, empty for a stranger
  std::string csrfName, csrfCookie, csrf;

  std::string field(char const* k) const { return form.count(k) ? form.at(k) : std::string(); }
  std::string arg(char const* k) const { return call.query.count(k) ? call.query.at(k) : std::string(); }
  // The token goes to the browser as a cookie when it has none yet.
  Reply withCsrf(Reply r) const {
    if (csrf != csrfCookie)
      r.res.insert(http::field::set_cookie, csrfName + "=" + csrf + "; Path=/; HttpOnly; SameSite=Strict" + std::string(secure ? "; Secure" : ""));
    return r;
  }
};

Reply Service::pages(Call& call) {
  auto const& p = call.parts;
  PageVisit v{call};
  v.userName = webSessionUser(call, v.userId);
  v.secure = publicUrl_.rfind("https://", 0) == 0;
  if (call.method == "POST") v.form = unlocked([&] { return parseQuery(call.body()); });
  if (!v.userName.empty())
    v.signedInAs = "<p>Signed in as <b>" + htmlEscape(v.userName) + "</b>. <a href=\"/settings/devices\">Settings, Game devices</a> · "
                   "<a href=\"/settings/friends\">Friends</a> · "
                   "<a href=\"/games/skyrend\">Skyrend</a></p><form method=\"post\" action=\"/logout\"><button>Sign out of the site</button></form>";

  // A form sent from another site's page is refused: browsers name the page's origin.
  if (call.method == "POST" && !sameOriginRequest(call)) return html(403, "Refused", "<p>This form was sent from another site.</p>");
  // The sign-in form carries a token that is also this browser's cookie; another site can make a
  // browser post the form but neither read the token nor send the cookie with it.
  // Over https the name's prefix makes browsers refuse the cookie from any other host, a sibling
  // one that could set it for the whole domain included.
  v.csrfName = v.secure ? "__Host-csrf" : "csrf";
  v.csrfCookie = cookieValue(call, v.csrfName);
  v.csrf = validCsrf(v.csrfCookie) ? v.csrfCookie : randomToken();

  if (p[0] == "login" && call.method == "POST") return signIn(v);
  if (p[0] == "logout" && call.method == "POST") return signOut(v);
  if (p[0] == "device" && p.size() == 1) return devicePage(v);
  if (p[0] == "settings" && p.size() >= 2 && p[1] == "friends") return friendsPage(v);
  if (p[0] == "settings") return devicesPage(v);
  if (p[0] == "games") return achievementsPage(v);
  return errorReply(404, "Not found");
}

// The sign-in form sent: an account made or signed in to, and the browser's session.
Reply Service::signIn(PageVisit& v) {
  Call& call = v.call;
  std::string name = v.field("userName"), password = v.field("password"), code = shownCode(v.field("code")), next = v.field("next");
  if (!sameOriginPath(next)) next = "/device" + (code.empty() ? "" : "?code=" + code);
  bool signup = v.field("action") == "register";
  auto again = [&](unsigned status, std::string const& note) {
    return v.withCsrf(html(status, signup ? "Create an account" : "Sign in", loginForm(code, signup, next, note, v.csrf)));
  };
  if (v.csrfCookie.empty() || v.field("csrf") != v.csrfCookie)
    return again(403, "The form has expired. Please send it again.");
  std::string nameKey = name;
  for (auto& c : nameKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Counted per name and address together: strangers failing someone's name elsewhere make
  // that person's own tries wait no longer.
  // Counted per account too, from every address together, so many addresses cannot try one
  // account's passwords at speed. That wait holds only addresses that have failed for the
  // account: the owner, elsewhere, is not kept out by the guessers.
  std::string const accountKey = "account " + nameKey;
  nameKey += " from " + call.remote;
  int const maxWait = config_.loginMaxWaitSeconds;
  bool const failedHere = loginTries_.count("name " + nameKey) > 0;
  if (int64_t wait = std::max({loginWait("address " + call.remote, config_.loginFreeTriesPerAddress, maxWait),
                               signup ? 0 : loginWait("name " + nameKey, config_.loginFreeTries, maxWait),
                               signup || !failedHere
                                   ? 0
                                   : loginWait(accountKey, config_.loginFreeTriesPerAccount,
                                               std::min(maxWait, config_.loginMaxWaitPerAccountSeconds))});
      wait > 0)
    return again(429, "Too many wrong passwords. Try again in " + std::to_string(wait) + " s.");
  int64_t id = 0;
  if (signup) {
    if (!validUserName(name)) return again(400, "A user name is 3 to 24 letters, digits, '.', '_' or '-'.");
    if (password.size() < 8) return again(400, "The password needs at least 8 characters.");
    // Accounts are made at a bounded rate per address, so free ones cannot be had by the hundred.
    if (!withinRate(signups_, call.remote, config_.signupsPerHour, 3600))
      return again(429, "Too many accounts made from this address. Try again in an hour.");
    std::string hash = passwordHash(password);
    Transaction tx(db_);
    id = makeUser(name, hash);
    if (!id) return again(409, "That user name is taken.");
    tx.commit();
  } else {
    std::string stored;
    {
      auto st = db_.prepare("SELECT id, password FROM users WHERE name=?1");
      st.bind(1, name);
      if (st.step()) {
        id = st.integer(0);
        stored = st.text(1);
      }
    }
    // An unknown name is checked against a stand-in: the answer takes as long as for a real one.
    if (!passwordMatches(stored, password) || id == 0) {
      loginFailed("address " + call.remote);
      loginFailed("name " + nameKey);
      loginFailed(accountKey);
      return again(403, "Wrong user name or password.");
    }
    // The account's count stays: the owner's sign-in does not free the guessers.
    loginTries_.erase("name " + nameKey);
  }
  std::string session = randomToken();
  Transaction tx(db_);
  db_.prepare("INSERT INTO web_sessions(hash, user_id, created_at) VALUES(?1,?2,?3)")
      .bind(1, tokenHash(session))
      .bind(2, id)
      .bind(3, now())
      .run();
  tx.commit();
  Reply r = redirect(next);
  r.res.set(http::field::set_cookie, "session=" + session + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=2592000" +
                                         std::string(v.secure ? "; Secure" : ""));
  return r;
}

// The site's session ended.
Reply Service::signOut(PageVisit& v) {
  std::string cookie = cookieValue(v.call, "session");
  Transaction tx(db_);
  db_.prepare("DELETE FROM web_sessions WHERE hash=?1").bind(1, tokenHash(cookie)).run();
  tx.commit();
  Reply r = redirect("/device");
  r.res.set(http::field::set_cookie, "session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
  return r;
}

// A device's code confirmed or refused, after a sign-in when there is none.
Reply Service::devicePage(PageVisit& v) {
  Call& call = v.call;
  std::string shown = call.method == "POST" ? v.field("code") : v.arg("code");
  std::string code = normaliseCode(shown);
  if (v.userId == 0) {
    bool signup = v.arg("signup") == "1";
    std::string next = v.arg("next");
    std::string carried = shownCode(shown);
    if (!sameOriginPath(next)) next = "/device" + (carried.empty() ? "" : "?code=" + carried);
    std::string intro = shown.empty() ? "" : "<p>Sign in to confirm the code <code>" + htmlEscape(shown) + "</code>.</p>";
    return v.withCsrf(html(200, signup ? "Create an account" : "Sign in", intro + loginForm(carried, signup, next, "", v.csrf)));
  }
  std::string lookup;
  if (!code.empty()) {
    auto st = db_.prepare("SELECT id, device_name, state, expires_at FROM device_codes WHERE user_code=?1");
    st.bind(1, code);
    bool live = st.step() && st.text(2) == "pending" && st.integer(3) > now();
    if (!live)
      return html(404, "Confirm a device",
                  "<p>No sign-in waits for the code <code>" + htmlEscape(shown) + "</code>; it may have expired. "
                  "Start the sign-in again in the game.</p>" + v.signedInAs);
    std::string device = st.text(1);
    if (call.method == "POST") {
      std::string decision = v.field("decision");
      if (decision != "approve" && decision != "deny") return html(400, "Confirm a device", "<p>Choose approve or deny.</p>");
      Transaction tx(db_);
      auto up = db_.prepare("UPDATE device_codes SET state=?1, user_id=?2 WHERE user_code=?3 AND state='pending'");
      up.bind(1, decision == "approve" ? "approved" : "denied");
      if (decision == "approve") up.bind(2, v.userId);
      else up.bindNull(2);
      up.bind(3, code).run();
      tx.commit();
      return html(200, "Confirm a device",
                  decision == "approve" ? "<p><b>" + htmlEscape(device) + "</b> is signed in. You can go back to the game.</p>" + v.signedInAs
                                        : "<p>The sign-in of <b>" + htmlEscape(device) + "</b> was refused.</p>" + v.signedInAs);
    }
    return html(200, "Confirm a device",
                "<p>Sign in <b>" + htmlEscape(device) + "</b> as <b>" + htmlEscape(v.userName) + "</b>? The game shows the code <code>" +
                    htmlEscape(shown) + "</code>.</p><form method=\"post\" action=\"/device\"><input type=\"hidden\" name=\"code\" value=\"" +
                    htmlEscape(shown) + "\"><button name=\"decision\" value=\"approve\">Approve</button> "
                    "<button name=\"decision\" value=\"deny\">Deny</button></form>" + v.signedInAs);
  }
  return html(200, "Confirm a device",
              "<form method=\"get\" action=\"/device\"><p><label>The code the game shows<br><input name=\"code\" "
              "placeholder=\"XXXX-XXXX\" required></label></p><p><button>Continue</button></p></form>" + v.signedInAs);
}

// Friends asked, accepted, withdrawn and removed.
Reply Service::friendsPage(PageVisit& v) {
  Call& call = v.call;
  if (v.userId == 0) return redirect("/device?next=/settings/friends");
  std::string note;
  if (call.method == "POST") {
    // Friends are mutual: a request stands until the other player accepts it.
    Transaction tx(db_);
    std::string action = v.field("action");
    int64_t other = 0;
    if (action == "add") {
      auto st = db_.prepare("SELECT id FROM users WHERE name=?1");
      st.bind(1, v.field("userName"));
      if (st.step()) other = st.integer(0);
      if (!other || other == v.userId) {
        note = "No other player is called " + v.field("userName") + ".";
      } else {
        auto back = db_.prepare("SELECT 1 FROM friend_requests WHERE from_user=?1 AND to_user=?2");
        back.bind(1, other).bind(2, v.userId);
        action = back.step() ? "accept" : "request";
      }
    } else {
      json::value idv(v.field("id"));
      other = userIdOf(&idv).value_or(0);
    }
    if (other && action == "request") {
      db_.prepare("INSERT OR IGNORE INTO friend_requests(from_user, to_user) VALUES(?1,?2)").bind(1, v.userId).bind(2, other).run();
    } else if (other && action == "accept") {
      auto asked = db_.prepare("SELECT 1 FROM friend_requests WHERE from_user=?1 AND to_user=?2");
      asked.bind(1, other).bind(2, v.userId);
      if (asked.step()) {
        for (auto [a, b] : {std::pair{v.userId, other}, std::pair{other, v.userId}}) {
          db_.prepare("INSERT OR IGNORE INTO friends(user_id, friend_id) VALUES(?1,?2)").bind(1, a).bind(2, b).run();
          db_.prepare("DELETE FROM friend_requests WHERE from_user=?1 AND to_user=?2").bind(1, a).bind(2, b).run();
        }
      }
    } else if (other && (action == "decline" || action == "remove")) {
      for (auto [a, b] : {std::pair{v.userId, other}, std::pair{other, v.userId}}) {
        db_.prepare("DELETE FROM friend_requests WHERE from_user=?1 AND to_user=?2").bind(1, a).bind(2, b).run();
        if (action == "remove")
          db_.prepare("DELETE FROM friends WHERE user_id=?1 AND friend_id=?2").bind(1, a).bind(2, b).run();
      }
    }
    tx.commit();
    if (note.empty()) return redirect("/settings/friends");
  }
  auto button = [](int64_t id, char const* action, char const* label) {
    return "<form method=\"post\" action=\"/settings/friends\" style=\"display:inline\"><input type=\"hidden\" name=\"id\" value=\"" +
           std::to_string(id) + "\"><button name=\"action\" value=\"" + action + "\">" + label + "</button></form>";
  };
  auto list = [&](char const* sql, char const* action, char const* label) {
    auto st = db_.prepare(sql);
    st.bind(1, v.userId);
    std::string rows;
    while (st.step())
      rows += "<tr><td>" + htmlEscape(st.text(1)) + "</td><td>" + (action ? button(st.integer(0), action, label) : "") + "</td></tr>";
    return rows.empty() ? std::string("<p>None.</p>") : "<table>" + rows + "</table>";
  };
  std::string body;
  if (!note.empty()) body += "<p style=\"color:#b00\">" + htmlEscape(note) + "</p>";
  body += "<form method=\"post\" action=\"/settings/friends\"><p><label>Add a friend by user name<br><input name=\"userName\" required>"
          "</label> <button name=\"action\" value=\"add\">Add</button></p></form><h2>Friends</h2>" +
          list("SELECT u.id, u.name FROM friends f JOIN users u ON u.id=f.friend_id WHERE f.user_id=?1 ORDER BY u.name", "remove", "Remove") +
          "<h2>Asking you</h2>" +
          list("SELECT u.id, u.name FROM friend_requests r JOIN users u ON u.id=r.from_user WHERE r.to_user=?1 ORDER BY u.name", "accept", "Accept") +
          "<h2>Asked by you</h2>" +
          list("SELECT u.id, u.name FROM friend_requests r JOIN users u ON u.id=r.to_user WHERE r.from_user=?1 ORDER BY u.name", "decline", "Withdraw");
  return html(note.empty() ? 200 : 404, "Friends", body + v.signedInAs);
}

// The signed-in game devices, each with its revoke button.
Reply Service::devicesPage(PageVisit& v) {
  Call& call = v.call;
  auto const& p = call.parts;
  if (v.userId == 0) return redirect("/device");
  if (call.method == "POST" && !p.empty() && p.back() == "revoke") {
    json::value idv(v.field("id"));
    auto id = userIdOf(&idv);
    if (!id) return html(400, "Game devices", "<p>No such device.</p>");
    Transaction tx(db_);
    db_.prepare("UPDATE tokens SET revoked=1 WHERE id=?1 AND user_id=?2").bind(1, *id).bind(2, v.userId).run();
    tx.commit();
    return redirect("/settings/devices");
  }
  auto st = db_.prepare("SELECT id, device_name, created_at FROM tokens WHERE user_id=?1 AND revoked=0 ORDER BY created_at, id");
  st.bind(1, v.userId);
  std::string rows;
  while (st.step()) {
    rows += "<tr><td>" + htmlEscape(st.text(1)) + "</td><td>" + stamp(st.integer(2)) +
            "</td><td><form method=\"post\" action=\"/settings/devices/revoke\"><input type=\"hidden\" name=\"id\" value=\"" +
            std::to_string(st.integer(0)) + "\"><button>Revoke</button></form></td></tr>";
  }
  return html(200, "Game devices",
              rows.empty() ? "<p>No device is signed in.</p>" + v.signedInAs
                           : "<table>" + rows + "</table>" + v.signedInAs);
}

// The player's achievements.
Reply Service::achievementsPage(PageVisit& v) {
  if (v.userId == 0)
    return html(200, "Skyrend", "<p><a href=\"/device?next=/games/skyrend\">Sign in</a> to see your achievements.</p>");
  auto st = db_.prepare("SELECT key, unlocked, unlocked_at, current FROM achievements WHERE user_id=?1 ORDER BY unlocked DESC, key");
  st.bind(1, v.userId);
  std::string rows;
  int unlocked = 0;
  while (st.step()) {
    unlocked += st.integer(1) ? 1 : 0;
    rows += "<tr><td>" + htmlEscape(st.text(0)) + "</td><td>" +
            (st.integer(1) ? "unlocked " + htmlEscape(st.text(2)) : "progress " + std::to_string(st.integer(3))) + "</td></tr>";
  }
  std::string total = catalogue_.empty() ? "" : " of " + std::to_string(catalogue_.size());
  return html(200, "Skyrend",
              "<h2>Achievements</h2><p>" + std::to_string(unlocked) + total + " unlocked.</p>" +
                  (rows.empty() ? std::string() : "<table>" + rows + "</table>") + v.signedInAs);
}

}  // namespace service
