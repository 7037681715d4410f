/* Needs a function that no library defines, so loading it with every symbol
   bound at once fails. */
extern int vx_defined_nowhere(void);

int Unresolved(void) {
  return vx_defined_nowhere();
}
