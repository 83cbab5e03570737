#include <cstdio>

int main() {
  std::fprintf(stderr, "ech31: en construcción\n");
  return 1;
}
