/*
 * Implements checked reading of the fields of one JSON object. The constructor refuses anything
 * but an object. At finds a key or refuses it, and each typed getter checks the value's type and
 * range. A failure goes through Refuse, which throws StateFormatError with a message naming the
 * field by path (FieldPath, ItemPath) and the bad value (Shown, KindOf). A JsonFields keeps only a
 * reference to its JSON, so that value must outlive it.
 */
#include "emulator/JsonFields.h"

namespace duomark::emu {

namespace {

// Text longer than this is cut and gets "...": a 50-character dump shows its first 40 characters
// and then the dots.
constexpr std::size_t kShownLength = 40;

const char* KindOf(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "true or false";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a text";
  if (value.is_array()) return "a list";
  return "an object";
}

}  // namespace

std::string ItemPath(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

std::string FieldPath(const std::string& path, const std::string& key) {
  // An empty path gives the bare key, so a top-level field reads "format" and not ".format".
  return path.empty() ? key : path + "." + key;
}

std::string Shown(const nlohmann::json& value) {
  // Compact dump; the replace handler substitutes invalid UTF-8 instead of throwing, so building a
  // message cannot raise a second, unrelated exception.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kShownLength) text = text.substr(0, kShownLength) + "...";
  return text;
}

JsonFields::JsonFields(const nlohmann::json& json, std::string path) : json_(json), path_(std::move(path)) {
  if (!json_.is_object()) {
    // With an empty path the message names "the document", e.g. "the document: must be an object,
    // not a list".
    throw StateFormatError((path_.empty() ? std::string("the document") : path_) + ": must be an object, not " +
                           KindOf(json_));
  }
}

void JsonFields::Refuse(const std::string& key, const std::string& why) const {
  throw StateFormatError(PathOf(key) + ": " + why);
}

const nlohmann::json& JsonFields::At(const std::string& key) const {
  const auto it = json_.find(key);
  // Refuse never returns, so the dereference below is reached only for a key that was found.
  if (it == json_.end()) Refuse(key, "missing");
  return *it;
}

std::uint64_t JsonFields::Unsigned(const std::string& key, std::uint64_t low, std::uint64_t high) const {
  const nlohmann::json& value = At(key);
  // The parser keeps a number as unsigned or signed only when it is whole and fits;
  // 1.5, 1e30 and 2^64 are floating point, -1 is signed.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number >= low && number <= high) return number;
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    const auto number = static_cast<std::uint64_t>(value.get<std::int64_t>());
    if (number >= low && number <= high) return number;
  }
  Refuse(key, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
                  Shown(value));
}

std::int64_t JsonFields::Signed(const std::string& key, std::int64_t low, std::int64_t high) const {
  const nlohmann::json& value = At(key);
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // The value is first compared with high as unsigned, so the cast to int64 cannot wrap. For
    // example, 2^63 against high = INT64_MAX fails here. A negative high admits no unsigned value.
    if (high >= 0 && number <= static_cast<std::uint64_t>(high) && static_cast<std::int64_t>(number) >= low) {
      return static_cast<std::int64_t>(number);
    }
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= low && number <= high) return number;
  }
  Refuse(key, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
                  Shown(value));
}

bool JsonFields::Bool(const std::string& key) const {
  const nlohmann::json& value = At(key);
  if (!value.is_boolean()) Refuse(key, "must be true or false, not " + Shown(value));
  return value.get<bool>();
}

std::string JsonFields::String(const std::string& key) const {
  const nlohmann::json& value = At(key);
  if (!value.is_string()) Refuse(key, std::string("must be a text, not ") + KindOf(value));
  return value.get<std::string>();
}

std::string JsonFields::OneOf(const std::string& key, std::initializer_list<const char*> choices) const {
  const nlohmann::json& value = At(key);
  std::string list;
  for (const char* choice : choices) {
    // A value that is not a string matches no choice, but the loop still runs to the end, so the
    // message lists every choice, quoted and comma-separated.
    if (value.is_string() && value.get<std::string>() == choice) return choice;
    list += std::string(list.empty() ? "" : ", ") + "\"" + choice + "\"";
  }
  Refuse(key, "must be one of " + list + ", not " + Shown(value));
}

const nlohmann::json& JsonFields::Array(const std::string& key) const {
  const nlohmann::json& value = At(key);
  if (!value.is_array()) Refuse(key, std::string("must be a list, not ") + KindOf(value));
  return value;
}

}  // namespace duomark::emu
