#include <new>

#include "common/message.h"

// TODO(cli): the command line.
int main(int, char**) {
  std::set_new_handler(nomem_fatal);
  return 0;
}
