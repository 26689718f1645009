#include "app/run.h"

int main(int argc, char** argv) { lumaret::run(argc, argv); }
