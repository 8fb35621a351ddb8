/*
 * Hands the command line to RunMainSequence and returns its result.
 */
#include "run/main_sequence.h"

int main(int argc, char** argv) { return tarnvel::RunMainSequence(argc, argv); }
