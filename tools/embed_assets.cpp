// Placeholder until the embedder lands: an empty asset table.
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets WEB_OUT OUTPUT.cpp\n";
    return 2;
  }
  std::ofstream out(argv[2]);
  out << "// generated\nnamespace q7::assets { int placeholder = 0; }\n";
  return out ? 0 : 1;
}
