// A definitions database for a scanner test program: built once in a fresh
// directory before the first test, found through VDEFSDBPATH by every lookup
// of the run, removed after the last. Header-only, for the scanner's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/dbop.h"
#include "scanner/def_lookup.h"
#include "testutil/testutil.h"

class defs_env : public testing::Environment {
 public:
  defs_env(std::initializer_list<const char*> names) : names_(names.begin(), names.end()) {}

  void SetUp() override {
    dir_ = make_temp_dir("vexdefs");
    std::vector<std::pair<std::string, std::string>> recs;
    for (const std::string& name : names_) recs.emplace_back(name, "1");
    make_db(dir_ + "/VDEFS", recs, 0);
    setenv("VDEFSDBPATH", dir_.c_str(), 1);
  }

  void TearDown() override {
    def_lookup_reset();  // the run's handle, so that leak checkers see none
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::vector<std::string> names_;
  std::string dir_;
};
