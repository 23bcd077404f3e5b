// Feeds damaged database files to every vexdb command and to the lookups of
// vexscan -r. The database is a real one, made once from records with short
// and long data, duplicates and hidden keys; the input says how to damage it:
// a list of 6-byte operations (kind, then parameters) that flip bits, set and
// zero bytes, truncate the file or swap two pages.
//
// Each command runs in a child process, since a damaged file ends a run on
// purpose (exit status 1); the child must end with status 0 or 1, never
// through a signal (an ASan report aborts it) nor a hang (the alarm), and a
// writer that fails must leave the file as it was. The fork hides the
// children's coverage from the fuzzer: this target is random damage driven by
// the fuzzer's mutations of the operation list.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/dbop.h"
#include "dbtool/records.h"
#include "fuzz/fuzz_util.h"

extern "C" void __lsan_disable() __attribute__((weak));

namespace {

std::string read_all(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// In a child: exit() ends the process with its status once the database
// layer's exit handler (registered later, so run earlier) has finished its
// writers, before the fuzzer's own handler takes any exit for a failure.
void exit_quietly(int status, void*) { _exit(status); }

// Runs `fn` in a child process; the wait status.
template <typename Fn>
int in_child(Fn fn, const std::string& err) {
  pid_t pid = fork();
  if (pid < 0)
    std::abort();
  if (pid == 0) {
    if (__lsan_disable)
      __lsan_disable();  // the library's pages at a fatal exit
    on_exit(exit_quietly, nullptr);
    alarm(20);
    int null_fd = open("/dev/null", O_WRONLY);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null_fd < 0 || err_fd < 0)
      _exit(3);
    dup2(null_fd, 1);
    dup2(err_fd, 2);
    fn();
    std::exit(0);
  }
  int status = 0;
  // The fuzzer's timer interrupts the wait now and then.
  while (waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR)
      std::abort();
  }
  return status;
}

// The undamaged database, made once (in a child, so that this process never
// registers the database layer's exit handler).
const std::string& original(const std::string& dir) {
  static std::string bytes = [&] {
    std::string in = dir + "/records";
    FILE* f = std::fopen(in.c_str(), "w");
    if (f == nullptr)
      std::abort();
    for (int i = 0; i < 3000; ++i) {
      std::fprintf(f, "key%05d %d src/f%d.c int key%05d(void);\n", (i * 7919) % 3000, i % 7, i % 5,
                   i);
      if (i % 100 == 0)
        std::fprintf(f, " hidden%d %d x\n", i, i);
      if (i % 250 == 0) {
        std::fprintf(f, "long%d 1 %s\n", i, std::string(3000 + i, 'x').c_str());
      }
      if (i % 40 == 0)
        std::fprintf(f, "dup %d y\n", i);
    }
    std::fclose(f);
    std::string db = dir + "/orig.db";
    int status = in_child(
        [&] {
          dbop_handle* h = dbop_open(db.c_str(), DBOP_CREATE, 0644, DBOP_DUPKEYS);
          FILE* r = std::fopen(in.c_str(), "r");
          if (h == nullptr || r == nullptr)
            std::abort();
          load_records(h, r);
          std::fclose(r);
          dbop_close(h);
        },
        dir + "/err");
    if (status != 0)
      std::abort();
    return read_all(db);
  }();
  return bytes;
}

