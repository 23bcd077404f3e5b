#include <cstddef>

namespace net::http {
inline namespace v2 {

class EXPORT Request final : public Message {
 public:
  Request() {}
  ~Request() {}
  Request& operator=(const Request&) { return *this; }
  bool operator==(const Request& o) const { return id == o.id; }
  explicit operator bool() const { return ok(); }
  int id;
};

struct Header {
  Header(const char* n) : name(n) {}
  const char* get() const { return name; }
  const char* name;
};

Request::~Request() {}
void* operator new(std::size_t n, Arena& a) { return a.take(n); }

}  // namespace v2
}  // namespace net::http

extern "C" {
int http_init(void) { return net::http::start(); }
}

#ifdef SHARED
namespace shared {
#else
namespace local {
#endif
int helper(int x) { return x; }
}
