/*
 * Enters the program and returns the status run_app gives.
 */
#include "lib.h"

int main(int argc, char** argv) { return pelmar::run_app(argc, argv); }
