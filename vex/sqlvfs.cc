#include "vex/sqlvfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vex/crc32c.h"

namespace {

constexpr char kName[] = "vex";
constexpr unsigned char kMagic[4] = {'v', 'x', 'c', '1'};

// One open file: ours, followed in memory by the real file layer's.
struct ck_file {
  sqlite3_file base;
  bool is_db;     // a main database file: its pages carry checksums
  int page_size;  // learnt from the header, 0 until then
  int reserve;    // bytes reserved per page, from the header
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs ck_vfs;
sqlite3_io_methods ck_methods;

uint32_t page_sum(const unsigned char* page, int size, int64_t pgno) {
  uint32_t c = crc32c(0, page, static_cast<size_t>(size - SQLVFS_RESERVE));
  const unsigned char no[4] = {
      static_cast<unsigned char>(pgno), static_cast<unsigned char>(pgno >> 8),
      static_cast<unsigned char>(pgno >> 16), static_cast<unsigned char>(pgno >> 24)};
  return crc32c(c, no, 4);
}

void put_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get_u32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The page size and reserved bytes of a database header (the first 100
// bytes of page 1); false when `h` is no such header.
bool read_header(const unsigned char* h, int* page_size, int* reserve) {
  if (std::memcmp(h, "SQLite format 3", 16) != 0)
    return false;
  int ps = h[16] << 8 | h[17];
  if (ps == 1)
    ps = 65536;
  if (ps < 512 || (ps & (ps - 1)) != 0)
    return false;
  *page_size = ps;
  *reserve = h[20];
  return true;
}

// A whole page of a database at offset `off`: its number, or 0 when the
// transfer is not one page (the header read, a journal's).
int64_t page_number(const ck_file* f, int amount, sqlite3_int64 off) {
  if (!f->is_db || f->page_size == 0 || amount != f->page_size || off % f->page_size != 0)
    return 0;
  return off / f->page_size + 1;
}

int ck_close(sqlite3_file* file) {
  auto* f = reinterpret_cast<ck_file*>(file);
  return f->real()->pMethods ? f->real()->pMethods->xClose(f->real()) : SQLITE_OK;
}

int ck_read(sqlite3_file* file, void* buf, int amount, sqlite3_int64 off) {
  auto* f = reinterpret_cast<ck_file*>(file);
  const int rc = f->real()->pMethods->xRead(f->real(), buf, amount, off);
  if ((rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) || !f->is_db)
    return rc;
  auto* p = static_cast<unsigned char*>(buf);
  if (off == 0 && amount >= 100 && rc == SQLITE_OK) {
    int ps = 0, reserve = 0;
    if (!read_header(p, &ps, &reserve) || reserve != SQLVFS_RESERVE)
      return SQLITE_IOERR_DATA;  // not a database of the index
    f->page_size = ps;
    f->reserve = reserve;
  }
  const int64_t pgno = page_number(f, amount, off);
  if (pgno == 0)
    return rc;
  // A page the file has lost its end of (zero-filled by the layer below) is
  // as damaged as one with a wrong sum.
  const unsigned char* tail = p + amount - SQLVFS_RESERVE;
  if (std::memcmp(tail + 4, kMagic, 4) != 0 || get_u32(tail) != page_sum(p, amount, pgno))
    return SQLITE_IOERR_DATA;
  return rc;
}

int ck_write(sqlite3_file* file, const void* buf, int amount, sqlite3_int64 off) {
  auto* f = reinterpret_cast<ck_file*>(file);
  if (f->is_db) {
    // SQLite lets a file layer fill the bytes it reserves at the end of each
    // page: they belong to no record.
    auto* p = static_cast<unsigned char*>(const_cast<void*>(buf));
    if (off == 0 && amount >= 100) {
      int ps = 0, reserve = 0;
      if (read_header(p, &ps, &reserve)) {
        f->page_size = ps;
        f->reserve = reserve;
      }
    }
    const int64_t pgno = page_number(f, amount, off);
    if (pgno != 0 && f->reserve == SQLVFS_RESERVE) {
      unsigned char* tail = p + amount - SQLVFS_RESERVE;
      put_u32(tail, page_sum(p, amount, pgno));
      std::memcpy(tail + 4, kMagic, 4);
    }
  }
  return f->real()->pMethods->xWrite(f->real(), buf, amount, off);
}

#define FORWARD(name, sig, args)                \
  int ck_##name sig {                           \
    auto* f = reinterpret_cast<ck_file*>(file); \
    return f->real()->pMethods->x##name args;   \
  }
FORWARD(Truncate, (sqlite3_file * file, sqlite3_int64 size), (f->real(), size))
FORWARD(Sync, (sqlite3_file * file, int flags), (f->real(), flags))
FORWARD(FileSize, (sqlite3_file * file, sqlite3_int64* size), (f->real(), size))
FORWARD(Lock, (sqlite3_file * file, int level), (f->real(), level))
FORWARD(Unlock, (sqlite3_file * file, int level), (f->real(), level))
FORWARD(CheckReservedLock, (sqlite3_file * file, int* out), (f->real(), out))
FORWARD(FileControl, (sqlite3_file * file, int op, void* arg), (f->real(), op, arg))
FORWARD(SectorSize, (sqlite3_file * file), (f->real()))
FORWARD(DeviceCharacteristics, (sqlite3_file * file), (f->real()))
FORWARD(ShmMap, (sqlite3_file * file, int pg, int size, int extend, void volatile** out),
        (f->real(), pg, size, extend, out))
FORWARD(ShmLock, (sqlite3_file * file, int offset, int n, int flags), (f->real(), offset, n, flags))
FORWARD(ShmUnmap, (sqlite3_file * file, int del), (f->real(), del))
#undef FORWARD

void ck_ShmBarrier(sqlite3_file* file) {
  auto* f = reinterpret_cast<ck_file*>(file);
  f->real()->pMethods->xShmBarrier(f->real());
}

// Memory-mapped reads would bypass the check: the methods that offer them
// are left out (iVersion 2).
int ck_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* f = reinterpret_cast<ck_file*>(file);
  std::memset(f, 0, sizeof *f);
  const int rc = real_vfs->xOpen(real_vfs, name, f->real(), flags, out_flags);
  if (rc != SQLITE_OK)
    return rc;
  f->is_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  f->base.pMethods = &ck_methods;
  return SQLITE_OK;
}

void setup() {
  // The library's count of the memory it holds takes one lock for every
  // allocation of every connection: with a connection per part read on a
  // thread each, the threads mostly wait for one another there. Nothing
  // here reads the count.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  real_vfs = sqlite3_vfs_find(nullptr);
  ck_vfs = *real_vfs;
  ck_vfs.zName = kName;
  ck_vfs.szOsFile = static_cast<int>(sizeof(ck_file)) + real_vfs->szOsFile;
  ck_vfs.xOpen = ck_open;
  ck_vfs.pNext = nullptr;
  ck_methods = {};
  ck_methods.iVersion = 2;
  ck_methods.xClose = ck_close;
  ck_methods.xRead = ck_read;
  ck_methods.xWrite = ck_write;
  ck_methods.xTruncate = ck_Truncate;
  ck_methods.xSync = ck_Sync;
  ck_methods.xFileSize = ck_FileSize;
  ck_methods.xLock = ck_Lock;
  ck_methods.xUnlock = ck_Unlock;
  ck_methods.xCheckReservedLock = ck_CheckReservedLock;
  ck_methods.xFileControl = ck_FileControl;
  ck_methods.xSectorSize = ck_SectorSize;
  ck_methods.xDeviceCharacteristics = ck_DeviceCharacteristics;
  ck_methods.xShmMap = ck_ShmMap;
  ck_methods.xShmLock = ck_ShmLock;
  ck_methods.xShmBarrier = ck_ShmBarrier;
  ck_methods.xShmUnmap = ck_ShmUnmap;
  sqlite3_vfs_register(&ck_vfs, 0);
}

}  // namespace

