// vex tags: a tags file for vi and vim (or with -e one for Emacs) written
// from the index's definitions.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/dbfile.h"
#include "common/message.h"
#include "vex/commands.h"
#include "vex/extsort.h"
#include "vex/files.h"
#include "vex/lock.h"
#include "vex/output.h"
#include "vex/query.h"
#include "vex/store.h"

namespace {

const char kHelp[] =
    "Usage: vex tags [options]\n"
    "Write a tags file of the index's definitions at the index's root.\n"
    "  -e, --emacs      an Emacs TAGS file instead of a vi tags file\n"
    "  -n, --numbers    address each tag by its line number only\n"
    "  -o, --output F   write F instead ('-': standard output)\n"
    "  -h, --help       this help\n"
    "The vi file is sorted bytewise; each tag is found by a search pattern of\n"
    "its line (line:N gives the number), so that it lands right after an edit.\n";

// The records of a tags file are held up to this much, then sorted aside.
constexpr size_t kSortMemory = 64 << 20;

// A vi search pattern for a whole line: "/^text$/" with '\' and '/' escaped.
std::string search_pattern(const std::string& text) {
  std::string p = "/^";
  for (char c : text) {
    if (c == '\\' || c == '/')
      p += '\\';
    p += c;
  }
  return p + "$/";
}

// Where the output goes, written aside and renamed over the target (a
// symbolic link is written through, the mode kept), or standard output.
class output_file {
 public:
  // False after a message when `path` cannot be written.
  bool open(const std::string& path) {
    if (path == "-") {
      out_ = stdout;
      return true;
    }
    path_ = path;
    target_ = dbfile_target(path.c_str());
    struct stat st;
    if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      report_error("cannot write '%s': not a regular file.", path.c_str());
      return false;
    }
    const int fd = dbfile_make_temp(target_, &temp_);
    if (fd < 0) {
      report_error("cannot write '%s': %s.", path.c_str(), std::strerror(errno));
      return false;
    }
    // The mode of the file it replaces, else what a new file gets.
    const int old = open_old();
    if (old >= 0) {
      dbfile_copy_attrs(old, fd);
      close(old);
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
    fd_ = fd;
    out_ = fdopen(fd, "w");
    return out_ != nullptr;
  }
  FILE* stream() { return out_; }
  // Finishes the file; false after a message.
  bool close_file() {
    if (out_ == stdout) {
      if (std::fflush(stdout) != 0 || std::ferror(stdout))
        stdout_write_failed();
      return true;
    }
    errno = 0;
    bool ok = std::fflush(out_) == 0 && !std::ferror(out_);
    int err = errno;
    if (ok && !dbfile_commit(fd_, temp_, target_)) {
      ok = false;
      err = errno;
    }
    std::fclose(out_);
    out_ = nullptr;
    if (!ok) {
      unlink(temp_.c_str());
      report_error("cannot write '%s': %s.", path_.c_str(), std::strerror(err != 0 ? err : EIO));
    }
    return ok;
  }

 private:
  int open_old() { return ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
  FILE* out_ = nullptr;
  int fd_ = -1;
  std::string path_, target_, temp_;
};

// Byte offsets of the line starts of a file (index 0 for line 1).
std::vector<long> line_starts(const std::string& path) {
  std::vector<long> starts;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return starts;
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

bool write_vi(query_index& ix, FILE* out, bool numbers) {
  // Sorted aside in the temporary directory: a reader may not write the index.
  const char* tmp = std::getenv("TMPDIR");
  extsort lines(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vex-tags." +
                    std::to_string(getpid()),
                kSortMemory);
  const bool ok = ix.defs("", true, "", [&](const query_hit& h) {
    if (h.path.find('\t') != std::string::npos || h.path.find('\n') != std::string::npos)
      return;  // a tab would end the file field
    std::string l = h.name + "\t" + h.path + "\t" +
                    (numbers ? std::to_string(h.line) : search_pattern(h.text)) +
                    ";\"\tkind:" + std::string(1, h.def_kind) + "\tline:" + std::to_string(h.line);
    lines.add(l, "");
  });
  if (!ok)
    return false;
  std::fputs(
      "!_TAG_FILE_FORMAT\t2\t/extended format; --format=1 will not append ;\" lines/\n"
      "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n"
      "!_TAG_PROGRAM_NAME\tvex\t//\n",
      out);
  std::fprintf(out, "!_TAG_PROGRAM_VERSION\t%s\t//\n", VERSION_STRING);
  std::string last;
  const bool sorted = lines.each([&](std::string_view l, std::string_view) {
    if (l == last)
      return;
    last.assign(l);
    std::fwrite(l.data(), 1, l.size(), out);
    std::fputc('\n', out);
  });
  if (!sorted)
    report_error("cannot sort the tags: %s.", std::strerror(errno));
  return sorted;
}

// Per source file a section "\f\npath,size\n" and one line per definition,
// "text DEL name SOH line,offset".
bool write_emacs(query_index& ix, FILE* out) {
  std::string path, section;
  std::vector<long> starts;
  auto flush = [&]() {
    if (!path.empty())
      std::fprintf(out, "\f\n%s,%zu\n%s", path.c_str(), section.size(), section.c_str());
    section.clear();
  };
  const bool ok = ix.defs("", true, "", [&](const query_hit& h) {
    if (h.path != path) {
      flush();
      path = h.path;
      starts = line_starts(path);
    }
    section += h.text + '\x7f' + h.name + '\x01' + std::to_string(h.line) + ',';
    if (h.line >= 1 && static_cast<size_t>(h.line) <= starts.size())
      section += std::to_string(starts[h.line - 1]);
    section += '\n';
  });
  flush();
  return ok;
}

}  // namespace

int cmd_tags(int argc, char** argv) {
  static const option kLong[] = {{"emacs", no_argument, nullptr, 'e'},
                                 {"numbers", no_argument, nullptr, 'n'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool emacs = false, numbers = false;
  std::string output;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, "eno:h", kLong, nullptr)) != -1) {
    switch (c) {
    case 'e':
      emacs = true;
      break;
    case 'n':
      numbers = true;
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
  // An output path is given from where vex was started.
  std::string cwd;
  if (!files_cwd(&cwd)) {
    report_error("cannot read the current directory: %s.", std::strerror(errno));
    return 2;
  }
  if (!output.empty() && output != "-" && output[0] != '/')
    output = cwd + "/" + output;
  std::string prefix;
  const int rlock = cmd_open_index(&prefix);
  if (rlock < 0)
    return 2;
  query_index ix;
  if (!ix.open())
    return 2;
  if (output.empty())
    output = emacs ? "TAGS" : "tags";
  output_file out;
  if (!out.open(output))
    return 2;
  const bool ok = emacs ? write_emacs(ix, out.stream()) : write_vi(ix, out.stream(), numbers);
  lock_drop(rlock);
  if (!ok)
    return 2;
  return out.close_file() ? 0 : 2;
}
