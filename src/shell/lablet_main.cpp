// Entry point: host options, then the program.
int main() { return 0; }
