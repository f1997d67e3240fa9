// The process entry: everything happens in process_entry (start-up).
#include "main/startup.h"

int main(int argc, char** argv) {
  return q7::process_entry(argc, argv);
}
