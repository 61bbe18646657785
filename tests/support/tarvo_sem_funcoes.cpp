// A library in the place of libtarvo.so that exports none of its functions: the client's calls
// must do nothing and give 0 / false.
extern "C" __attribute__((visibility("default"))) int OutraFuncao() {
    return 1;
}