bool sqlvfs_verify(const char* path, std::string* why) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> page(65536);
  bool ok = true;
  ssize_t n = pread(fd, page.data(), 100, 0);
  int ps = 0, reserve = 0;
  struct stat st;
  if (n != 100 || !read_header(page.data(), &ps, &reserve) || reserve != SQLVFS_RESERVE ||
      fstat(fd, &st) != 0) {
    *why = "not a database of the index";
    ok = false;
  } else if (st.st_size % ps != 0) {
    *why = "cut short";
    ok = false;
  }
  for (int64_t pgno = 1; ok && (pgno - 1) * ps < st.st_size; ++pgno) {
    n = pread(fd, page.data(), static_cast<size_t>(ps), (pgno - 1) * ps);
    if (n != ps) {
      *why = n < 0 ? std::strerror(errno) : "cut short";
      ok = false;
    } else if (std::memcmp(page.data() + ps - 4, kMagic, 4) != 0 ||
               get_u32(page.data() + ps - SQLVFS_RESERVE) != page_sum(page.data(), ps, pgno)) {
      *why = "page " + std::to_string(pgno) + " is not as written";
      ok = false;
    }
  }
  close(fd);
  return ok;
}

const char* sqlvfs_name() {
  static std::once_flag once;
  std::call_once(once, setup);
  return kName;
}
