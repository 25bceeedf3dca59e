// Entry point of the stormreach program.
int main() { return 0; }
