#include <new>

#include "common/message.h"

// TODO(db): the database tool.
int main(int, char**) {
  std::set_new_handler(nomem_fatal);
  return 0;
}
