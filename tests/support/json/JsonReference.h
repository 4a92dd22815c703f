#pragma once
// Boost.JSON as the reference for the JSON reader: a strict reader, so whatever it takes the
// reader must take too, as the same tree. Where they differ by design the comparison follows the
// reader: a repeated member name is kept twice by the reader and once, with its last value, by
// Boost; Boost reads decimals to within a few units in the last place, the reader exactly.
#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "online/Json.h"

namespace testsupport {

// Boost's reading of text, with the reader's nesting limit; false where Boost refuses it.
inline bool boostReads(const std::string& text, boost::json::value* out) {
  boost::json::parse_options options;
  options.max_depth = 64;
  boost::system::error_code ec;
  *out = boost::json::parse(text, ec, {}, options);
  return !ec;
}

inline bool closeDoubles(double ours, double theirs) {
  // Boost multiplies a zero by an exponent past the range (0e400) into NaN.
  if (std::isnan(theirs)) return ours == 0;
  if (ours == theirs) return true;
  if (!std::isfinite(ours) || !std::isfinite(theirs)) return false;
  const double scale = std::max(std::fabs(ours), std::fabs(theirs));
  return std::fabs(ours - theirs) <= 4 * (std::nextafter(scale, INFINITY) - scale);
}

// Empty when ours is Boost's value; else where and how they differ.
inline std::string differenceFromBoost(const port::online::Json& ours, const boost::json::value& theirs,
                                       const std::string& at = "$") {
  using port::online::Json;
  const auto differ = [&](const std::string& what) { return at + ": " + what; };
  switch (theirs.kind()) {
    case boost::json::kind::null:
      return ours.type() == Json::Null ? "" : differ("not null");
    case boost::json::kind::bool_:
      return ours.type() == Json::Bool && ours.boolean() == theirs.get_bool() ? ""
                                                                              : differ("not the boolean");
    case boost::json::kind::int64:
      // A whole number in range is exact both ways: strtod rounds it as the conversion does.
      return ours.type() == Json::Number && ours.number() == static_cast<double>(theirs.get_int64())
                 ? ""
                 : differ("not " + std::to_string(theirs.get_int64()));
    case boost::json::kind::uint64:
      return ours.type() == Json::Number && ours.number() == static_cast<double>(theirs.get_uint64())
                 ? ""
                 : differ("not " + std::to_string(theirs.get_uint64()));
    case boost::json::kind::double_:
      return ours.type() == Json::Number && closeDoubles(ours.number(), theirs.get_double())
                 ? ""
                 : differ("not near " + std::to_string(theirs.get_double()));
    case boost::json::kind::string: {
      const boost::json::string& s = theirs.get_string();
      return ours.type() == Json::String && ours.text() == std::string(s.data(), s.size())
                 ? ""
                 : differ("not the string");
    }
    case boost::json::kind::array: {
      const boost::json::array& a = theirs.get_array();
      if (ours.type() != Json::Array || ours.items().size() != a.size())
        return differ("not an array of its size");
      for (std::size_t i = 0; i < a.size(); ++i) {
        std::string d = differenceFromBoost(ours.items()[i], a[i], at + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
    case boost::json::kind::object: {
      const boost::json::object& o = theirs.get_object();
      if (ours.type() != Json::Object) return differ("not an object");
      std::size_t names = 0;
      for (std::size_t i = 0; i < ours.members().size(); ++i) {
        const std::string& name = ours.members()[i].first;
        bool first = true, last = true;
        for (std::size_t k = 0; k < ours.members().size(); ++k) {
          if (k != i && ours.members()[k].first == name) (k < i ? first : last) = false;
        }
        names += first;
        if (!last) continue;
        const boost::json::value* value = o.if_contains(name);
        if (value == nullptr) return differ("member " + name + " is not Boost's");
        std::string d = differenceFromBoost(ours.members()[i].second, *value, at + "." + name);
        if (!d.empty()) return d;
      }
      return names == o.size() ? "" : differ("not the members' names");
    }
  }
  return differ("of no kind");
}

}  // namespace testsupport
