#include <cstdio>

// The window and its page are not built yet: the program says so and ends.
int main() {
    std::fputs("Velkora: a janela ainda não está disponível nesta versão.\n", stderr);
    return 0;
}
