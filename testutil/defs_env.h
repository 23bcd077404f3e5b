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

class defs_env : public testing::Environment {
 public:
  defs_env(std::initializer_list<const char*> names) : names_(names.begin(), names.end()) {}

  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vexdefs.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    dir_ = tmpl;
    dbop_ptr db(dbop_open((dir_ + "/VDEFS").c_str(), DBOP_CREATE, 0644, 0));
    ASSERT_NE(nullptr, db);
    for (const std::string& name : names_) dbop_put(db.get(), name.c_str(), "1");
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
