// Small tables for the table tests, and the console output of a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "table/data_table.h"

namespace stormreach::test_support {

inline AttributeType Attr(std::string name, std::string type, int32_t length = 12,
                          int32_t decCnt = 5, std::string alias = "") {
  AttributeType a;
  a.name = std::move(name);
  a.alias = std::move(alias);
  a.dataType = std::move(type);
  a.length = length;
  a.decCnt = decCnt;
  return a;
}

// A field written to every output (the point, node and reach tables).
inline AttributeType OutField(std::string name, std::string type, int32_t length, int32_t decCnt,
                              std::string alias = "") {
  AttributeType a = Attr(std::move(name), std::move(type), length, decCnt, std::move(alias));
  a.outFlag = a.outNode = a.outReach = true;
  return a;
}

// The same, 10 characters wide.
inline AttributeType OutAttr(std::string name, std::string type, int32_t decimals = 0) {
  return OutField(std::move(name), std::move(type), 10, decimals);
}

// A table of `records` records with the given fields, every value at its fill.
inline DataTableType MakeTable(int64_t records, std::vector<AttributeType> attributes) {
  DataTableType t;
  t.numRecords = records;
  t.AddField(attributes, {.tag = 0});
  return t;
}

// What `call` prints on the console (reports included).
template <class F>
std::string Console(F&& call) {
  ::testing::internal::CaptureStdout();
  call();
  return ::testing::internal::GetCapturedStdout();
}

// Standard output of a shell command; the test fails when it does not succeed
// (a missing tool included: outside checks must not pass silently).
inline std::string RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  EXPECT_EQ(rc, 0) << command << "\n" << out;
  return out;
}

}  // namespace stormreach::test_support
