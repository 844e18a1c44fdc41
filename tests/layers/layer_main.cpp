// The entry of the layer checks: a library linked whole, with only the
// layers below it, must leave no name unresolved. Nothing runs.
int main() {
  return 0;
}
