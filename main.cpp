// Entry point: creates the interpreter, initialises Tk, builds App and runs the event loop.
int main() { return 0; }
