// Does nothing: linked with the libraries the runner is linked with, it is the floor
// of the runner's start-up (bench/startup.cpp).
int main() { return 0; }