uint32_t word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string damaged(const std::string& orig, const uint8_t* data, size_t size) {
  std::string b = orig;
  constexpr size_t kPage = 4096;
  for (size_t i = 0; i + 6 <= size && i < 6 * 32 && !b.empty(); i += 6) {
    uint8_t kind = data[i];
    uint8_t val = data[i + 1];
    uint32_t at = word(data + i + 2);
    switch (kind % 6) {
    case 0:
      b[at % b.size()] ^= static_cast<char>(1 << (val % 8));
      break;
    case 1:
      b[at % b.size()] = static_cast<char>(val);
      break;
    case 2:
      for (size_t j = at % b.size(), n = 0; j < b.size() && n <= val; ++j, ++n) b[j] = 0;
      break;
    case 3:
      b.resize(at % b.size());
      break;
    case 4: {
      size_t pages = b.size() / kPage;
      if (pages < 2)
        break;
      size_t x = val % pages, y = at % pages;
      std::string px = b.substr(x * kPage, kPage);
      b.replace(x * kPage, kPage, b.substr(y * kPage, kPage));
      b.replace(y * kPage, kPage, px);
      break;
    }
    default: {
      // A 32-bit field of a page header or index (page numbers, counts).
      size_t j = (at % b.size()) & ~size_t{3};
      if (j + 4 <= b.size())
        std::memcpy(&b[j], data + i + 2, 4);
      break;
    }
    }
  }
  return b;
}

enum class cmd {
  read,
  keys,
  keys_data,
  search,
  search_field,
  prefix,
  del,
  del_field,
  append,
  lookup
};

// A child's work: one command over the file, as vexdb (or vexscan -r for
// `lookup`) runs it.
void run(cmd c, const std::string& db) {
  int mode = c == cmd::del || c == cmd::del_field || c == cmd::append ? DBOP_MODIFY : DBOP_READ;
  dbop_handle* h = dbop_open(db.c_str(), mode, 0644, c == cmd::lookup ? 0 : DBOP_DUPKEYS);
  if (h == nullptr)
    std::exit(1);  // "cannot open"
  switch (c) {
  case cmd::read:
    list_records(h, nullptr, 0);
    break;
  case cmd::keys:
    list_records(h, nullptr, 1);
    break;
  case cmd::keys_data:
    list_records(h, nullptr, 2);
    break;
  case cmd::search:
    search_records(h, "key00100", 0);
    search_records(h, "dup", 0);
    break;
  case cmd::search_field:
    search_records(h, "3", 1);
    break;
  case cmd::prefix:
    list_records(h, "key01", 0);
    list_records(h, "key02", 2);
    break;
  case cmd::del:
    delete_records(h, "key00100", 0);
    delete_records(h, "dup", 0);
    break;
  case cmd::del_field:
    delete_records(h, "3", 1);
    break;
  case cmd::append: {
    char key[16];
    for (int i = 0; i < 200; ++i) {
      std::snprintf(key, sizeof key, "new%04d", i);
      dbop_put(h, key, key);
    }
    break;
  }
  case cmd::lookup:
    for (const char* k : {"key00001", "key02999", "dup", "long250", "absent", " hidden100"}) {
      dbop_get(h, k);
    }
    break;
  }
  dbop_close(h);
}

[[noreturn]] void broken(const char* what, int c, int status) {
  std::fprintf(stderr, "vexdb damage: %s (command %d, wait status %#x)\n", what, c, status);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzz_scratch_dir();
  const std::string& orig = original(dir);
  std::string bad = damaged(orig, data, size);
  static const std::string db = dir + "/dmg.db";
  static const std::string err = dir + "/err";
  for (int c = 0; c <= static_cast<int>(cmd::lookup); ++c) {
    fuzz_write_file(db, reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
    int status = in_child([&] { run(static_cast<cmd>(c), db); }, err);
    if (!WIFEXITED(status))
      broken("ended by a signal or a hang", c, status);
    int code = WEXITSTATUS(status);
    if (code != 0 && code != 1)
      broken("bad exit status", c, status);
    bool writer = c == static_cast<int>(cmd::del) || c == static_cast<int>(cmd::del_field) ||
                  c == static_cast<int>(cmd::append);
    // A fatal error of the command itself keeps what it did before; any
    // other failure leaves the file as it was.
    if (writer && code != 0 && read_all(err).find("specified key not found") == std::string::npos &&
        read_all(db) != bad) {
      broken("a failed writer changed the file", c, status);
    }
  }
  return 0;
}
