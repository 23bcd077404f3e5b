// A sink that keeps every record of a scan, checks what the parsers promise
// about numbers, scopes and ends, and renders the records as one string. For
// the scanner's tests and the index target's corpus check. Header-only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "scanner/tag_record.h"

struct kept_record {
  std::string name;
  int line;
  std::string image;
  char kind;
  unsigned flags;
  int id;
  int scope;
  int end = 0;  // the line its body ended on; 0: no end was told
};

class record_keeper : public tag_sink {
 public:
  void tag(const tag_record& r) override {
    if (r.kind != TAG_USE && r.kind != TAG_INCLUDE) {
      if (r.id != static_cast<int>(defs_.size()))
        fault("definition " + std::string(r.name) + " numbered " + std::to_string(r.id));
      defs_.push_back(records.size());
    } else if (r.id != -1) {
      fault(std::string(r.name) + ": a use or include with number " + std::to_string(r.id));
    }
    if (r.scope < -1 || r.scope >= static_cast<int>(defs_.size()) ||
        (r.kind != TAG_USE && r.scope == r.id && r.id >= 0))
      fault(std::string(r.name) + ": scope " + std::to_string(r.scope));
    records.push_back({r.name, r.line, r.image, r.kind, r.flags, r.id, r.scope});
  }

  void end(int id, int line) override {
    if (id < 0 || id >= static_cast<int>(defs_.size())) {
      fault("end of unknown definition " + std::to_string(id));
      return;
    }
    kept_record& d = records[defs_[static_cast<size_t>(id)]];
    if (d.end != 0)
      fault(d.name + ": ended twice");
    if (line < d.line)
      fault(d.name + ": ends on " + std::to_string(line) + " before it begins");
    d.end = line;
  }

  // The definition numbered `id`, or nullptr.
  const kept_record* def(int id) const {
    return id >= 0 && id < static_cast<int>(defs_.size()) ? &records[defs_[static_cast<size_t>(id)]]
                                                          : nullptr;
  }

  // One record a clause: "f foo 1-3 C", "d M 4 C P", "U bar 2 call in foo",
  // "I stdio.h 1 sys", "e RED 5 in color", joined by "; ". A definition's
  // line range shows its end; "C" is TAG_CLASSIC, "P" TAG_PARAMS; "in" names
  // the scope.
  std::string render() const {
    std::string out;
    for (const kept_record& r : records) {
      if (!out.empty())
        out += "; ";
      out += r.kind;
      out += ' ' + r.name + ' ' + std::to_string(r.line);
      if (r.end != 0)
        out += '-' + std::to_string(r.end);
      if (r.flags & TAG_CLASSIC)
        out += " C";
      if (r.flags & TAG_PARAMS)
        out += " P";
      if (r.flags & TAG_CALL)
        out += " call";
      if (r.flags & TAG_SYSTEM)
        out += " sys";
      if (const kept_record* s = def(r.scope))
        out += " in " + s->name;
    }
    return out;
  }

  void clear() {
    records.clear();
    defs_.clear();
    faults.clear();
  }

  std::vector<kept_record> records;
  std::vector<std::string> faults;  // broken promises, in the order found

 private:
  void fault(const std::string& what) { faults.push_back(what); }
  std::vector<size_t> defs_;  // definition number -> index in records
};
