// Reading the fields of a JSON object whose contents nobody vouches for (state.json, and
// files written by hand on its model): each field is checked for its type and range,
// and a field that fails is named by its path, as in
//   enclosures[3].disks[1].sectors: must be a whole number from 128 to 281474976710655, not -1
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace duomark::emu {

// A document that does not hold what it must; what() is one line naming the field.
class StateFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "enclosures" + 3 -> "enclosures[3]"; "" + "format" -> "format".
std::string ItemPath(const std::string& path, std::size_t index);
std::string FieldPath(const std::string& path, const std::string& key);

// One JSON object being read; `path` names it in messages ("" for the document).
class JsonFields {
 public:
  // Throws StateFormatError unless `json` is an object.
  JsonFields(const nlohmann::json& json, std::string path);

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& key) const { return FieldPath(path_, key); }
  bool Has(const std::string& key) const { return json_.contains(key); }
  // The field's value, which must be there.
  const nlohmann::json& At(const std::string& key) const;

  // A whole number (no fraction, no exponent form that is not whole) within [low, high].
  std::uint64_t Unsigned(const std::string& key, std::uint64_t low, std::uint64_t high) const;
  std::int64_t Signed(const std::string& key, std::int64_t low, std::int64_t high) const;
  bool Bool(const std::string& key) const;
  std::string String(const std::string& key) const;
  // A string that must be one of `choices`.
  std::string OneOf(const std::string& key, std::initializer_list<const char*> choices) const;
  // An array (its items are read by the caller, with ItemPath).
  const nlohmann::json& Array(const std::string& key) const;
  bool IsNull(const std::string& key) const { return At(key).is_null(); }

  // Refuses the field with `why`: "<path>: <why>".
  [[noreturn]] void Refuse(const std::string& key, const std::string& why) const;

 private:
  const nlohmann::json& json_;
  std::string path_;
};

// A value as a message shows it: its JSON text, shortened when long.
std::string Shown(const nlohmann::json& value);

}  // namespace duomark::emu
