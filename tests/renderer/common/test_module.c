/* A library of this platform with nothing in it but one function: stands in for the shader
   compiler's libraries in the loading tests. */
int tessera_test_module_marker(void) { return 64; }
