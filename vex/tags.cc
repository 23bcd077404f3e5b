/*
 * Implements `vex tags`: reads every definition under the readers' lock, releases the lock, then
 * writes a vi tags file or an Emacs TAGS file. write_vi builds, sorts and deduplicates one line
 * per definition. write_emacs groups definitions by path and turns line numbers into byte offsets.
 * The result goes to standard output, or to a temporary file renamed over the target.
 */
#include "vex/tags.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/message.h"
#include "vex/files.h"
#include "vex/lock.h"
#include "vex/query.h"

namespace {

const char kHelp[] =
    "Usage: vex tags [options]\n"
    "Write a tags file of the index's definitions at the index's root.\n"
    "  -e, --emacs      an Emacs TAGS file instead of a vi tags file\n"
    "  -o, --output F   write F instead ('-': standard output)\n"
    "  -h, --help       this help\n"
    "The vi file is sorted bytewise and addresses each tag by its line number.\n";

// The vi tags file: the header lines vim reads, then one line per
// definition, "name TAB path TAB line", sorted bytewise.
bool write_vi(FILE* out, const std::vector<query_hit>& defs) {
  std::vector<std::string> lines;
  lines.reserve(defs.size());
  for (const query_hit& d : defs) {
    // The tab separates a line's fields, so a path containing one could not be parsed back.
    if (d.path.find('\t') != std::string::npos) {
      std::fprintf(stderr, "vex: warning: '%s' has a tab in its name; its tags are left out\n",
                   d.path.c_str());
      continue;
    }
    lines.push_back(d.name + "\t" + d.path + "\t" + std::to_string(d.line));
  }
  std::sort(lines.begin(), lines.end());
  // Identical entries, for example the same name, path and line twice, collapse to one line.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::fputs(
      "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
      "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n"
      "!_TAG_PROGRAM_NAME\tvex\t//\n",
      out);
  std::fprintf(out, "!_TAG_PROGRAM_VERSION\t%s\t//\n", VERSION_STRING);
  for (const std::string& l : lines) {
    std::fputs(l.c_str(), out);
    std::fputc('\n', out);
  }
  return true;
}

// Byte offsets of the starts of lines of a file (index 0 for line 1).
std::vector<long> line_starts(const std::string& path) {
  std::vector<long> starts;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return starts;
  // Example: "a\nb\n" gives {0, 2, 4}. An unreadable file gives an empty vector.
  starts.push_back(0);
  long pos = 0;
  int c;
  while ((c = getc_unlocked(f)) != EOF) {
    ++pos;
    if (c == '\n')
      starts.push_back(pos);
  }
  std::fclose(f);
  return starts;
}

// The Emacs TAGS file: per source file a section "\f\npath,size\n" and one
// line per definition, "text DEL name SOH line,offset".
bool write_emacs(FILE* out, const std::vector<query_hit>& defs) {
  std::map<std::string, std::vector<const query_hit*>> by_path;
  // std::map orders the sections by path, and each source file is read only once.
  for (const query_hit& d : defs) by_path[d.path].push_back(&d);
  for (auto& [path, ds] : by_path) {
    std::vector<long> starts = line_starts(path);
    std::string section;
    for (const query_hit* d : ds) {
      section += d->text;
      section += '\x7f';
      section += d->name;
      section += '\x01';
      section += std::to_string(d->line);
      section += ',';
      // When the line is out of range or the file is unreadable, the offset stays empty and the
      // entry ends in "line,".
      if (d->line >= 1 && static_cast<size_t>(d->line) <= starts.size())
        section += std::to_string(starts[d->line - 1]);
      section += '\n';
    }
    // The size field is the byte count of the section, which is why the section is built in full
    // before printing.
    std::fprintf(out, "\f\n%s,%zu\n", path.c_str(), section.size());
    std::fwrite(section.data(), 1, section.size(), out);
  }
  return true;
}

}  // namespace

int tags_command(int argc, char** argv) {
  static const option kLong[] = {{"emacs", no_argument, nullptr, 'e'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool emacs = false;
  std::string output;
  int c;
  while ((c = getopt_long(argc, argv, "eo:h", kLong, nullptr)) != -1) {
    switch (c) {
    case 'e':
      emacs = true;
      break;
    case 'o':
      output = optarg;
      break;
    case 'h':
      std::fputs(kHelp, stdout);
      return 0;
    default:
      std::fputs(kHelp, stderr);
      return 2;
    }
  }
  if (optind != argc) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  // An output path given relative to where vex was started.
  std::string cwd;
  if (!files_cwd(&cwd))
    return 2;
  if (!output.empty() && output != "-" && output[0] != '/')
    output = cwd + "/" + output;
  std::string prefix;
  int rlock = query_open(&prefix);
  if (rlock < 0)
    return 2;
  std::vector<query_hit> defs;
  if (!query_defs("", true, &defs))
    return 2;
  // The lock is released once the definitions are in memory, so writing the file does not hold it.
  lock_drop(rlock);
  if (output.empty())
    output = emacs ? "TAGS" : "tags";
  if (output == "-") {
    emacs ? write_emacs(stdout, defs) : write_vi(stdout, defs);
    return 0;
  }
  // Written aside and renamed, so that an editor never reads half a file.
  std::string tmp = output + ".vex-tmp";
  FILE* out = std::fopen(tmp.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "vex: cannot write '%s': %s.\n", tmp.c_str(), std::strerror(errno));
    return 2;
  }
  emacs ? write_emacs(out, defs) : write_vi(out, defs);
  // On a write error the partial temporary file is deleted and the target is left untouched.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(stderr, "vex: cannot write '%s': %s.\n", tmp.c_str(), std::strerror(errno));
    std::fclose(out);
    unlink(tmp.c_str());
    return 2;
  }
  std::fclose(out);
  // The temporary file sits beside the target, so rename replaces the target in one step.
  if (std::rename(tmp.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "vex: cannot write '%s': %s.\n", output.c_str(), std::strerror(errno));
    unlink(tmp.c_str());
    return 2;
  }
  return 0;
}
