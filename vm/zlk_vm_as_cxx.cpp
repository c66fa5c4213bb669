// Compiles the C core as C++ so both language modes stay clean.
#include "zlk_vm.c"
