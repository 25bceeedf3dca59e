/*
 * Takes keyword arguments apart and tests the names and flags found in them. Conditions are split
 * by one scan for an operator, file names are cut at the first "=" alone, and the existence tests
 * build each component's name from a base name. File arguments and raster names lose their
 * extension through the same helper, so both are stripped alike. No state is kept between calls.
 */
#include "foundation/arguments.h"

#include <initializer_list>

#include "foundation/files.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

constexpr std::size_t kArgumentTextLength = 256;

// The text left-adjusted and trimmed, without a final three-letter extension.
std::string WithoutExtension(std::string_view text) {
  std::string name(text);
  StripExtension(name);
  return name;
}

}  // namespace

void SplitCondition(std::string_view text, std::string& name, std::string& value, std::string* op) {
  // Positions from 1, 0 when absent.
  const auto position = [](std::size_t pos) { return pos == std::string_view::npos ? 0 : pos + 1; };
  const std::size_t a = position(text.find_first_of("<>"));
  const std::size_t b = position(text.find('='));
  // In "a>=5", a is 2 and b is 3: the name ends before position 2, the value starts after position
  // 3, and the operator is what stands from 2 to 3.
  const std::size_t valueStart = b > 0 ? b : a;
  const std::size_t nameEnd = a > 0 ? a : b;

  // 0 means no operator, 1 an operator at the very start, as in "=5". Neither leaves a name to
  // cut, and with 0 the nameEnd - 1 below would wrap.
  if (valueStart < 2) {
    name.clear();
    value = TrimRight(CutText(text, kArgumentTextLength));
  } else {
    name = TrimRight(CutText(text.substr(0, nameEnd - 1), kArgumentTextLength));
    const std::string trimmed = TrimRight(text);
    // An operator at the end, as in "a=", gives an empty value. The view points into trimmed,
    // which has to outlive it.
    const std::string_view rest = valueStart < trimmed.size()
                                      ? std::string_view(trimmed).substr(valueStart)
                                      : std::string_view();
    value = TrimRight(CutText(TrimLeft(rest), kArgumentTextLength));
  }

  if (op != nullptr && valueStart > 0) {
    // With "=>" the "=" ends the value's start before the ">" ends the name,
    // which leaves the operator blank.
    const std::string_view between = nameEnd <= valueStart
                                         ? text.substr(nameEnd - 1, valueStart - nameEnd + 1)
                                         : std::string_view();
    *op = TrimRight(CutText(between, 2));
  }
}

void SplitArgument(std::string_view text, std::string& name, std::string& value) {
  SplitCondition(text, name, value);
}

std::string GetArgFileName(std::string_view text) {
  const std::string adjusted = TrimLeft(text);
  const std::size_t eq = adjusted.find('=');
  const std::string_view afterEq = eq == std::string::npos
                                       ? std::string_view(adjusted)
                                       : std::string_view(adjusted).substr(eq + 1);
  return WithoutExtension(afterEq);
}

bool NamesAFile(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  const std::string trimmed = Trim(name);
  const std::string last = GetFileName(trimmed);
  // The empty test also guards back() below.
  if (trimmed.empty() || last == "." || last == "..") return false;
  const char end = trimmed.back();
  return end != '/' && end != '\\';
}

bool FltExists(std::string_view name) {
  // "dem", "dem.flt" and "dem.hdr" all lead to the same two files.
  const std::string base = WithoutExtension(name);
  return FileExists(base + ".flt") && FileExists(base + ".hdr");
}

bool ShapefileExists(std::string_view name) {
  std::string base = TrimRight(name);
  // Keeps size() - 4 from wrapping around.
  if (base.size() <= 3) return false;
  const std::string_view ending = std::string_view(base).substr(base.size() - 4);
  if (ending == ".shp" || ending == ".SHP") base.resize(base.size() - 4);
  // The readers take each component in whichever case exists.
  for (const char* extension : {".shp", ".dbf", ".shx"}) {
    if (!FileExists(ShapefilePart(base, extension))) return false;
  }
  return true;
}

bool IsTrue(std::string_view text) {
  const std::string adjusted = Trim(text);
  if (adjusted.empty()) return false;
  // ".TRUE." is judged by its "T" and "yes" by its "y"; later letters are not read.
  std::size_t at = adjusted[0] == '.' ? 1 : 0;
  if (at >= adjusted.size()) return false;  // a lone "."
  const char c = adjusted[at];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

}  // namespace stormreach
