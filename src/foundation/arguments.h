// Shared readings of keyword arguments, so that every keyword reader treats
// conditions, file names, raster and shapefile names and flags the same way.
// None of these reports anything or changes anything but its outputs.
#pragma once

#include <string>
#include <string_view>

namespace stormreach {

// "name=value" (or ">", "<", ">=", "<=") into its name and value, each cut at
// 256 characters. Without an operator, or with the operator first, the name is
// blank and the value is the whole text.
void SplitArgument(std::string_view text, std::string& name, std::string& value);
// As SplitArgument; op (when given) receives the operator text, cut or padded
// to 2 characters, and is left alone when there is no operator.
void SplitCondition(std::string_view text, std::string& name, std::string& value,
                    std::string* op = nullptr);

// The file name of "FILE = path.ext" or "path.ext": the part after the first
// "=", without blanks around it and without a three-letter extension (a dot
// and three characters with no folder separator among them: "./xt" keeps its
// name).
std::string GetArgFileName(std::string_view text);

// Whether `name` (as GetArgFileName leaves it) can name an output file: not
// empty, and no folder (ending in a separator, or in "." or ".."): an output
// named ".flt" or "sub/.flt" would otherwise write nothing, or hidden files
// such as "sub/..flt". Nor a name holding a NUL byte: the system would cut it
// there and write another file than the one named (one the output checks
// never saw). Readers refuse such an output name with a message.
bool NamesAFile(std::string_view name);
// The refusal's text, followed by the name as given.
inline constexpr const char* kNotAFileName = "Not a file name (empty, a folder or holding a NUL byte): ";

// Both name.flt and name.hdr exist (a three-letter extension of name is ignored).
bool FltExists(std::string_view name);

// name.shp, name.dbf and name.shx all exist (a ".shp"/".SHP" ending is ignored).
bool ShapefileExists(std::string_view name);

// True for texts that start with T, t, Y or y, also after a leading ".".
bool IsTrue(std::string_view text);

}  // namespace stormreach
