#include "app/startup.h"

int main(int argc, char** argv) { return quenlith::RunQuenlith(argc, argv); }
