// big5tex [options] SOURCE.tex: from a Big5 TeX or LaTeX source to SOURCE.pdf beside it.
#include <cstdio>

#include "pipeline/big5tex.h"

int main(int argc, char** argv) { return pipeline::Run(argc, argv, stdout, stderr); }
