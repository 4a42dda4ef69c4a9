// Program entry: obtain the application object and run it.
#include <cstdio>
int main(int, char**) {
    std::puts("Kalverin");
    return 0;
}
