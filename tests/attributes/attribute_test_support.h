// Runs the instruction reader on lines held in memory and shows each record
// as one line of text, so a test states the exact list it expects.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "foundation/input_file_lines.h"

namespace stormreach::test_support {

struct ReadResult {
  int32_t status = 0;
  std::vector<AttributeType> attributes;
  std::string output;  // what the reader printed
};

inline ReadResult Read(const std::vector<std::string>& lines,
                       std::vector<RasterListType>* rasterList = nullptr,
                       bool* needNodes = nullptr) {
  InputFileType file = FromLines(lines);
  file.fileName = "instructions.txt";
  ReadResult result;
  ::testing::internal::CaptureStdout();
  ReadList(file, result.attributes, rasterList, needNodes);
  result.output = ::testing::internal::GetCapturedStdout();
  result.status = file.status;
  return result;
}

// "NAME [alias] TYPE length.decCnt nodata flags args", flags as letters
// c(alc) n(ode) o(ut) N(outNode) R(outReach) p(ositive) z(no negatives),
// '-' where clear.
inline std::string Describe(const AttributeType& r) {
  char shape[96];
  std::snprintf(shape, sizeof shape, "%s %d.%d %g ", r.dataType.c_str(), r.length, r.decCnt,
                static_cast<double>(r.nodata));
  std::string text = r.name;
  if (!r.alias.empty()) text += " [" + r.alias + "]";
  text += " " + std::string(shape);
  text += r.calcFlag ? 'c' : '-';
  text += r.nodeFlag ? 'n' : '-';
  text += r.outFlag ? 'o' : '-';
  text += r.outNode ? 'N' : '-';
  text += r.outReach ? 'R' : '-';
  text += r.positiveOnly ? 'p' : '-';
  text += r.noNegatives ? 'z' : '-';
  for (const std::string& arg : r.args) text += " {" + arg + "}";
  return text;
}

inline std::vector<std::string> DescribeAll(const std::vector<AttributeType>& list) {
  std::vector<std::string> out;
  for (const AttributeType& r : list) out.push_back(Describe(r));
  return out;
}

inline std::vector<std::string> Names(const std::vector<AttributeType>& list) {
  std::vector<std::string> out;
  for (const AttributeType& r : list) out.push_back(r.name);
  return out;
}

// An ATTRIBUTE LIST block around the given lines.
inline std::vector<std::string> Block(std::initializer_list<std::string> lines) {
  std::vector<std::string> out{"ATTRIBUTE LIST:"};
  out.insert(out.end(), lines.begin(), lines.end());
  out.push_back("END:");
  return out;
}

// The records without their argument texts.
inline std::vector<std::string> Shapes(const std::vector<AttributeType>& list) {
  std::vector<std::string> got = DescribeAll(list);
  for (std::string& text : got) text = text.substr(0, text.find(" {"));
  return got;
}

// For fatal reports: the child of a death test prints to stderr, where the
// test can match what the reader wrote before it stopped.
inline void ReadPrintingToStderr(const std::vector<std::string>& lines) {
  std::fflush(stdout);
  ::dup2(2, 1);
  InputFileType file = FromLines(lines);
  std::vector<AttributeType> list;
  ReadList(file, list);
}

}  // namespace stormreach::test_support
